/*
 * Names, writes and reads the cache files that hold one remote folder's listing. CacheFileBaseName
 * builds a readable name from server, port, user and directory and shortens it to a byte limit. It
 * then adds a short hash of the exact values, so folders whose readable names agree still get
 * different files. SaveListToCache writes the entry count and then eight lines per entry through
 * QSaveFile. LoadListFromCache checks the file's age and size and reads the same lines back, in
 * the order fileOrder sets.
 */
#include "listing_cache.h"

#include "platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Far below the 255 bytes most file systems allow for a name, with room for the hash and suffix.
constexpr qsizetype kMaxReadableBytes = 150;

// This also refuses any UTF-16 surrogate, so a character outside the Basic Multilingual Plane
// becomes two "~".
bool refusedInFileName(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'*': case u':': case u'?': case u'<': case u'>': case u'|':
        return true;
    default:
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate();
    }
}

// The exact key, each part prefixed by its length so that no two keys run together.
QByteArray exactKey(const QString &server, int port, const QString &user, const QString &directory)
{
    QByteArray key;
    // Example: server "h", port 21, user "u" and directory "/a" give "1:h2:211:u2:/a".
    for (const QString &part : {server, QString::number(port), user, directory})
        key += QByteArray::number(part.size()) + ':' + part.toUtf8();
    return key;
}

// The fields of entry i in the order of the cache file.
QStringList fileOrder(const TMFtpFileInfoList &list, int i)
{
    const MFtpFileInfo e = list.GetInfo(i);
    // This order must match the argument order of AddEntry in LoadListFromCache.
    return {e.name, e.attributes, e.date, e.size, e.linkTarget, e.owner, e.group, e.description};
}

} // namespace

QString ListingCacheFolder()
{
    return platform::cacheFolder() + QStringLiteral("/ftpcache");
}

QString CacheFileBaseName(const QString &server, const QString &user, const QString &directory, bool folders,
                          int port)
{
    QString readable = server + u'[' + QString::number(port) + QStringLiteral("]-");
    const QString lowerUser = user.toLower();
    // The user is left out for "ftp" and "anonymous" in any letter case.
    if (lowerUser != QLatin1String("ftp") && lowerUser != QLatin1String("anonymous"))
        readable += u'(' + user + QStringLiteral(")-");
    readable += directory;
    // Slashes become "-", so the directory "/etc/x" reads "-etc-x".
    for (QChar &c : readable) {
        if (c == u'/' || c == u'\\')
            c = u'-';
        else if (refusedInFileName(c))
            c = u'~';
    }
    // Each pass cuts a third of the excess bytes, and at least one character, because one UTF-16
    // unit is at most three UTF-8 bytes. For example, 180 bytes of ASCII lose 10 characters on the
    // first pass. Surrogates were already replaced, so no cut splits a character.
    while (readable.toUtf8().size() > kMaxReadableBytes)
        readable.chop(qMax<qsizetype>(1, (readable.toUtf8().size() - kMaxReadableBytes) / 3));
    const QByteArray hash =
        QCryptographicHash::hash(exactKey(server, port, user, directory), QCryptographicHash::Sha256).toHex().left(12);
    // The name ends in ".cached" for the folders list and ".cachef" for the files list.
    return readable + u'.' + QString::fromLatin1(hash) + QStringLiteral(".cache") + (folders ? u'd' : u'f');
}

QString CacheFileName(const QString &server, const QString &user, const QString &directory, bool folders, int port)
{
    return ListingCacheFolder() + u'/' + CacheFileBaseName(server, user, directory, folders, port);
}

bool SaveListToCache(const QString &path, const TMFtpFileInfoList &list)
{
    QByteArray text = QByteArray::number(list.Count()) + "\r\n";
    for (int i = 0; i < list.Count(); ++i) {
        for (const QString &field : fileOrder(list, i)) {
            if (field.contains(u'\r') || field.contains(u'\n')) {
                QFile::remove(path); // an older listing of this folder would be wrong now
                return false;
            }
            text += field.toUtf8();
            text += "\r\n";
        }
    }
    // The result of mkpath is not checked; a missing folder shows up as open failing below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // The old file is replaced only when commit succeeds.
    return file.commit();
}

bool LoadListFromCache(const QString &path, TMFtpFileInfoList &list, int expireDays, const QDate &today)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // Example: a file modified on the 1st with expireDays 7 is fresh through the 7th and stale
    // from the 8th.
    if (expireDays > 0 && !(info.lastModified().date().addDays(expireDays) > today))
        return false;
    // The list is cleared before the size checks, so an oversized or unreadable file leaves it
    // empty.
    list.Clear();
    if (info.size() > kMaxCacheFileSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray data = file.read(kMaxCacheFileSize + 1);
    if (data.size() > kMaxCacheFileSize)
        return false;

    qsizetype pos = 0;
    const auto nextLine = [&](QString *line) {
        if (pos >= data.size())
            return false;
        qsizetype end = data.indexOf('\n', pos);
        const qsizetype next = end < 0 ? data.size() : end + 1;
        if (end < 0)
            end = data.size();
        // A line ends at LF, with an optional CR before it; the last line may have no line end.
        if (end > pos && data.at(end - 1) == '\r')
            --end;
        *line = QString::fromUtf8(data.constData() + pos, end - pos);
        pos = next;
        return true;
    };

    QString line;
    bool ok = false;
    // A missing, non-numeric or negative count line fails before anything is added.
    const int count = nextLine(&line) ? line.trimmed().toInt(&ok) : 0;
    if (!ok || count < 0)
        return false;
    QString fields[8];
    for (int k = 0; k < count; ++k) {
        for (QString &field : fields)
            if (!nextLine(&field))
                return false;
        list.AddEntry(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]);
    }
    return true;
}
