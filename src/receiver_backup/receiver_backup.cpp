// The settings backup: walk, download into scratch, write the archive.
#include "receiver_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

ReceiverBackup::ReceiverBackup(RemoteFiles &remote, QObject *parent) : QObject(parent), m_remote(remote) {}

// Bumping the generation makes any callback that arrives during the abort drop itself.
ReceiverBackup::~ReceiverBackup()
{
    if (m_running) {
        ++m_generation;
        m_remote.abort();
    }
}

QStringList ReceiverBackup::defaultRoots()
{
    return {QStringLiteral("/etc/enigma2"), QStringLiteral("/etc/tuxbox"), QStringLiteral("/usr/keys")};
}

QString ReceiverBackup::archiveName(const QString &host, const QDateTime &when, const QString &tag)
{
    // The host as a file name can hold it: letters, digits, dots and dashes.
    QString h;
    // Because && binds tighter than ||, only ASCII letters and digits, dots and dashes are kept,
    // and every other character becomes "_". "my box" becomes "my_box", and an empty host becomes
    // "receiver".
    for (const QChar c : host)
        h += c.isLetterOrNumber() && c.unicode() < 128 || c == u'.' || c == u'-' ? c : QChar(u'_');
    if (h.isEmpty())
        h = QStringLiteral("receiver");
    QString name = QStringLiteral("receiver-backup-%1-%2").arg(h, when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (!tag.isEmpty())
        name += QLatin1Char('-') + tag;
    return name + QStringLiteral(".tar.gz");
}

QString ReceiverBackup::freeArchivePath(const QString &folder, const QString &host, const QDateTime &when, const QString &tag)
{
    const QString name = archiveName(host, when, tag);
    QString path = QDir(folder).filePath(name);
    // "-2", "-3" and so on go in before ".tar.gz" ("x.tar.gz" becomes "x-2.tar.gz") until neither
    // the archive nor its .part file exists.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++n) {
        QString numbered = name;
        numbered.insert(name.size() - int(qstrlen(".tar.gz")), QStringLiteral("-%1").arg(n));
        path = QDir(folder).filePath(numbered);
    }
    return path;
}

void ReceiverBackup::start(const QString &archivePath, const QList<backup_archive::Member> &onlyFiles)
{
    // The new generation makes callbacks still pending from an earlier run ignore themselves.
    ++m_generation;
    m_running = true;
    m_stopped = false;
    m_archivePath = archivePath;
    m_summary = BackupSummary();
    m_summary.archivePath = archivePath;
    m_folders.clear();
    m_members.clear();
    m_toFetch.clear();
    m_fetched = 0;
    m_totalBytes = m_doneBytes = 0;
    m_entries = 0;
    // Downloads go to a folder of their own, never beside the user's files.
    m_scratch = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("sarvento-backup-XXXXXX")));
    if (!m_scratch->isValid()) {
        const quint64 generation = m_generation;
        // The failure is queued so that finished is emitted after start() returns. The generation
        // check drops it if another start or failure came first.
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation == m_generation)
                fail(QStringLiteral("Cannot create a scratch folder for the downloads"));
        }, Qt::QueuedConnection);
        return;
    }
    // A given file list skips the listing stage and downloads those members directly, with the
    // byte total taken from their sizes.
    if (!onlyFiles.isEmpty()) {
        m_toFetch = onlyFiles;
        for (const auto &m : onlyFiles)
            m_totalBytes += std::max<qint64>(m.size, 0);
        QMetaObject::invokeMethod(this, &ReceiverBackup::downloadNext, Qt::QueuedConnection);
        return;
    }
    for (const QString &root : roots)
        m_folders.enqueue({root, 0, true});
    QMetaObject::invokeMethod(this, &ReceiverBackup::listNext, Qt::QueuedConnection);
}

void ReceiverBackup::stop()
{
    if (!m_running)
        return;
    m_stopped = true;
    m_remote.abort(); // the running operation ends with Aborted, and that ends the backup
}

