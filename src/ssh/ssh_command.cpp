/*
 * Runs a session channel through open, start, a read and write loop, close and wait-for-close as a
 * non-blocking state machine, and builds a single exec command on top of it. The session's pump
 * calls step() again and again. m_state keeps the place, so after EAGAIN the next step resumes at
 * the same libssh2 call. Subclasses supply start() and received(). CommandJob sends EOF at once,
 * passes each chunk to the output callback, and reports the channel result with the exit status or
 * signal through finish(); runCommand only queues it.
 */
#include "ssh_command.h"

#include "ssh_channel_job.h"

#include <QElapsedTimer>

// Frees a channel still held when the job is dropped before reaching Closed. This is skipped once
// the session or its libssh2 handle is gone.
SshChannelJob::~SshChannelJob()
{
    if (m_channel && m_s && m_s->handle())
        libssh2_channel_free(m_channel);
}

SshJob::Step SshChannelJob::step()
{
    LIBSSH2_SESSION *session = m_s->handle();
    // A session freed by fail() or close() has no handle, so the job ends NotConnected instead of
    // calling libssh2.
    if (!session)
        return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
    // An abort only cuts Run short. Open and Start still complete, and the job then closes the
    // channel and waits for the close before ending Aborted.
    if (abortRequested && m_state == State::Run)
        m_state = State::Close;
    switch (m_state) {
    case State::Open:
        m_channel = libssh2_channel_open_session(session);
        if (!m_channel) {
            // A null channel with EAGAIN means the open request is still in flight; the state
            // stays Open, so the next step retries the same call.
            if (libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            return end(m_s->lastError());
        }
        m_state = State::Start;
        [[fallthrough]];
    case State::Start: {
        // start() may run several times for one channel while it returns EAGAIN; any other nonzero
        // rc ends the job with libssh2's last error.
        const int rc = start(m_channel);
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        if (rc != 0)
            return end(m_s->lastError());
        m_state = State::Run;
        [[fallthrough]];
    }
    case State::Run: {
        QElapsedTimer slice;
        slice.start();
        // Works for about 20 ms per step and then returns More so the event loop gets a turn. A
        // pass that moves nothing leaves earlier with Wait.
        while (slice.elapsed() < 20) {
            bool moved = false;
            if (!m_input.isEmpty()) {
                // Only the n bytes the server took are removed, and the rest goes in a later pass:
                // 50000 queued with n = 32768 leaves 17232.
                const ssize_t n = libssh2_channel_write(m_channel, m_input.constData(), size_t(m_input.size()));
                if (n < 0 && n != LIBSSH2_ERROR_EAGAIN)
                    return end(m_s->lastError());
                if (n > 0) {
                    m_input.remove(0, n);
                    moved = true;
                }
            }
            // EOF goes only after all input is out, and only once. EAGAIN leaves m_eofSent false,
            // so the next pass retries.
            if (m_input.isEmpty() && m_closeInput && !m_eofSent) {
                const int rc = libssh2_channel_send_eof(m_channel);
                if (rc == 0)
                    m_eofSent = true;
                else if (rc != LIBSSH2_ERROR_EAGAIN)
                    return end(m_s->lastError());
            }
            char buffer[32 * 1024];
            // Stream 0 (stdout) and stderr are both read on every pass, up to 32 KiB each, so one
            // full stream cannot hold back the other.
            for (const int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
                const ssize_t n = libssh2_channel_read_ex(m_channel, stream, buffer, sizeof buffer);
                if (n > 0) {
                    received(QByteArray(buffer, n), stream != 0);
                    moved = true;
                } else if (n < 0 && n != LIBSSH2_ERROR_EAGAIN) {
                    return end(m_s->lastError());
                }
            }
            // On server EOF the loop breaks with Close set, and the fallthrough below goes
            // straight to closing.
            if (libssh2_channel_eof(m_channel)) {
                m_state = State::Close;
                break;
            }
            // Nothing was written or read, so the job waits for the socket instead of spinning.
            if (!moved)
                return Step::Wait;
        }
        // The time slice ran out while data was still moving, so the job asks to be stepped again
        // after the event loop.
        if (m_state != State::Close)
            return Step::More;
        [[fallthrough]];
    }
    case State::Close: {
        // Any rc other than EAGAIN, failures included, moves on to Closed, so a failed close never
        // ends the job by itself.
        const int rc = libssh2_channel_close(m_channel);
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        m_state = State::Closed;
        [[fallthrough]];
    }
    case State::Closed: {
        const int rc = libssh2_channel_wait_closed(m_channel);
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        // A signal name, when the server sent one, replaces the exit status, which then stays -1.
        // The name is freed with libssh2_free after it is copied.
        char *signal = nullptr;
        libssh2_channel_get_exit_signal(m_channel, &signal, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (signal) {
            m_exitSignal = QString::fromLatin1(signal);
            libssh2_free(session, signal);
        } else {
            m_exitStatus = libssh2_channel_get_exit_status(m_channel);
        }
        // Nulling the pointer keeps the destructor from freeing the channel a second time.
        libssh2_channel_free(m_channel);
        m_channel = nullptr;
        // Even after a clean close, an abort still ends the job as Aborted. Otherwise the result
        // is ok whatever the command's own exit status was.
        return end(abortRequested ? RemoteResult{RemoteError::Aborted, remoteErrorText(RemoteError::Aborted)}
                                  : RemoteResult{});
    }
    }
    return Step::Wait;
}

namespace {
class CommandJob : public SshChannelJob
{
public:
    CommandJob(SshSession *s, const QByteArray &command, ssh::CommandOutput output,
               std::function<void(const SshCommandOutcome &)> done)
        : SshChannelJob(s), m_command(command), m_output(std::move(output)), m_done(std::move(done))
    {
        m_closeInput = true; // the command reads no input from us
    }
    // The exit status and signal are read when finish() runs, so a job that ended before Closed
    // reports -1 and an empty signal.
    void finish(const RemoteResult &r) override
    {
        if (m_done)
            m_done({r, m_exitStatus, m_exitSignal});
    }

protected:
    int start(LIBSSH2_CHANNEL *channel) override
    {
        // The channel type is "exec" with its length 4. The command is passed with its explicit
        // size, so it needs no terminator.
        return libssh2_channel_process_startup(channel, "exec", 4, m_command.constData(), unsigned(m_command.size()));
    }
    void received(const QByteArray &chunk, bool standardError) override
    {
        if (m_output)
            m_output(chunk, standardError);
    }

private:
    QByteArray m_command;
    ssh::CommandOutput m_output;
    std::function<void(const SshCommandOutcome &)> m_done;
};
} // namespace

void ssh::runCommand(SshSession *session, const QByteArray &command, CommandOutput output,
                     std::function<void(const SshCommandOutcome &)> done)
{
    // The queue's shared pointer keeps the job alive until it ends; done is reached only through
    // finish().
    session->enqueue(std::make_shared<CommandJob>(session, command, std::move(output), std::move(done)));
}
