#pragma once
// satellites.txt (the catalogue's grid file) and satellites.csv (its export), as pure functions over
// plain data: bytes in, bytes out. Files are single-byte text (Latin-1) with CR LF line ends.
#include "catalogue_model.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace catalogue {

// What the grid file holds: the columns (captions, widths) and the rows.
struct Grid {
    QVector<CatalogueColumn> columns;
    QVector<CatalogueRow> rows;
};

// Tag stripping of cell texts: <BR> and <HR> (any case) become CR LF, <z>..</z> and <Z>..</Z> go
// with their content, any other <...> goes; a "<" without a later ">" stays as it is.
QString stripTags(const QString &text);
// CR is stored as TAB and LF as backspace, so a cell stays on its line.
QString encodeLineBreaks(const QString &text);
QString decodeLineBreaks(const QString &text);

QByteArray writeGrid(const Grid &grid);
// Empty when the grid has no column or no row: the export is then not written.
QByteArray writeCsv(const Grid &grid);

struct GridRead {
    bool ok = false;
    int columnCount = 0;
    QVector<int> widths;     // -1: no cw line for that column (the column keeps its width)
    QStringList captions;    // the column captions the file gives (empty when none)
    QVector<CatalogueRow> rows; // row count + 1 rows: the last one is the spare row
};

// Reads a grid file. Not ok when the first line is empty, a count is 0 or not a number, a count
// is beyond what a catalogue can hold, or its cells would take far more memory than the file's size
// (cells spread over far-apart columns of many rows). Lines that do not parse, and cells outside the declared
// columns and rows, are ignored.
GridRead readGrid(const QByteArray &bytes);

// The limits a grid file's size line may declare; beyond them the file counts as corrupt.
constexpr int kMaxGridColumns = 256;
constexpr int kMaxGridRows = 100000;

} // namespace catalogue
