// Listing, download and upload over SFTP: streamed in bounded buffers, progress at most ten times a
// second, the server's handle closed whatever happens.
#include "sftp_jobs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

namespace {

// Time one step may spend looping over calls that do not wait, before it returns More so that
// other work on the event loop can run.
constexpr int kSliceMs = 20;
// Bytes asked for or offered in one call; libssh2 splits them into pipelined SFTP requests.
constexpr qint64 kReadChunk = 1024 * 1024;
// Upper size of the upload buffer; it is refilled once less than half of it is still unsent.
constexpr qint64 kWriteBuffer = 2 * 1024 * 1024;
// A folder with more entries than this is refused rather than filling the memory.
constexpr int kMaxEntries = 1000000;
// Symlink targets are looked up for this many links of a folder at most.
constexpr int kMaxLinkLookups = 2000;

// Throttled progress: the first call, then every 100 ms, and the last.
class ProgressPacer
{
public:
    explicit ProgressPacer(RemoteFiles::Progress progress) : m_progress(std::move(progress)) {}
    // last forces a report, so the final byte count is always delivered even within 100 ms of the
    // previous one. The clock is invalid before the first call, so that call also goes through.
    void report(qint64 done, qint64 total, bool last = false)
    {
        if (!m_progress)
            return;
        if (!last && m_clock.isValid() && m_clock.elapsed() < 100)
            return;
        m_clock.start();
        m_progress(done, total);
    }

private:
    RemoteFiles::Progress m_progress;
    QElapsedTimer m_clock;
};

// The part every transfer shares: the server's handle and closing it after success or failure.
class HandleJob : public SftpJob
{
public:
    // m_path keeps the UTF-8 bytes of the remote path for every retry of the open call, and the
    // remote name as given is kept for messages.
    HandleJob(SftpRemoteFiles *files, QString remote, RemoteFiles::Done done)
        : SftpJob(files), m_remote(std::move(remote)), m_path(m_remote.toUtf8()), m_done(std::move(done))
    {
        // Transfers are timed by the data timeout; ListJob replaces this with the reply timeout.
        silenceMs = files->endpoint().dataTimeoutMs;
    }
    void finish(const RemoteResult &r) override
    {
        if (m_done)
            m_done(r);
    }

protected:
    // Opens m_path; Wait while libssh2 waits.
    Step openHandle(unsigned long flags, long mode, int type)
    {
        // A null handle means either waiting or failure; the session's last errno tells which.
        m_handle = libssh2_sftp_open_ex(sftp(), m_path.constData(), unsigned(m_path.size()), flags, mode, type);
        if (m_handle)
            return Step::More;
        const int rc = libssh2_session_last_errno(m_files->session()->handle());
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        return end(m_files->failure(rc, m_remote));
    }
    // Closes the handle, then ends with the outcome kept in m_outcome.
    Step closeHandle()
    {
        if (m_handle) {
            const int rc = libssh2_sftp_close_handle(m_handle);
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            m_handle = nullptr;
            // A failure to close only replaces a successful outcome, so the first error of a
            // transfer is the one reported.
            if (rc < 0 && m_outcome.ok())
                m_outcome = m_files->failure(rc, m_remote);
        }
        return end(m_outcome);
    }
    // Every failure once the handle is open goes through here, so the server's handle is closed
    // before the job ends. m_closing makes later steps continue the close after a Wait.
    Step failAndClose(const RemoteResult &r)
    {
        m_outcome = r;
        m_closing = true;
        return closeHandle();
    }

