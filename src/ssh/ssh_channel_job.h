#pragma once
// What the command runner and the shell share: a session channel that is opened, started, read from
// both streams until the server ends it, closed, and asked for its exit status.
#include "ssh_session.h"

#include <libssh2.h>

class SshChannelJob : public SshJob
{
public:
    explicit SshChannelJob(SshSession *session) : m_s(session)
    {
        silenceMs = session->endpoint().replyTimeoutMs;
        keepAlive = true; // a quiet command is not a dead server: keep-alives are answered
    }
    ~SshChannelJob() override;
    Step step() override;

protected:
    // Starts the channel's work (exec or pty and shell); rc as libssh2's.
    virtual int start(LIBSSH2_CHANNEL *channel) = 0;
    virtual void received(const QByteArray &chunk, bool standardError) = 0;
    // Input waiting to be sent (the shell's typing); the job sends and drops what the server took.
    QByteArray m_input;
    bool m_closeInput = false; // send EOF once the input is out
    int m_exitStatus = -1;
    QString m_exitSignal;
    QPointer<SshSession> m_s;

private:
    Step end(const RemoteResult &r)
    {
        result = r;
        return Step::Done;
    }
    enum class State { Open, Start, Run, Close, Closed } m_state = State::Open;
    LIBSSH2_CHANNEL *m_channel = nullptr;
    bool m_eofSent = false;
};
