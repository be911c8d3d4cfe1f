#include "ftp_size_text.h"

QString FtpSizeText(const QString &sizeText)
{
    if (sizeText == QLatin1String("0"))
        return QStringLiteral("0KB");
    bool ok = false;
    qint64 bytes = sizeText.toLongLong(&ok);
    if (!ok || bytes < 0)
        bytes = 0;
    const qint64 kb = bytes / 1024;
    // Anything below one kilobyte (a number that rounds to nothing) still shows as "1KB".
    if (kb == 0)
        return QStringLiteral("1KB");
    QString digits = QString::number(kb);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits + QStringLiteral("KB");
}
