/*
 * Splits single-byte text into lines and writes lines back as Latin-1 followed by a chosen line
 * end. Both writers first build the whole byte array with joined, then differ in how they replace
 * the file: write truncates it in place, while writeAtomically goes through QSaveFile, so the
 * target is replaced only on commit. Each returns an error text on failure and an empty string on
 * success.
 */
#include "page_lines.h"

#include <QFile>
#include <QSaveFile>

namespace pagelines {

QStringList split(const QByteArray &bytes)
{
    QStringList lines;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << QString::fromLatin1(data + start, i - start);
        // CR followed by LF is one break; the LF is skipped so it adds no empty line, and "a\r\nb"
        // gives ["a","b"].
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines << QString::fromLatin1(data + start, size - start);
    return lines;
}

static QByteArray joined(const QStringList &lines, const QByteArray &lineEnd)
{
    QByteArray bytes;
    qsizetype total = 0;
    for (const QString &l : lines)
        total += l.size() + lineEnd.size();
    bytes.reserve(total);
    for (const QString &l : lines) {
        bytes += l.toLatin1();
        bytes += lineEnd;
    }
    return bytes;
}

QString write(const QString &path, const QStringList &lines, const QByteArray &lineEnd)
{
    const QByteArray bytes = joined(lines, lineEnd);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Cannot create file ") + path + QStringLiteral(": ") + f.errorString();
    // A short write or a failed flush is reported, but the file has already been truncated by
    // then.
    if (f.write(bytes) != bytes.size() || !f.flush())
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    return QString();
}

QString writeAtomically(const QString &path, const QStringList &lines, const QByteArray &lineEnd)
{
    const QByteArray bytes = joined(lines, lineEnd);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create file ") + path + QStringLiteral(": ") + f.errorString();
    if (f.write(bytes) != bytes.size() || !f.commit())
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    return QString();
}

} // namespace pagelines
