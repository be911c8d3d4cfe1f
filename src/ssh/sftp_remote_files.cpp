/*
 * Carries out the receiver's file work over SFTP on one SshSession at a time. openSession creates
 * the session, queues SftpInitJob behind the login, and reports the connect result once, through a
 * shared flag. Every later operation is a job queued on that session: SftpCallJob for the
 * single-reply requests here, and the transfer and listing jobs from makeGetJob, makePutJob and
 * makeListJob. disconnectFromHost and abort take the queued jobs off the session, end each with a
 * posted result, and let dropSession close and delete the session on a later turn of the event
 * loop. abort then logs in again with the same endpoint.
 */
#include "sftp_remote_files.h"

#include "sftp_jobs.h"
#include "ssh_errors.h"

#include <QTimer>

namespace {

// Starts the SFTP subsystem and asks where the login put us.
class SftpInitJob : public SftpJob
{
public:
    // done receives the SFTP handle only on success, the result, and the resolved home folder ("/"
    // when it could not be resolved).
    SftpInitJob(SftpRemoteFiles *files, std::function<void(LIBSSH2_SFTP *, const RemoteResult &, const QString &)> done)
        : SftpJob(files), m_done(std::move(done))
    {
    }
    Step step() override
    {
        // The owner may be gone (m_files is a QPointer) or the login may not have produced a
        // handle yet; either case ends the job as NotConnected.
        SshSession *s = m_files ? m_files->session() : nullptr;
        if (!s || !s->handle())
            return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
        // libssh2 spins for ever in its SFTP start when the server refuses the subsystem: ask on a
        // channel of our own first.
        if (!m_probed) {
            // probeSubsystem is re-entered on each step and resumes where its flags say it
            // stopped, so it returns Wait until the probe channel is freed.
            const Step probe = probeSubsystem(s);
            if (!m_probed)
                return probe;
        }
        if (!m_sftp) {
            // libssh2_sftp_init returns null both while it waits and when it fails, so the
            // session's last errno tells the two apart.
            m_sftp = libssh2_sftp_init(s->handle());
            if (!m_sftp) {
                const int rc = libssh2_session_last_errno(s->handle());
                if (rc == LIBSSH2_ERROR_EAGAIN)
                    return Step::Wait;
                // These channel errors, and a timeout, are taken as the server refusing the
                // subsystem, which gets its own message suggesting FTP rather than a generic
                // session error.
                if (rc == LIBSSH2_ERROR_CHANNEL_FAILURE || rc == LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED
                    || rc == LIBSSH2_ERROR_CHANNEL_CLOSED || rc == LIBSSH2_ERROR_SOCKET_TIMEOUT)
                    return end({RemoteError::SubsystemMissing,
                                QStringLiteral("%1 has no SFTP subsystem: choose FTP for this receiver")
                                    .arg(s->hostAndPort())});
                return end(s->lastError());
            }
        }
        // sizeof path - 1 keeps one byte spare, and the reply is read by its length n rather than
        // as a terminated string.
        char path[4096];
        const int n = libssh2_sftp_symlink_ex(m_sftp, ".", 1, path, sizeof path - 1, LIBSSH2_SFTP_REALPATH);
        if (n == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        // Any result of 0 or below other than EAGAIN falls back to "/" instead of failing the
        // login; the SFTP session itself already works.
        m_home = n > 0 ? QString::fromUtf8(path, n) : QStringLiteral("/");
        return end({});
    }
    // Called once with the job's result, which may also come from disconnectFromHost or abort; the
    // handle is withheld unless the result is ok, so a caller never stores a handle from a failed
    // start.
    void finish(const RemoteResult &r) override { m_done(r.ok() ? m_sftp : nullptr, r, m_home); }

private:
    Step missing(SshSession *s)
    {
        return end({RemoteError::SubsystemMissing,
                    QStringLiteral("%1 has no SFTP subsystem: choose FTP for this receiver").arg(s->hostAndPort())});
    }
    // Opens a session channel of its own, asks it for the "sftp" subsystem, and tears the channel
    // down fully before the real SFTP start uses another channel. Each flag marks a finished
    // stage, so a Wait at any stage resumes there on the next step.
    Step probeSubsystem(SshSession *s)
    {
        if (!m_probe) {
            m_probe = libssh2_channel_open_session(s->handle());
            if (!m_probe)
                return libssh2_session_last_errno(s->handle()) == LIBSSH2_ERROR_EAGAIN ? Step::Wait : end(s->lastError());
        }
        if (!m_subsystemAsked) {
            const int rc = libssh2_channel_subsystem(m_probe, "sftp");
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            // A refusal is only remembered here; the channel still has to be closed and freed
            // before the job may end.
            if (rc != 0)
                m_subsystemMissing = true;
            m_subsystemAsked = true;
        }
        // End of input first: the server's sftp-server ends at once and the server closes the channel.
        // Only once it has may the channel go: libssh2 would give its number to the next channel, and
        // the server's late close would then end that one.
        if (!m_subsystemMissing && !m_eofSent) {
            const int eof = libssh2_channel_send_eof(m_probe);
            if (eof == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            m_eofSent = true;
        }
        // wait_closed runs only after close returned 0, and either one's EAGAIN retries the whole
        // stage, since m_closed stays false until both are done.
        if (!m_closed) {
            int rc = libssh2_channel_close(m_probe);
            if (rc == 0)
                rc = libssh2_channel_wait_closed(m_probe);
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            m_closed = true;
        }
        // Freeing may also wait; m_probe is cleared only after it succeeds, so the channel is
        // never freed twice.
        const int rc = libssh2_channel_free(m_probe);
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        m_probe = nullptr;
        m_probed = true;
        return m_subsystemMissing ? missing(s) : Step::More;
    }

    // The probe channel, owned by this job from open until free.
    LIBSSH2_CHANNEL *m_probe = nullptr;
    bool m_probed = false, m_subsystemAsked = false, m_subsystemMissing = false, m_eofSent = false,
         m_closed = false;
    std::function<void(LIBSSH2_SFTP *, const RemoteResult &, const QString &)> m_done;
    LIBSSH2_SFTP *m_sftp = nullptr;
    QString m_home;
};

// One request with one status reply: mkdir, rmdir, rm, chmod, rename.
class SftpCallJob : public SftpJob
{
public:
    // call performs one libssh2 request and returns its rc; endWith maps EAGAIN to Wait, 0 or more
    // to success and negatives to failure(rc, subject).
    SftpCallJob(SftpRemoteFiles *files, QString subject, std::function<int(LIBSSH2_SFTP *)> call, RemoteFiles::Done done)
        : SftpJob(files), m_subject(std::move(subject)), m_call(std::move(call)), m_done(std::move(done))
    {
        // A single request with a single status reply is timed by the endpoint's reply timeout,
        // not the data timeout that transfers use.
        silenceMs = files->endpoint().replyTimeoutMs;
    }
    Step step() override
    {
        if (!sftp())
            return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
        // call is made again on every step after a Wait, with the same arguments.
        return endWith(m_call(sftp()), m_subject);
    }
    void finish(const RemoteResult &r) override
    {
        if (m_done)
            m_done(r);
    }

private:
    QString m_subject;
    std::function<int(LIBSSH2_SFTP *)> m_call;
    RemoteFiles::Done m_done;
};

} // namespace

SftpRemoteFiles::SftpRemoteFiles(QObject *parent) : RemoteFiles(parent) {}

// The session is a child QObject, so this only matters for deleting it at once instead of with the
// other children; the QPointer check covers a session already deleted.
SftpRemoteFiles::~SftpRemoteFiles()
{
    if (m_session)
        delete m_session.data();
}

// A connected session without queued jobs counts as idle; no session counts as idle too.
bool SftpRemoteFiles::isBusy() const
{
    return m_session && m_session->hasJobs();
}

// An SFTP protocol error carries the server's status code, which names the cause (no such file,
// permission denied and so on); any other rc is a session or transport error, named with the host
// even after the session is gone.
RemoteResult SftpRemoteFiles::failure(int rc, const QString &subject) const
{
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && m_sftp)
        return ssh::sftpStatus(libssh2_sftp_last_error(m_sftp), subject);
    return ssh::sessionError(m_session ? m_session->handle() : nullptr, rc, subject,
                             m_session ? m_session->hostAndPort() : m_endpoint.host);
}

void SftpRemoteFiles::connectToHost(const RemoteEndpoint &endpoint, Done done)
{
    if (m_session) {
        // The refusal is posted rather than called, so done never runs inside connectToHost, just
        // as in the normal path.
        QTimer::singleShot(0, this, [done] { done({RemoteError::Protocol, QStringLiteral("Already connected")}); });
        return;
    }
    m_endpoint = endpoint;
    openSession(std::move(done));
}

void SftpRemoteFiles::openSession(Done done)
{
    // The host-key settings are copied into each new session, including one opened again after
    // abort, so they must be set before connectToHost.
    auto *session = new SshSession(this);
    m_session = session;
    session->setKnownHostsFile(m_knownHosts);
    session->setHostKeyQuestion(m_question);
    session->setAcceptChangedKey(m_acceptChanged);
    session->setChangedKeyQuestion(m_changedQuestion);
    connect(session, &SshSession::logLine, this, &RemoteFiles::logLine);
    connect(session, &SshSession::closed, this, [this, session](const QString &why) {
        // A session already dropped or replaced (after abort) may still emit closed; the check
        // keeps it from clearing the state of its successor.
        if (m_session != session)
            return;
        m_sftp = nullptr;
        const bool was = m_ready;
        m_ready = false;
        m_session = nullptr;
        // The session has just posted the ends of its jobs (the login's answer among them); it goes only
        // after them. A plain deleteLater could run first (QTest::qWait and nested loops send deferred
        // deletes ahead of other posted events) and the login's failure would never be told.
        QTimer::singleShot(0, session, [session] { session->deleteLater(); });
        // A login that failed before the SFTP start still reports its reason; a silent close of a
        // session that never became ready does not emit.
        if (was || !why.isEmpty())
            emit disconnected(why);
    });
    // The open job reports failures; success is reported once the SFTP subsystem runs.
    auto reported = std::make_shared<bool>(false);
    // Only failures of the open job are passed on here. reported makes sure done runs at most once
    // across this callback and the init job's callback.
    session->open(m_endpoint, [done, reported](const RemoteResult &r) {
        if (!r.ok() && !*reported) {
            *reported = true;
            if (done)
                done(r);
        }
    });
    // Queued right behind the login, so it runs only once the session is authenticated, and every
    // operation asked for meanwhile waits behind it.
    session->enqueue(std::make_shared<SftpInitJob>(
        this, [this, session, done, reported](LIBSSH2_SFTP *sftp, const RemoteResult &r, const QString &home) {
            if (r.ok() && m_session == session) {
                m_sftp = sftp;
                m_home = home;
                m_ready = true;
                // The SFTP handle is shut down by the session just before it frees its libssh2
                // session, so neither outlives the other.
                session->setBeforeFree([sftp] { libssh2_sftp_shutdown(sftp); });
                emit logLine(QStringLiteral("SFTP session ready; home folder %1").arg(home));
            } else if (!r.ok() && m_session == session && r.error != RemoteError::ConnectionLost) {
                session->close(r.message);
            }
            if (*reported)
                return;
            *reported = true;
            if (done)
                done(r);
        }));
}

void SftpRemoteFiles::dropSession()
{
    SshSession *old = m_session;
    m_session = nullptr;
    m_sftp = nullptr;
    m_ready = false;
    if (!old)
        return;
    // The old session's signals are cut first so its closed signal cannot reach the closed handler
    // or emit disconnected a second time.
    old->disconnect(this);
    // Not at once: a progress callback inside one of its steps may be what called us.
    QTimer::singleShot(0, old, [old] {
        old->close();
        old->deleteLater();
    });
}

void SftpRemoteFiles::disconnectFromHost()
{
    if (!m_session)
        return;
    const bool was = m_ready;
    // The jobs are taken before the drop so that they are ended here with ConnectionLost rather
    // than by the closing session. Their results are posted, so callbacks run after this method
    // returns and after the member state is already cleared.
    std::deque<std::shared_ptr<SshJob>> jobs = m_session->takeJobs();
    emit logLine(QStringLiteral("Disconnected"));
    dropSession();
    for (const auto &job : jobs)
        QTimer::singleShot(0, this, [job] { job->finish({RemoteError::ConnectionLost, remoteErrorText(RemoteError::ConnectionLost)}); });
    if (was)
        emit disconnected(QString());
}

void SftpRemoteFiles::abort()
{
    // Nothing runs, so there is nothing to abort; the session stays as it is.
    if (!m_session || !m_session->hasJobs())
        return;
    const bool wasReady = m_ready;
    std::deque<std::shared_ptr<SshJob>> jobs = m_session->takeJobs();
    for (const auto &job : jobs)
        QTimer::singleShot(0, this, [job] { job->finish({RemoteError::Aborted, remoteErrorText(RemoteError::Aborted)}); });
    emit logLine(QStringLiteral("Aborted"));
    dropSession();
    // A login that never got ready is not retried: the user is told the connection ended with
    // "Aborted".
    if (!wasReady) {
        emit disconnected(QStringLiteral("Aborted"));
        return;
    }
    // The same login again; what is asked next waits for it.
    openSession([this](const RemoteResult &r) {
        if (!r.ok())
            emit logLine(QStringLiteral("Reconnecting after the abort failed: ") + r.message);
    });
}

void SftpRemoteFiles::run(std::shared_ptr<SshJob> job)
{
    if (!m_session) {
        QTimer::singleShot(0, this, [job] { job->finish({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)}); });
        return;
    }
    m_session->enqueue(std::move(job));
}

