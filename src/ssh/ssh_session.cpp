#include "ssh_session.h"

#include "ssh_errors.h"

#include <QPointer>
#include <QTcpSocket>
#include <cerrno>
#include <mutex>

#include <libssh2.h>

namespace {
// Bytes that may wait in the socket's send buffer before libssh2 is told to wait (bounded memory).
constexpr qint64 kMaxUnsent = 1024 * 1024;
// Bytes read from the network ahead of libssh2.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
// One pump runs steps this long at most before the event loop gets its turn.
constexpr int kSliceMs = 20;
constexpr int kKeepAliveMs = 10 * 1000;
constexpr int kStuckStepMs = 10 * 1000;
} // namespace

// libssh2 reads and writes through the QTcpSocket, never the descriptor itself.
struct SshSocketIo {
    static ssize_t send(libssh2_socket_t, const void *buffer, size_t length, int, void **abstract)
    {
        auto *self = static_cast<SshSession *>(*abstract);
        QTcpSocket *s = self->m_socket;
        if (!s || self->m_tearingDown || s->state() != QAbstractSocket::ConnectedState)
            return -EPIPE;
        if (s->bytesToWrite() > kMaxUnsent) {
            s->flush();
            if (s->bytesToWrite() > kMaxUnsent)
                return -EAGAIN;
        }
        const qint64 n = s->write(static_cast<const char *>(buffer), qint64(length));
        if (n < 0)
            return -EPIPE;
        if (s->bytesToWrite() > 64 * 1024)
            s->flush();
        return ssize_t(n);
    }
    static ssize_t recv(libssh2_socket_t, void *buffer, size_t length, int, void **abstract)
    {
        auto *self = static_cast<SshSession *>(*abstract);
        QTcpSocket *s = self->m_socket;
        if (!s || self->m_tearingDown)
            return -ECONNRESET;
        // A step that keeps libssh2 reading for this long is spinning inside it: give the connection up.
        if (self->m_stepClock.isValid() && self->m_stepClock.elapsed() > kStuckStepMs)
            return -ECONNRESET;
        const qint64 n = s->read(static_cast<char *>(buffer), qint64(length));
        if (n > 0) {
            self->m_lastHeard.restart();
            return ssize_t(n);
        }
        if (n < 0 || s->state() != QAbstractSocket::ConnectedState)
            return -ECONNRESET;
        return -EAGAIN;
    }
};

void SshSession::installSocketIo()
{
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_SEND, reinterpret_cast<void *>(&SshSocketIo::send));
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_RECV, reinterpret_cast<void *>(&SshSocketIo::recv));
}

SshSession::SshSession(QObject *parent) : QObject(parent)
{
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
    m_watchdog.setInterval(250);
    connect(&m_watchdog, &QTimer::timeout, this, &SshSession::watch);
}

SshSession::~SshSession()
{
    // Callbacks of jobs still queued are not called: their owners are going away with us.
    m_jobs.clear();
    freeSession();
    delete m_socket;
}

void SshSession::freeSession()
{
    if (!m_session)
        return;
    // No more network from here: libssh2 would otherwise wait for the server to confirm each channel's
    // close, and in non-blocking mode give up freeing (a leak) instead.
    m_tearingDown = true;
    if (m_beforeFree)
        std::exchange(m_beforeFree, nullptr)();
    for (int i = 0; i < 100 && libssh2_session_free(m_session) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    m_session = nullptr;
    m_tearingDown = false;
}

std::deque<std::shared_ptr<SshJob>> SshSession::takeJobs()
{
    std::deque<std::shared_ptr<SshJob>> jobs;
    jobs.swap(m_jobs);
    m_running = nullptr;
    m_watchdog.stop();
    return jobs;
}

QString SshSession::hostAndPort() const
{
    return QStringLiteral("%1:%2").arg(m_endpoint.host).arg(m_endpoint.port ? m_endpoint.port : 22);
}

void SshSession::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QTimer::singleShot(0, this, &SshSession::pump);
}

void SshSession::enqueue(std::shared_ptr<SshJob> job)
{
    m_jobs.push_back(std::move(job));
    m_watchdog.start();
    schedulePump();
}

void SshSession::endJob(const std::shared_ptr<SshJob> &job, const RemoteResult &result)
{
    job->finish(result);
}

