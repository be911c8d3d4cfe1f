#pragma once
// Makes writes past a few kilobytes fail, as a full disk would, while the object lives.
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        struct rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    bool active() const { return m_ok; }

private:
    struct rlimit m_old {};
    bool m_ok = false;
};
