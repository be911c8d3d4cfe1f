/*
 * Runs an interactive shell on its own SshSession: start() opens the session with a callback that
 * reports a failed login, then queues one SshShellJob on it. The job asks for a pseudo-terminal,
 * starts the "shell" process, turns each received chunk into output() and its end into report().
 * send() and stop() pass bytes or end of input to the job and wake the session. report() clears
 * m_running and emits finished() at most once per start(). The job holds the shell through a
 * QPointer, so it stops signalling once the shell is gone.
 */
#include "ssh_shell.h"

#include "ssh_channel_job.h"

class SshShellJob : public SshChannelJob
{
public:
    SshShellJob(SshShell *shell, SshSession *s, QByteArray terminal, int columns, int rows)
        : SshChannelJob(s), m_shell(shell), m_terminal(std::move(terminal)), m_columns(columns), m_rows(rows)
    {
    }
    void send(const QByteArray &bytes) { m_input += bytes; }
    void stopInput() { m_closeInput = true; }
    void finish(const RemoteResult &r) override
    {
        if (m_shell)
            m_shell->report(r, m_exitStatus);
    }

protected:
    int start(LIBSSH2_CHANNEL *channel) override
    {
        // When start() runs again after a non-zero return, this flag skips the terminal request
        // already granted and retries only the shell startup.
        if (!m_ptyDone) {
            const int rc = libssh2_channel_request_pty_ex(channel, m_terminal.constData(), unsigned(m_terminal.size()),
                                                          nullptr, 0, m_columns, m_rows, 0, 0);
            if (rc != 0)
                return rc;
            m_ptyDone = true;
        }
        const int rc = libssh2_channel_process_startup(channel, "shell", 5, nullptr, 0);
        if (rc == 0 && m_shell)
            emit m_shell->started();
        return rc;
    }
    void received(const QByteArray &chunk, bool) override
    {
        if (m_shell)
            emit m_shell->output(chunk);
    }

private:
    QPointer<SshShell> m_shell;
    QByteArray m_terminal;
    int m_columns, m_rows;
    bool m_ptyDone = false;
};

SshShell::SshShell(QObject *parent) : QObject(parent) {}

SshShell::~SshShell() = default;

void SshShell::start(const RemoteEndpoint &endpoint, const QByteArray &terminal, int columns, int rows)
{
    m_running = true;
    // Cleared on each start, so a new run can emit finished() once more.
    m_reported = false;
    // A failed login reports itself; the shell job then ends unreported.
    m_session.open(endpoint, [this](const RemoteResult &r) {
        if (!r.ok())
            report(r, -1);
    });
    m_job = std::make_shared<SshShellJob>(this, &m_session, terminal, columns, rows);
    m_session.enqueue(m_job);
}

void SshShell::report(const RemoteResult &result, int exitStatus)
{
    m_running = false;
    if (m_reported)
        return;
    m_reported = true;
    emit finished(result, exitStatus);
}

void SshShell::send(const QByteArray &bytes)
{
    if (!m_job || !m_running)
        return;
    m_job->send(bytes);
    m_session.wake();
}

void SshShell::stop()
{
    if (!m_job)
        return;
    m_job->stopInput();
    m_session.wake();
}