void SshSession::pump()
{
    m_pumpScheduled = false;
    if (m_pumping)
        return;
    QPointer<SshSession> self(this);
    m_pumping = true;
    QElapsedTimer slice;
    slice.start();
    while (!m_jobs.empty() && !m_closing) {
        std::shared_ptr<SshJob> job = m_jobs.front();
        if (job.get() != m_running) {
            m_running = job.get();
            m_lastHeard.restart();
            m_lastKeepAlive.restart();
        }
        m_stepClock.start();
        const SshJob::Step step = job->step();
        if (!self)
            return;
        m_stepClock.invalidate();
        if (m_jobs.empty() || m_jobs.front() != job)
            continue; // the session failed or closed inside the step; the job has ended already
        if (step == SshJob::Step::Done) {
            m_jobs.pop_front();
            m_running = nullptr;
            endJob(job, job->result);
            if (!self)
                return;
            // A job that met a broken connection takes the session with it.
            const RemoteError e = job->result.error;
            if ((e == RemoteError::ConnectionLost || e == RemoteError::TimedOut) && m_socket) {
                m_pumping = false;
                fail(job->result);
                return;
            }
            continue;
        }
        if (step == SshJob::Step::More) {
            if (slice.elapsed() < kSliceMs)
                continue;
            schedulePump();
        }
        break;
    }
    m_pumping = false;
    if (m_jobs.empty())
        m_watchdog.stop();
}

void SshSession::watch()
{
    if (m_jobs.empty()) {
        m_watchdog.stop();
        return;
    }
    SshJob *job = m_jobs.front().get();
    if (job != m_running)
        return;
    if (job->keepAlive && m_session && m_open && m_lastKeepAlive.elapsed() > kKeepAliveMs) {
        m_lastKeepAlive.restart();
        int next = 0;
        libssh2_keepalive_send(m_session, &next);
        schedulePump();
    }
    if (job->silenceMs > 0 && m_lastHeard.elapsed() > job->silenceMs) {
        fail({RemoteError::TimedOut,
              QStringLiteral("%1 did not answer within %2 s").arg(hostAndPort()).arg(job->silenceMs / 1000)});
    }
}

void SshSession::abortJobs()
{
    if (m_jobs.empty())
        return;
    std::deque<std::shared_ptr<SshJob>> queued(m_jobs.begin() + 1, m_jobs.end());
    m_jobs.erase(m_jobs.begin() + 1, m_jobs.end());
    m_jobs.front()->abortRequested = true;
    for (const auto &job : queued)
        QTimer::singleShot(0, this, [job] { job->finish({RemoteError::Aborted, remoteErrorText(RemoteError::Aborted)}); });
    schedulePump();
}

void SshSession::fail(const RemoteResult &why, bool asked)
{
    const bool wasOpen = m_open || m_socket;
    m_open = false;
    std::deque<std::shared_ptr<SshJob>> jobs;
    jobs.swap(m_jobs);
    m_running = nullptr;
    m_watchdog.stop();
    freeSession();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    bool first = true;
    for (const auto &job : jobs) {
        const RemoteResult r = first ? why
                                     : RemoteResult{RemoteError::ConnectionLost,
                                                    why.error == RemoteError::None ? remoteErrorText(RemoteError::ConnectionLost)
                                                                                   : why.message};
        first = false;
        QTimer::singleShot(0, this, [job, r] { job->finish(r); });
    }
    if (wasOpen) {
        if (!asked)
            emit logLine(why.message);
        emit closed(asked ? QString() : why.message);
    }
}

void SshSession::close(const QString &why)
{
    if (m_pumping) {
        // A callback inside a step asked for it: libssh2 is still in use below us.
        m_closing = true;
        QTimer::singleShot(0, this, [this, why] { close(why); });
        return;
    }
    if (m_session && m_open) {
        // A polite goodbye when the socket takes it at once; never waited for.
        libssh2_session_disconnect(m_session, "Bye");
        if (m_socket)
            m_socket->flush();
    }
    if (m_socket) {
        QTcpSocket *s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->disconnectFromHost();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
        QTimer::singleShot(5000, s, &QObject::deleteLater);
        m_open = true; // so that fail() reports the end below
    }
    fail({RemoteError::ConnectionLost, why.isEmpty() ? remoteErrorText(RemoteError::ConnectionLost) : why},
         why.isEmpty());
}

RemoteResult SshSession::lastError(const QString &subject) const
{
    const int code = m_session ? libssh2_session_last_errno(m_session) : LIBSSH2_ERROR_SOCKET_DISCONNECT;
    return ssh::sessionError(m_session, code, subject, hostAndPort());
}
