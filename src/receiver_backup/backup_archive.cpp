// The backup archive through libarchive: GNU tar members (names as the receiver's UTF-8 bytes, no charset
// conversion), gzip-compressed. Reading checks every member before a byte is unpacked.
#include "backup_archive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

namespace backup_archive {

namespace {

// These deleters let every early return free the libarchive read handle, write handle or entry.
struct ReadDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    // Falls back to a fixed text when libarchive has no message for the handle.
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown archive error");
}

// "/etc/enigma2/x" -> "etc/enigma2/x", the member name.
QByteArray memberName(const QString &path)
{
    // Every leading slash is stripped, so "//etc/x" also becomes "etc/x". The name is stored as
    // UTF-8 with no charset conversion.
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return p.toUtf8();
}

void setTimes(archive_entry *e, const QDateTime &t)
{
    // An invalid time stamps the member with the moment of writing.
    const qint64 secs = t.isValid() ? t.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    archive_entry_set_mtime(e, time_t(secs), 0);
}

} // namespace

QByteArray fileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    // toHex gives lowercase hex, and the reader lowercases manifest sums before comparing them.
    return hash.result().toHex();
}

bool writeBackupArchive(const QString &archivePath, QList<Member> &members, QString *error)
{
    // Everything is written to the .part file, and fail removes it, so a failed write leaves no
    // partial archive at either path.
    const QString part = archivePath + QStringLiteral(".part");
    const auto fail = [&](const QString &why) {
        QFile::remove(part);
        *error = why;
        return false;
    };
    QByteArray manifest;
    // All files are hashed before the archive is opened, so an unreadable copy fails before any
    // output exists. Each manifest line is 64 hex digits, two spaces and the member name, the
    // layout the reader parses at offsets 64, 65 and 66.
    for (Member &m : members) {
        if (m.folder)
            continue;
        m.sha256 = fileSha256(m.localFile);
        if (m.sha256.isEmpty())
            return fail(QStringLiteral("%1: cannot read the downloaded copy %2").arg(m.path, m.localFile));
        manifest += m.sha256 + "  " + memberName(m.path) + '\n';
    }

    std::unique_ptr<archive, WriteDeleter> a(archive_write_new());
    if (archive_write_set_format_gnutar(a.get()) != ARCHIVE_OK || archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK
        || archive_write_open_filename(a.get(), QFile::encodeName(part).constData()) != ARCHIVE_OK)
        return fail(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));

    const auto writeHeader = [&](const QByteArray &name, bool folder, qint64 size, int mode, const QDateTime &time) {
        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname(e.get(), name.constData());
        archive_entry_set_filetype(e.get(), folder ? AE_IFDIR : AE_IFREG);
        // A known mode keeps only its 12 permission bits, and -1 falls back to 0755 for folders
        // and 0644 for files.
        archive_entry_set_perm(e.get(), mode >= 0 ? (mode & 07777) : (folder ? 0755 : 0644));
        archive_entry_set_size(e.get(), folder ? 0 : size);
        setTimes(e.get(), time);
        return archive_write_header(a.get(), e.get()) == ARCHIVE_OK;
    };

    for (const Member &m : members) {
        // Headers follow the members' order; folder members get a header with size 0 and no data.
        if (!writeHeader(memberName(m.path), m.folder, m.size, m.mode, m.modified))
            return fail(QStringLiteral("%1: %2").arg(m.path, archiveError(a.get())));
        if (m.folder)
            continue;
        QFile f(m.localFile);
        // The header already declared m.size, so a copy whose size has changed since would give a
        // tar member of the wrong length and is refused.
        if (!f.open(QIODevice::ReadOnly) || f.size() != m.size)
            return fail(QStringLiteral("%1: the downloaded copy changed or cannot be read").arg(m.path));
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = f.read(buffer, sizeof buffer);
            if (n < 0)
                return fail(QStringLiteral("%1: %2").arg(m.localFile, f.errorString()));
            if (n == 0)
                break;
            // A short write from libarchive counts as a failure.
            if (archive_write_data(a.get(), buffer, size_t(n)) != n)
                return fail(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));
        }
    }
    // The manifest is the last member, written after every file it lists.
    if (!writeHeader(manifestName().toUtf8(), false, manifest.size(), 0644, QDateTime::currentDateTimeUtc())
        || archive_write_data(a.get(), manifest.constData(), size_t(manifest.size())) != manifest.size())
        return fail(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));
    // Freeing the handle closes the .part file before it is renamed.
    a.reset();
    // QFile::rename does not overwrite, so an existing archive at the target is removed first.
    QFile::remove(archivePath);
    if (!QFile::rename(part, archivePath))
        return fail(QStringLiteral("%1: cannot be written").arg(archivePath));
    return true;
}