void SftpRemoteFiles::list(const QString &folder, Listed done)
{
    if (!m_session) {
        QTimer::singleShot(0, this, [done] { done({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)}, {}); });
        return;
    }
    m_session->enqueue(makeListJob(this, folder, std::move(done)));
}

void SftpRemoteFiles::get(const QString &remoteFile, const QString &localFile, Progress progress, Done done)
{
    if (!m_session) {
        QTimer::singleShot(0, this, [done] { done({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)}); });
        return;
    }
    m_session->enqueue(makeGetJob(this, remoteFile, localFile, std::move(progress), std::move(done)));
}

void SftpRemoteFiles::put(const QString &localFile, const QString &remoteFile, Progress progress, Done done)
{
    if (!m_session) {
        QTimer::singleShot(0, this, [done] { done({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)}); });
        return;
    }
    m_session->enqueue(makePutJob(this, localFile, remoteFile, std::move(progress), std::move(done)));
}

void SftpRemoteFiles::makeDirectory(const QString &folder, Done done)
{
    const QByteArray p = folder.toUtf8();
    // The path bytes are captured by value, so the lambda owns them for every retry after a Wait.
    run(std::make_shared<SftpCallJob>(this, folder, [p](LIBSSH2_SFTP *s) {
        return libssh2_sftp_mkdir_ex(s, p.constData(), unsigned(p.size()), 0755);
    }, std::move(done)));
}