bool ReceiverBackup::acceptName(const QString &folder, const QString &name)
{
    // Names with control characters or slashes are recorded as skipped. An empty name, "." and
    // ".." are dropped without a note.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\') {
            m_summary.skipped << remoteJoin(folder, name) + QStringLiteral(": a name with control characters or slashes");
            return false;
        }
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

void ReceiverBackup::listNext()
{
    if (!m_running)
        return;
    if (m_stopped)
        return fail(QStringLiteral("Stopped"));
    // The listing is breadth-first, so an empty queue means every folder has been listed and the
    // downloads start with the known totals.
    if (m_folders.isEmpty()) {
        emit progress(0, int(m_toFetch.size()), 0, m_totalBytes);
        return downloadNext();
    }
    const Folder folder = m_folders.dequeue();
    const quint64 generation = m_generation;
    QPointer<ReceiverBackup> self(this);
    // The callback does nothing if the object is gone or a newer run or a failure has changed the
    // generation.
    m_remote.list(folder.path, [self, generation, folder](const RemoteResult &r, const RemoteEntryList &entries) {
        if (self && generation == self->m_generation)
            self->onListed(folder, r, entries);
    });
}

void ReceiverBackup::onListed(const Folder &folder, const RemoteResult &result, const RemoteEntryList &entries)
{
    // An abort counts as a stop, whether it came from stop() or from elsewhere.
    if (m_stopped || result.error == RemoteError::Aborted)
        return fail(QStringLiteral("Stopped"));
    if (!result.ok()) {
        switch (result.error) {
        // Connection failures end the backup. A missing root is noted in missingRoots, and any
        // other listing error skips only that folder.
        case RemoteError::ConnectionLost:
        case RemoteError::NotConnected:
        case RemoteError::TimedOut:
            return fail(result.message);
        case RemoteError::NoSuchFile:
            if (folder.root) {
                m_summary.missingRoots << folder.path;
                return listNext();
            }
            [[fallthrough]];
        default:
            m_summary.skipped << folder.path + QStringLiteral(": cannot be listed (") + result.message + QLatin1Char(')');
            return listNext();
        }
    }
    // Every folder that lists becomes a folder member, even when empty, so the archive carries it.
    backup_archive::Member self;
    self.path = folder.path;
    self.folder = true;
    m_members << self;
    for (const RemoteEntry &e : entries) {
        if (!acceptName(folder.path, e.name))
            continue;
        const QString path = remoteJoin(folder.path, e.name);
        // m_entries counts accepted entries across all folders, so the cap covers the whole walk.
        if (++m_entries > maxEntries)
            return fail(QStringLiteral("More than %1 entries in the settings folders: stopped at %2").arg(maxEntries).arg(path));
        switch (e.kind) {
        case RemoteEntry::Kind::Symlink:
            m_summary.skipped << path + QStringLiteral(": a symbolic link") +
                                     (e.linkTarget.isEmpty() ? QString() : QStringLiteral(" to ") + e.linkTarget) +
                                     QStringLiteral(" (not followed)");
            break;
        case RemoteEntry::Kind::Special:
            m_summary.skipped << path + QStringLiteral(": a device, pipe or socket");
            break;
        case RemoteEntry::Kind::Folder:
            // Roots are at depth 0, so a subfolder whose depth would exceed maxDepth is noted as
            // skipped rather than queued.
            if (folder.depth + 1 > maxDepth)
                m_summary.skipped << path + QStringLiteral(": nested deeper than %1 folders").arg(maxDepth);
            else
                m_folders.enqueue({path, folder.depth + 1, false});
            break;
        case RemoteEntry::Kind::File: {
            backup_archive::Member m;
            m.path = path;
            // Negative sizes count as 0.
            m.size = std::max<qint64>(e.size, 0);
            m.mode = e.mode;
            m.modified = e.modified;
            m_totalBytes += m.size;
            if (m_totalBytes > maxBytes)
                return fail(QStringLiteral("The settings folders hold more than %1 MB: stopped at %2").arg(maxBytes >> 20).arg(path));
            m_toFetch << m;
            break;
        }
        }
    }
    // Totals of -1 mark progress while the listing is still running and the totals are not yet
    // known.
    emit progress(0, -1, 0, -1);
    listNext();
}