    QString m_remote;
    QByteArray m_path;
    RemoteFiles::Done m_done;
    LIBSSH2_SFTP_HANDLE *m_handle = nullptr;
    RemoteResult m_outcome;
    bool m_closing = false;
};

// An entry without permission bits is shown as a plain file, and any type other than folder,
// symlink or regular file counts as Special.
RemoteEntry::Kind kindOf(const LIBSSH2_SFTP_ATTRIBUTES &a)
{
    if (!(a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS))
        return RemoteEntry::Kind::File;
    switch (a.permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFDIR: return RemoteEntry::Kind::Folder;
    case LIBSSH2_SFTP_S_IFLNK: return RemoteEntry::Kind::Symlink;
    case LIBSSH2_SFTP_S_IFREG: return RemoteEntry::Kind::File;
    default: return RemoteEntry::Kind::Special;
    }
}

class ListJob : public HandleJob
{
public:
    // No Done is given to HandleJob; the list goes out through m_listed in finish.
    ListJob(SftpRemoteFiles *files, const QString &folder, RemoteFiles::Listed done)
        : HandleJob(files, folder, nullptr), m_listed(std::move(done))
    {
        silenceMs = files->endpoint().replyTimeoutMs;
    }
    Step step() override
    {
        if (!sftp())
            return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
        // The order matters: a close in progress first, then link lookups after the folder is
        // read, and only then reading.
        if (m_closing)
            return closeHandle();
        if (m_links >= 0)
            return readLinks();
        if (!m_handle) {
            const Step s = openHandle(0, 0, LIBSSH2_SFTP_OPENDIR);
            if (!m_handle)
                return s;
        }
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < kSliceMs) {
            char name[4096];
            char longEntry[4096];
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            // Names and long entries longer than 4095 bytes do not fit these buffers; n is the
            // length of the name that was read.
            const int n = libssh2_sftp_readdir_ex(m_handle, name, sizeof name, longEntry, sizeof longEntry, &attrs);
            if (n == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            if (n < 0)
                return failAndClose(m_files->failure(n, m_remote));
            if (n == 0) {
                // m_links = 0 marks the folder as fully read, so this class's closeHandle goes on
                // to look up links after the close.
                m_links = 0;
                m_closing = true;
                return closeHandle();
            }
            const QString entryName = QString::fromUtf8(name, n);
            if (entryName == QLatin1String(".") || entryName == QLatin1String(".."))
                continue;
            // The limit is checked before appending, so at most kMaxEntries entries are kept
            // before the job fails and closes the handle.
            if (m_entries.size() >= kMaxEntries)
                return failAndClose({RemoteError::Protocol, m_remote + QStringLiteral(": more than a million entries")});
            m_entries.append(entryFrom(entryName, attrs, QString::fromUtf8(longEntry)));
        }
        return Step::More;
    }
    void finish(const RemoteResult &r) override
    {
        // A failed listing hands over an empty list even if entries had been read.
        if (m_listed)
            m_listed(r, r.ok() ? m_entries : RemoteEntryList());
    }

private:
    // After the folder is read and closed: the targets of its symlinks, one request each.
    Step closeHandle()
    {
        // This hides HandleJob::closeHandle only for calls from ListJob itself; failAndClose still
        // calls the base version, and m_links is then -1, so a failed listing does not look up
        // links.
        const Step s = HandleJob::closeHandle();
        if (s != Step::Done || !m_outcome.ok() || m_links < 0)
            return s;
        // Clears m_closing so the next steps go to readLinks instead of closing again.
        m_closing = false;
        return readLinks();
    }
    Step readLinks()
    {
        // m_links moves on only after a lookup finished, so an EAGAIN resumes at the same link. At
        // most kMaxLinkLookups links get their target; later links keep an empty target and the
        // listing still succeeds.
        for (; m_links < m_entries.size() && m_lookups < kMaxLinkLookups; ++m_links) {
            RemoteEntry &e = m_entries[m_links];
            if (e.kind != RemoteEntry::Kind::Symlink)
                continue;
            const QByteArray path = remoteJoin(m_remote, e.name).toUtf8();
            char target[4096];
            const int n = libssh2_sftp_symlink_ex(sftp(), path.constData(), unsigned(path.size()), target,
                                                  sizeof target - 1, LIBSSH2_SFTP_READLINK);
            if (n == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            // A failed lookup is counted against the limit too and leaves the target empty.
            ++m_lookups;
            if (n > 0)
                e.linkTarget = QString::fromUtf8(target, n);
        }
        return end({});
    }
    static RemoteEntry entryFrom(const QString &name, const LIBSSH2_SFTP_ATTRIBUTES &a, const QString &longEntry)
    {
        RemoteEntry e;
        e.name = name;
        e.kind = kindOf(a);
        if (a.flags & LIBSSH2_SFTP_ATTR_SIZE)
            e.size = qint64(a.filesize);
        if (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(qint64(a.mtime), Qt::UTC);
        if (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
            e.mode = int(a.permissions & 07777);
        // The owner's and group's names are only in the "ls -l" line the server adds.
        const QStringList fields = longEntry.simplified().split(QLatin1Char(' '));
        // An "ls -l" line such as "drwxr-xr-x 2 root wheel 64 Mar 3 10:00 docs" splits into 9
        // fields after simplified(), with owner root and group wheel. Any other shape falls back
        // to the numeric uid and gid, when the server sent them.
        if (fields.size() >= 9 && fields[0].size() == 10) {
            e.owner = fields[2];
            e.group = fields[3];
        } else if (a.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
            e.owner = QString::number(a.uid);
            e.group = QString::number(a.gid);
        }
        return e;
    }

    RemoteFiles::Listed m_listed;
    RemoteEntryList m_entries;
    qsizetype m_links = -1; // -1 while the folder is read
    int m_lookups = 0;
};

class GetJob : public HandleJob
{
public:
    GetJob(SftpRemoteFiles *files, const QString &remote, const QString &local, RemoteFiles::Progress progress,
           RemoteFiles::Done done)
        : HandleJob(files, remote, std::move(done)), m_local(local), m_pacer(std::move(progress))
    {
    }
    // The local file is opened before the remote one, so a local failure never leaves a server
    // handle open. Data goes to a QSaveFile that replaces the target only through settleLocal.
    Step step() override
    {
        if (!sftp())
            return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
        if (m_closing) {
            const Step s = closeHandle();
            // settleLocal runs only once the close is done, so commit happens after the server has
            // closed its handle.
            if (s == Step::Done)
                settleLocal();
            return s;
        }
        if (!m_handle) {
            if (!m_file) {
                m_file = std::make_unique<QSaveFile>(m_local);
                if (!m_file->open(QIODevice::WriteOnly))
                    return end({RemoteError::LocalFileError, m_local + QStringLiteral(": ") + m_file->errorString()});
            }
            const Step s = openHandle(LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
            if (!m_handle) {
                // A definite failure to open the remote file discards the temporary local file; on
                // Wait it stays open for the retry.
                if (s == Step::Done)
                    m_file->cancelWriting();
                return s;
            }
        }
        // The -2 sentinel lets the size be asked once per job: afterwards m_total is the size, or
        // -1 when the server gave none.
        if (m_total < -1) {
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            const int rc = libssh2_sftp_fstat_ex(m_handle, &attrs, 0);
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            m_total = rc == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attrs.filesize) : -1;
            // Opening a folder for reading may succeed on some servers, so fstat catches it before
            // any read.
            if (rc == 0 && kindOf(attrs) == RemoteEntry::Kind::Folder)
                return failAndCloseLocal({RemoteError::Protocol, m_remote + QStringLiteral(": is a folder")});
            m_pacer.report(0, m_total);
        }
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < kSliceMs) {
            const ssize_t n = libssh2_sftp_read(m_handle, m_buffer.data(), size_t(m_buffer.size()));
            if (n == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            if (n < 0)
                return failAndCloseLocal(m_files->failure(int(n), m_remote));
            if (n == 0) {
                m_pacer.report(m_received, m_total, true);
                m_closing = true;
                const Step s = closeHandle();
                if (s == Step::Done)
                    settleLocal();
                return s;
            }
            // A short local write counts as a failure, so the remote handle is closed and the
            // partial file is discarded.
            if (m_file->write(m_buffer.constData(), qint64(n)) != qint64(n))
                return failAndCloseLocal({RemoteError::LocalFileError, m_local + QStringLiteral(": ") + m_file->errorString()});
            m_received += n;
            m_pacer.report(m_received, m_total);
        }
        return Step::More;
    }

private:
    Step failAndCloseLocal(const RemoteResult &r)
    {
        const Step s = failAndClose(r);
        if (s == Step::Done)
            settleLocal();
        return s;
    }
    // The local file replaces the old one only after everything arrived and the server closed its handle.
    void settleLocal()
    {
        if (!m_file)
            return;
        if (m_outcome.ok()) {
            // commit can still fail, for example when the target cannot be replaced; the job's
            // result is then overwritten after end() already set it from m_outcome.
            if (!m_file->commit())
                result = {RemoteError::LocalFileError, m_local + QStringLiteral(": ") + m_file->errorString()};
        } else {
            m_file->cancelWriting();
        }
        m_file.reset();
    }

    QString m_local;
    ProgressPacer m_pacer;
    std::unique_ptr<QSaveFile> m_file;
    // One buffer of kReadChunk bytes is reused for every read.
    QByteArray m_buffer = QByteArray(kReadChunk, Qt::Uninitialized);
    qint64 m_received = 0;
    qint64 m_total = -2; // -2: not asked yet
};

class PutJob : public HandleJob
{
public:
    PutJob(SftpRemoteFiles *files, const QString &local, const QString &remote, RemoteFiles::Progress progress,
           RemoteFiles::Done done)
        : HandleJob(files, remote, std::move(done)), m_file(local), m_pacer(std::move(progress))
    {
    }
    Step step() override
    {
        if (!sftp())
            return end({RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected)});
        if (m_closing)
            return closeHandle();
        if (!m_handle) {
            // The local file stays open across Waits of the remote open, and isOpen stops a second
            // open attempt.
            if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
                return end({RemoteError::LocalFileError, m_file.fileName() + QStringLiteral(": ") + m_file.errorString()});
            // CREAT|TRUNC overwrites an existing remote file; a new one is created with mode 0644.
            const Step s = openHandle(LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                      LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP
                                          | LIBSSH2_SFTP_S_IROTH,
                                      LIBSSH2_SFTP_OPENFILE);
            if (!m_handle)
                return s;
            m_total = m_file.size();
            m_pacer.report(0, m_total);
        }
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < kSliceMs) {
            // Keep the buffer at least half full; libssh2 skips what it already sent of it.
            if (!m_eof && m_pending.size() - m_offset < kWriteBuffer / 2) {
                m_pending.remove(0, m_offset);
                m_offset = 0;
                const qsizetype have = m_pending.size();
                m_pending.resize(kWriteBuffer);
                const qint64 n = m_file.read(m_pending.data() + have, kWriteBuffer - have);
                if (n < 0)
                    return failAndClose({RemoteError::LocalFileError, m_file.fileName() + QStringLiteral(": ") + m_file.errorString()});
                // A read of 0 leaves the buffer unchanged and sets m_eof, so no further reads
                // happen.
                m_pending.resize(have + n);
                m_eof = n == 0;
            }
            // Nothing unsent and nothing left to read: the final progress is sent and the handle
            // is closed, which finishes the upload.
            if (m_pending.size() == m_offset) {
                m_pacer.report(m_sent, m_total, true);
                m_closing = true;
                return closeHandle();
            }
            // After EAGAIN the same unsent bytes are offered again from m_offset, since m_offset
            // only moves by what libssh2 reports as written.
            const ssize_t n = libssh2_sftp_write(m_handle, m_pending.constData() + m_offset,
                                                 size_t(m_pending.size() - m_offset));
            if (n == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            if (n < 0) {
                RemoteResult r = m_files->failure(int(n), m_remote);
                // A write refused by the server with a plain status gets a hint about full storage
                // added to its message.
                if (r.error == RemoteError::Protocol)
                    r.message += QStringLiteral(" (is the receiver's storage full?)");
                return failAndClose(r);
            }
            m_offset += n;
            m_sent += n;
            m_pacer.report(m_sent, m_total);
        }
        return Step::More;
    }

private:
    QFile m_file;
    ProgressPacer m_pacer;
    QByteArray m_pending;
    qsizetype m_offset = 0; // acknowledged bytes at the front of m_pending
    bool m_eof = false;
    qint64 m_sent = 0, m_total = -1;
};

} // namespace

std::shared_ptr<SshJob> makeGetJob(SftpRemoteFiles *files, const QString &remoteFile, const QString &localFile,
                                   RemoteFiles::Progress progress, RemoteFiles::Done done)
{
    return std::make_shared<GetJob>(files, remoteFile, localFile, std::move(progress), std::move(done));
}

std::shared_ptr<SshJob> makePutJob(SftpRemoteFiles *files, const QString &localFile, const QString &remoteFile,
                                   RemoteFiles::Progress progress, RemoteFiles::Done done)
{
    return std::make_shared<PutJob>(files, localFile, remoteFile, std::move(progress), std::move(done));
}

std::shared_ptr<SshJob> makeListJob(SftpRemoteFiles *files, const QString &folder, RemoteFiles::Listed done)
{
    return std::make_shared<ListJob>(files, folder, std::move(done));
}
