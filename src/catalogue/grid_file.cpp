#include "grid_file.h"

#include "catalogue_columns.h"
#include "page_lines.h"

namespace catalogue {

namespace {

const QLatin1String kCrLf("\r\n");

QByteArray bytesOf(const QString &text) { return text.toLatin1(); }

bool readInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

// The part of `line` up to its first comma; the rest (after the comma) stays in `line`.
bool cutField(QString &line, QString *field)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    *field = line.left(comma);
    line.remove(0, comma + 1);
    return true;
}

} // namespace

QString stripTags(const QString &text)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('<')) {
            out += c;
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('>'), i);
        if (close < 0) { // no tag: the rest stays
            out += text.mid(i);
            break;
        }
        const QString tag = text.mid(i, close - i + 1);
        if (tag.compare(QLatin1String("<BR>"), Qt::CaseInsensitive) == 0
            || tag.compare(QLatin1String("<HR>"), Qt::CaseInsensitive) == 0) {
            out += kCrLf;
            i = close + 1;
        } else if (tag == QLatin1String("<z>") || tag == QLatin1String("<Z>")) {
            const QString end = tag == QLatin1String("<z>") ? QStringLiteral("</z>") : QStringLiteral("</Z>");
            const qsizetype endAt = text.indexOf(end, close + 1);
            i = endAt < 0 ? close + 1 : endAt + end.size();
        } else {
            i = close + 1;
        }
    }
    return out;
}

QString encodeLineBreaks(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    s.replace(QLatin1Char('\n'), QLatin1Char('\b'));
    return s;
}

QString decodeLineBreaks(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\t'), QLatin1Char('\r'));
    s.replace(QLatin1Char('\b'), QLatin1Char('\n'));
    return s;
}

QByteArray writeGrid(const Grid &grid)
{
    const int columns = int(grid.columns.size());
    QString out;
    out += QString::number(columns) + QLatin1Char(',') + QString::number(grid.rows.size()) + kCrLf;
    for (int c = 0; c < columns; ++c)
        out += QStringLiteral("cw %1,%2").arg(c).arg(grid.columns[c].width) + kCrLf;
    for (int c = 0; c < columns; ++c) {
        const QString &caption = grid.columns[c].caption;
        if (!caption.isEmpty())
            out += QString::number(c) + QLatin1String(",0,") + encodeLineBreaks(caption) + kCrLf;
    }
    for (int r = 0; r < grid.rows.size(); ++r) {
        const CatalogueRow &row = grid.rows[r];
        for (int c = 0; c < columns; ++c) {
            const QString text = stripTags(c == 0 ? row.caption : row.subItems.value(c - 1));
            if (text.isEmpty())
                continue;
            const int picture = c == 0 ? row.captionPicture : row.subPicture(c - 1);
            out += QStringLiteral("%1,%2,%3,").arg(c).arg(r + 1).arg(picture) + encodeLineBreaks(text) + kCrLf;
        }
    }
    return bytesOf(out);
}

QByteArray writeCsv(const Grid &grid)
{
    const int columns = int(grid.columns.size());
    if (columns == 0 || grid.rows.isEmpty())
        return {};
    QStringList captions;
    for (const CatalogueColumn &c : grid.columns)
        captions << c.caption;
    QString out = captions.join(QLatin1Char(',')) + kCrLf;
    for (const CatalogueRow &row : grid.rows) {
        out += row.caption;
        for (int j = 0; j < columns && j < row.subItems.size(); ++j)
            out += QLatin1Char(',') + row.subItems[j];
        out += kCrLf;
    }
    return bytesOf(out);
}

GridRead readGrid(const QByteArray &bytes)
{
    GridRead g;
    // CR LF, LF or CR end a line; cell texts never hold a raw CR or LF (they are encoded).
    const QStringList lines = pagelines::split(bytes);

    const QString first = lines.value(0);
    if (first.isEmpty())
        return g;
    const qsizetype comma = first.indexOf(QLatin1Char(','));
    int columns = 0, rows = 0;
    if (comma >= 0) {
        readInt(first.left(comma), &columns);
        readInt(first.mid(comma + 1), &rows);
    }
    if (columns <= 0 || rows <= 0 || columns > kMaxGridColumns || rows > kMaxGridRows)
        return g;

    g.ok = true;
    g.columnCount = columns;
    g.widths = QVector<int>(columns, -1);
    g.captions = QStringList(QList<QString>(columns));
    // A row holds one sub-item per declared column, as the catalogue's own files always have it. Every
    // row starts as a copy of one shared list of blanks and gets a list of its own only when a cell is
    // filled; for a file declaring more columns than the catalogue has, a row holds its sub-items only
    // up to its last filled cell. Memory follows the cells present, never rows x declared columns.
    const bool padded = columns <= kColumnCount;
    CatalogueRow blank;
    if (padded)
        blank.subItems = QStringList(QList<QString>(columns));
    g.rows = QVector<CatalogueRow>(rows + 1, blank);
    // Sub-item slots given to rows beyond the catalogue's own columns, against a budget that follows the
    // file's size: lines that name far-apart columns cannot make the rows take more than a few times the
    // file (a slot is a few dozen bytes; a cell line at least nine).
    const qint64 slotBudget = qint64(bytes.size()) / 4 + 1024;
    qint64 slotCount = 0;

    for (qsizetype n = 1; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.startsWith(QLatin1String("cw"))) {
            const qsizetype c = line.indexOf(QLatin1Char(','));
            int column = -1, width = 0;
            if (c < 0 || !readInt(line.mid(3, c - 3), &column) || !readInt(line.mid(c + 1), &width))
                continue;
            if (column >= 0 && column < columns && width >= 0)
                g.widths[column] = width;
            continue;
        }
        // Column and row; a cell line then carries its picture index, a caption line (row 0) does not.
        QString columnText, rowText, pictureText;
        int column = 0, row = 0, picture = -1;
        if (!cutField(line, &columnText) || !cutField(line, &rowText) || !readInt(columnText, &column)
            || !readInt(rowText, &row))
            continue;
        if (row != 0 && (!cutField(line, &pictureText) || !readInt(pictureText, &picture)))
            continue;
        if (column < 0 || column >= columns || row < 0 || row > rows)
            continue; // outside the declared grid
        QString cell = decodeLineBreaks(line);
        const qsizetype cr = cell.indexOf(QLatin1Char('\r'));
        if (cr >= 0)
            cell.truncate(cr);
        if (row == 0) {
            g.captions[column] = cell;
            continue;
        }
        CatalogueRow &target = g.rows[row - 1];
        if (column == 0) {
            target.caption = cell;
            target.captionPicture = picture;
        } else {
            const qsizetype before = target.subItems.size();
            while (target.subItems.size() < column)
                target.subItems.append(QString());
            target.subItems[column - 1] = cell;
            slotCount += target.subItems.size() - before; // rows of a file of up to nine columns never grow
            if (slotCount > slotBudget)
                return GridRead(); // not a catalogue's file
            while (target.subPictures.size() < column)
                target.subPictures.append(-1);
            target.subPictures[column - 1] = picture;
        }
    }
    return g;
}

} // namespace catalogue