namespace {

// A member's name as the receiver's absolute path, or why it is refused.
QString checkedPath(const QByteArray &raw, const Limits &limits, QString *why)
{
    // The stateless decoder flags any malformed UTF-8 sequence through hasError().
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(raw);
    if (utf8.hasError() || name.isEmpty()) {
        *why = QStringLiteral("a name that is not UTF-8 text");
        return {};
    }
    if (name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("an absolute path");
        return {};
    }
    // Trailing slashes from folder entries such as "etc/a/" are dropped, so "etc/a" and "etc/a/"
    // map to the same path.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\') {
            *why = QStringLiteral("control characters or backslashes in the name");
            return {};
        }
    const QStringList parts = name.split(QLatin1Char('/'));
    // Depth counts path parts, so "etc/a/b" has 3.
    if (parts.size() > limits.maxDepth) {
        *why = QStringLiteral("folders nested too deep");
        return {};
    }
    // An empty part comes from a doubled slash such as "etc//a".
    for (const QString &p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) {
            *why = QStringLiteral("\"..\", \".\" or an empty part in the path");
            return {};
        }
    const QString path = QLatin1Char('/') + name;
    // The trailing slash in the test keeps "/etc/enigma2x" from passing as lying under
    // "/etc/enigma2".
    for (const QString &root : limits.allowedRoots)
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return path;
    // The folders above the roots may come as folder members.
    for (const QString &root : limits.allowedRoots)
        if (root.startsWith(path + QLatin1Char('/')))
            return path;
    *why = QStringLiteral("outside the receiver's settings folders (%1)").arg(limits.allowedRoots.join(QStringLiteral(", ")));
    return {};
}

} // namespace