void SftpRemoteFiles::removeDirectory(const QString &folder, Done done)
{
    const QByteArray p = folder.toUtf8();
    run(std::make_shared<SftpCallJob>(this, folder, [p](LIBSSH2_SFTP *s) {
        return libssh2_sftp_rmdir_ex(s, p.constData(), unsigned(p.size()));
    }, std::move(done)));
}

void SftpRemoteFiles::removeFile(const QString &file, Done done)
{
    const QByteArray p = file.toUtf8();
    run(std::make_shared<SftpCallJob>(this, file, [p](LIBSSH2_SFTP *s) {
        return libssh2_sftp_unlink_ex(s, p.constData(), unsigned(p.size()));
    }, std::move(done)));
}

void SftpRemoteFiles::changeMode(const QString &path, int mode, Done done)
{
    const QByteArray p = path.toUtf8();
    run(std::make_shared<SftpCallJob>(this, path, [p, mode](LIBSSH2_SFTP *s) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        attrs.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
        // Only the permission bits travel: 07777 keeps the rwx bits plus setuid, setgid and
        // sticky, e.g. a mode of 0100644 becomes 0644. With only the permissions flag set, SETSTAT
        // leaves the other attributes as they are.
        attrs.permissions = (unsigned long)(mode & 07777);
        return libssh2_sftp_stat_ex(s, p.constData(), unsigned(p.size()), LIBSSH2_SFTP_SETSTAT, &attrs);
    }, std::move(done)));
}

void SftpRemoteFiles::rename(const QString &from, const QString &to, Done done)
{
    const QByteArray a = from.toUtf8(), b = to.toUtf8();
    // Failures are reported against the source path only.
    run(std::make_shared<SftpCallJob>(this, from, [a, b](LIBSSH2_SFTP *s) {
        return libssh2_sftp_rename_ex(s, a.constData(), unsigned(a.size()), b.constData(), unsigned(b.size()),
                                      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC
                                          | LIBSSH2_SFTP_RENAME_NATIVE);
    }, std::move(done)));
}
