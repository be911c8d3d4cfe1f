#pragma once
// An interactive shell with a pseudo-terminal on its own SSH session: what the console shows and sends.
// The console sees only output(), send() and finished(); whether Telnet or SSH carries it is not its business.
#include "ssh_session.h"

#include <QByteArray>
#include <QObject>

class SshShellJob;

class SshShell : public QObject
{
    Q_OBJECT
public:
    explicit SshShell(QObject *parent = nullptr);
    ~SshShell() override;

    // The session is made here; set its known-hosts file and host-key question through session().
    SshSession *session() { return &m_session; }
    // Connects, logs in and starts a shell on a terminal of this type and size.
    void start(const RemoteEndpoint &endpoint, const QByteArray &terminal = "vt100", int columns = 80, int rows = 24);
    bool isRunning() const { return m_running; }
    // Bytes typed by the user (a line ends with "\n" or "\r" as the caller's terminal sends it).
    void send(const QByteArray &bytes);
    // Sends end of input and closes the channel; finished() follows.
    void stop();

signals:
    void started();
    void output(const QByteArray &bytes);
    // The shell ended: result tells whether the connection failed, exitStatus what the shell returned.
    void finished(const RemoteResult &result, int exitStatus);

private:
    friend class SshShellJob;
    void report(const RemoteResult &result, int exitStatus); // finished(), once

    SshSession m_session;
    std::shared_ptr<SshShellJob> m_job;
    bool m_running = false;
    bool m_reported = false;
};