bool readBackupArchive(const QString &archivePath, const QString &stagingFolder, const Limits &limits,
                       QList<Member> *members, QString *error)
{
    members->clear();
    // The archive is opened twice, once for each pass, and each call replaces the previous read
    // handle.
    const auto open = [&](std::unique_ptr<archive, ReadDeleter> &a) {
        a.reset(archive_read_new());
        archive_read_support_filter_gzip(a.get());
        archive_read_support_format_tar(a.get());
        if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK) {
            *error = QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get()));
            return false;
        }
        return true;
    };

    // First pass: headers only. Nothing is written.
    std::unique_ptr<archive, ReadDeleter> a;
    if (!open(a))
        return false;
    QSet<QString> seen;
    qint64 total = 0;
    bool manifestSeen = false;
    qint64 manifestSize = 0;
    archive_entry *e = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        // A member without a pathname gets an empty name, which checkedPath refuses.
        const QByteArray raw = archive_entry_pathname(e) ? QByteArray(archive_entry_pathname(e)) : QByteArray();
        const QString shown = QString::fromUtf8(raw);
        const auto refuse = [&](const QString &why) {
            *error = QStringLiteral("%1: the member \"%2\" is refused: %3").arg(archivePath, shown, why);
            members->clear();
            return false;
        };
        // The count is checked before appending and does not include the manifest.
        if (members->size() >= limits.maxMembers)
            return refuse(QStringLiteral("more than %1 members").arg(limits.maxMembers));
        const mode_t type = archive_entry_filetype(e);
        // Links are caught by their link fields as well as by their file type.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e) || type == AE_IFLNK)
            return refuse(QStringLiteral("links are never restored"));
        if (type != AE_IFREG && type != AE_IFDIR)
            return refuse(QStringLiteral("devices, pipes and sockets are never restored"));
        // An unset size becomes -1, which refuses a regular file.
        const qint64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        if (type == AE_IFREG && (size < 0 || size > limits.maxMemberSize))
            return refuse(QStringLiteral("a declared size of %1 bytes (at most %2)").arg(size).arg(limits.maxMemberSize));
        // The manifest is recognised by exact name and regular type. It is neither listed as a
        // member nor added to the total, and only one is allowed.
        if (raw == manifestName().toUtf8() && type == AE_IFREG) {
            if (manifestSeen)
                return refuse(QStringLiteral("a second manifest"));
            manifestSeen = true;
            manifestSize = size;
            archive_read_data_skip(a.get());
            continue;
        }
        QString why;
        const QString path = checkedPath(raw, limits, &why);
        if (path.isEmpty())
            return refuse(why);
        // Duplicates are checked after normalisation, so "etc/a" and "etc/a/" collide.
        if (seen.contains(path))
            return refuse(QStringLiteral("a second member of the same name"));
        seen.insert(path);
        // Negative sizes are clamped to 0 for the total; folders carry none.
        total += std::max<qint64>(size, 0);
        if (total > limits.maxTotalSize)
            return refuse(QStringLiteral("the members add up to more than %1 bytes").arg(limits.maxTotalSize));
        Member m;
        m.path = path;
        m.folder = type == AE_IFDIR;
        m.size = m.folder ? 0 : size;
        m.mode = int(archive_entry_perm(e) & 07777);
        if (archive_entry_mtime_is_set(e))
            m.modified = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(e), Qt::UTC);
        members->append(m);
        archive_read_data_skip(a.get());
    }
    // A header loop that stops on anything but EOF is a read error, and the list gathered so far
    // is discarded.
    if (r != ARCHIVE_EOF) {
        *error = QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get()));
        members->clear();
        return false;
    }
    // A manifest over 16 MiB is treated the same as no manifest.
    if (!manifestSeen || manifestSize > 16 * 1024 * 1024) {
        *error = QStringLiteral("%1: not a receiver backup (no %2 inside)").arg(archivePath, manifestName());
        members->clear();
        return false;
    }
    // A member may sit under a file of the same name nowhere: "/etc/enigma2" cannot be a file and a folder.
    for (const Member &m : std::as_const(*members))
        for (QString up = m.path.section(QLatin1Char('/'), 0, -2); up.size() > 1; up = up.section(QLatin1Char('/'), 0, -2))
            for (const Member &other : std::as_const(*members))
                if (!other.folder && other.path == up) {
                    *error = QStringLiteral("%1: the member \"%2\" is refused: it lies under the file %3").arg(archivePath, m.path, up);
                    members->clear();
                    return false;
                }

    // Second pass: unpack files into the staging folder by number, checking sizes as they come.
    QDir staging(stagingFolder);
    // Every staged file is recorded so that undo can remove them all on any later fault.
    QStringList written;
    const auto undo = [&](const QString &why) {
        for (const QString &f : written)
            QFile::remove(f);
        members->clear();
        *error = why;
        return false;
    };
    if (!QDir().mkpath(stagingFolder))
        return undo(QStringLiteral("%1: cannot create the staging folder").arg(stagingFolder));
    // open() has already put the failure text into *error, so undo reuses it.
    if (!open(a))
        return undo(*error);
    QHash<QString, int> index;
    for (int i = 0; i < members->size(); ++i)
        index.insert(members->at(i).path, i);
    QByteArray manifest;
    int n = 0;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        const QByteArray raw = archive_entry_pathname(e);
        const bool isManifest = raw == manifestName().toUtf8() && archive_entry_filetype(e) == AE_IFREG;
        QString why;
        const QString path = isManifest ? QString() : checkedPath(raw, limits, &why);
        const int at = index.value(path, -1);
        // Folders and names missing from the first pass's list are skipped without reading their
        // data.
        if (!isManifest && (at < 0 || members->at(at).folder)) {
            archive_read_data_skip(a.get());
            continue;
        }
        const qint64 declared = archive_entry_size(e);
        QFile out;
        if (!isManifest) {
            // Staged files are named 1, 2, 3 in archive order, so no member name is ever used as a
            // local path.
            out.setFileName(staging.filePath(QString::number(++n)));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return undo(QStringLiteral("%1: %2").arg(out.fileName(), out.errorString()));
            written << out.fileName();
            (*members)[at].localFile = out.fileName();
        }
        qint64 got = 0;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t k = archive_read_data(a.get(), buffer, sizeof buffer);
            if (k < 0)
                return undo(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));
            if (k == 0)
                break;
            got += k;
            // Reading stops as soon as the bytes exceed the declared size, before the excess is
            // written.
            if (got > declared)
                return undo(QStringLiteral("%1: the member \"%2\" holds more than it declares").arg(archivePath, QString::fromUtf8(raw)));
            if (isManifest)
                manifest.append(buffer, int(k));
            else if (out.write(buffer, k) != k)
                return undo(QStringLiteral("%1: %2").arg(out.fileName(), out.errorString()));
        }
        // Fewer bytes than declared also fail the whole read.
        if (got != declared)
            return undo(QStringLiteral("%1: the member \"%2\" is cut short").arg(archivePath, QString::fromUtf8(raw)));
    }
    if (r != ARCHIVE_EOF)
        return undo(QStringLiteral("%1: %2").arg(archivePath, archiveError(a.get())));

    // Every file must be in the manifest with the sum of its bytes.
    QHash<QString, QByteArray> sums;
    for (const QByteArray &line : manifest.split('\n')) {
        // A usable line needs at least 67 bytes (64 hex digits, two spaces, a name of one or more
        // bytes); anything shorter or laid out differently is skipped. Names go through
        // checkedPath so they map to the same absolute paths as the members.
        if (line.size() < 67 || line.at(64) != ' ' || line.at(65) != ' ')
            continue;
        QString why;
        const QString path = checkedPath(line.mid(66), limits, &why);
        if (!path.isEmpty())
            sums.insert(path, line.left(64).toLower());
    }
    // Every file member needs a manifest entry whose sum matches its staged bytes. Folders need
    // none, and extra manifest lines are ignored.
    for (Member &m : *members) {
        if (m.folder)
            continue;
        const QByteArray want = sums.value(m.path);
        if (want.isEmpty())
            return undo(QStringLiteral("%1: %2 is not in the manifest").arg(archivePath, m.path));
        m.sha256 = fileSha256(m.localFile);
        if (m.sha256 != want)
            return undo(QStringLiteral("%1: %2 does not match its SHA-256 in the manifest").arg(archivePath, m.path));
    }
    return true;
}

} // namespace backup_archive
