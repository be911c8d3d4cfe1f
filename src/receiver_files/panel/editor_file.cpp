/*
 * Maps remote file names to local files for editing. A name is accepted only as one plain file
 * name before it is joined to a local folder. Scratch paths get one subfolder per server, port,
 * user and remote folder, named as the listing cache names its files. Pane text is turned back
 * into the bytes that are stored.
 */
#include "editor_file.h"

#include "listing_cache.h"
#include "platform.h"

#include <QDir>

namespace editorfile {

QString localPath(const QString &workingFolder, const QString &remoteName, QString *why)
{
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    // Empty names, ".", "..", separators and control characters are refused, so the result always
    // stays directly inside the working folder.
    if (remoteName.isEmpty() || remoteName == QLatin1String(".") || remoteName == QLatin1String(".."))
        return refuse(QStringLiteral("The remote file name \"%1\" is not a file name.").arg(remoteName));
    if (remoteName.contains(QLatin1Char('/')) || remoteName.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("The remote file name \"%1\" holds a path separator.").arg(remoteName));
    for (const QChar c : remoteName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse(QStringLiteral("The remote file name holds a character that a local file name cannot hold."));
    return QDir(workingFolder).filePath(remoteName);
}

QString scratchRoot() { return platform::cacheFolder() + QStringLiteral("/editor"); }

QString scratchPath(const QString &root, const QString &server, quint16 port, const QString &user,
                    const QString &remoteFolder, const QString &remoteName, QString *why)
{
    if (localPath(root, remoteName, why).isEmpty())
        return QString();
    QString folder = CacheFileBaseName(server, user, remoteFolder, false, port);
    // The last characters, as many as ".cachef" has, are cut so the cache name can serve as a
    // folder name.
    folder.chop(QStringLiteral(".cachef").size());
    return QDir(root).filePath(folder + QLatin1Char('/') + remoteName);
}

QString remoteJoin(const QString &remoteFolder, const QString &name)
{
    return remoteFolder.endsWith(QLatin1Char('/')) ? remoteFolder + name : remoteFolder + QLatin1Char('/') + name;
}

QByteArray fileBytes(const QString &paneText)
{
    if (paneText.isEmpty())
        return {};
    QString text = paneText;
    // Line endings become "\n", and a final one is added: "a\r\nb\rc" becomes "a\nb\nc\n".
    // Characters outside Latin-1 do not survive toLatin1().
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text.toLatin1();
}

} // namespace editorfile
