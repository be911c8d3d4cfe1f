#include "editor_file.h"

#include <QDir>

namespace editorfile {

QString localPath(const QString &workingFolder, const QString &remoteName, QString *why)
{
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (remoteName.isEmpty() || remoteName == QLatin1String(".") || remoteName == QLatin1String(".."))
        return refuse(QStringLiteral("The remote file name \"%1\" is not a file name.").arg(remoteName));
    if (remoteName.contains(QLatin1Char('/')) || remoteName.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("The remote file name \"%1\" holds a path separator.").arg(remoteName));
    for (const QChar c : remoteName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse(QStringLiteral("The remote file name holds a character that a local file name cannot hold."));
    return QDir(workingFolder).filePath(remoteName);
}

QByteArray fileBytes(const QString &paneText)
{
    if (paneText.isEmpty())
        return {};
    QString text = paneText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text.toLatin1();
}

} // namespace editorfile
