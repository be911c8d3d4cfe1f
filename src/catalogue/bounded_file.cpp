#include "bounded_file.h"

#include <QFile>
#include <QFileInfo>

namespace boundedfile {

QString read(const QString &path, QByteArray *bytes, qint64 maxBytes)
{
    const QFileInfo info(path); // follows symlinks: what counts is what they point to
    if (!info.exists())
        return QStringLiteral("File not found: ") + path;
    // Opening a FIFO would wait for a writer, and a device may never end: neither is read.
    if (!info.isFile())
        return QStringLiteral("Not a regular file: ") + path;
    const QString tooLarge = QStringLiteral("File too large (more than %1 bytes): ").arg(maxBytes) + path;
    if (info.size() > maxBytes)
        return tooLarge;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    // The file may grow between the check and the read: never read past the cap.
    QByteArray data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    if (data.size() > maxBytes)
        return tooLarge;
    *bytes = std::move(data);
    return QString();
}

} // namespace boundedfile