void ReceiverBackup::downloadNext()
{
    if (!m_running)
        return;
    if (m_stopped)
        return fail(QStringLiteral("Stopped"));
    if (m_fetched >= m_toFetch.size())
        return writeArchive();
    backup_archive::Member m = m_toFetch.at(m_fetched);
    // Downloads are named by their 1-based index in the scratch folder.
    m.localFile = m_scratch->filePath(QString::number(m_fetched + 1));
    const quint64 generation = m_generation;
    QPointer<ReceiverBackup> self(this);
    // The bytes done before this file are captured so that progress reports a running total across
    // files.
    const qint64 before = m_doneBytes;
    m_remote.get(m.path, m.localFile,
        [self, generation, before](qint64 done, qint64) {
            if (self && generation == self->m_generation)
                emit self->progress(self->m_fetched, int(self->m_toFetch.size()), before + done, self->m_totalBytes);
        },
        [self, generation, m](const RemoteResult &r) {
            if (!self || generation != self->m_generation)
                return;
            ReceiverBackup &b = *self;
            // The count advances before the outcome is checked, so a skipped file also moves the
            // loop on.
            ++b.m_fetched;
            if (b.m_stopped || r.error == RemoteError::Aborted)
                return b.fail(QStringLiteral("Stopped"));
            if (!r.ok()) {
                // A vanished, unreadable or protocol-refused file is skipped; any other error ends
                // the backup.
                switch (r.error) {
                case RemoteError::NoSuchFile:
                    b.m_summary.skipped << m.path + QStringLiteral(": vanished before it was saved");
                    break;
                case RemoteError::PermissionDenied:
                case RemoteError::Protocol:
                    b.m_summary.skipped << m.path + QStringLiteral(": cannot be read (") + r.message + QLatin1Char(')');
                    break;
                default:
                    return b.fail(r.message);
                }
                QFile::remove(m.localFile);
                // A skipped file's listed size leaves the total so that progress can still reach
                // it.
                b.m_totalBytes -= m.size;
                return b.downloadNext();
            }
            backup_archive::Member saved = m;
            saved.size = QFileInfo(m.localFile).size(); // what arrived, if the file changed since its listing
            b.m_doneBytes += saved.size;
            // The total follows the size that actually arrived: a file listed at 100 bytes that
            // arrives with 120 raises the total by 20.
            b.m_totalBytes += saved.size - m.size;
            b.m_members << saved;
            ++b.m_summary.files;
            b.m_summary.bytes += saved.size;
            emit b.progress(b.m_summary.files, int(b.m_toFetch.size()), b.m_doneBytes, b.m_totalBytes);
            b.downloadNext();
        });
}

void ReceiverBackup::writeArchive()
{
    QString error;
    QFileInfo target(m_archivePath);
    if (!QDir().mkpath(target.absolutePath()))
        return fail(QStringLiteral("Cannot create the folder %1").arg(target.absolutePath()));
    if (!backup_archive::writeBackupArchive(m_archivePath, m_members, &error))
        return fail(error);
    // Downloads are deleted only after the archive has been written from them.
    m_scratch.reset();
    m_running = false;
    emit finished(true, QStringLiteral("%1 files, %2 bytes saved in %3").arg(m_summary.files).arg(m_summary.bytes).arg(m_archivePath));
}

void ReceiverBackup::fail(const QString &message)
{
    // Only the first failure of a run takes effect; later calls find m_running false.
    if (!m_running)
        return;
    ++m_generation; // whatever is still queued is passed by
    m_running = false;
    m_remote.abort();
    m_scratch.reset(); // and the downloads with it
    // Any .part file left at the target is removed, and the summary no longer names an archive.
    QFile::remove(m_archivePath + QStringLiteral(".part"));
    m_summary.archivePath.clear();
    emit finished(false, message);
}
