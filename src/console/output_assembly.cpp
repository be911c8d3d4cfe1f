/*
 * Splits a received chunk at its CRs and folds the pieces into a list of lines. segments makes the
 * cuts, lineText turns each piece's bytes into Latin-1 characters, and append joins the first
 * piece to the open last line, starts a new line for each further piece, then drops the oldest
 * lines beyond maxLines.
 */
#include "output_assembly.h"

namespace output {

QList<QByteArray> segments(QByteArrayView chunk)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    const qsizetype length = chunk.size();
    for (;;) {
        qsizetype cr = chunk.indexOf('\r', start);
        if (cr < 0)
            cr = length;
        out.append(chunk.sliced(start, cr - start).toByteArray());
        if (cr >= length)
            break;
        start = cr + 1;
        if (start < length && chunk[start] == '\n')
            ++start;
        if (start >= length) { // the chunk ended with the line end: the new line starts empty
            out.append(QByteArray());
            break;
        }
    }
    return out;
}

QString lineText(QByteArrayView bytes) { return QString::fromLatin1(bytes); }

int append(QStringList &lines, QByteArrayView chunk, qsizetype maxLines)
{
    if (lines.isEmpty())
        lines.append(QString());
    const QList<QByteArray> parts = segments(chunk);
    lines.last() += lineText(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i)
        lines.append(lineText(parts[i]));
    if (maxLines > 0 && lines.size() > maxLines)
        lines.remove(0, lines.size() - maxLines);
    // For "a\rb\r", segments gives "a", "b" and "", so append completes two lines and leaves an
    // empty open line.
    return int(parts.size() - 1);
}

} // namespace output
