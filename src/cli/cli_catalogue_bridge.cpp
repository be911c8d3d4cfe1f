// A plain grid-file reader and writer for the download commands, standing in until they call the
// catalogue's own file code (which also knows the column widths and the built-in table).
#include "cli_catalogue_bridge.h"

#include "catalogue_model.h"

#include <QFile>
#include <QFileInfo>

namespace cataloguefiles {

namespace {
// An empty caption gets no caption line in satellites.txt but still takes a column in the csv
// header.
const char *const kCaptions[] = {"Name", "E\\W", "Pos", " ", " ", " ", "Transponders", "Transponders", ""};
// Written as the "cw" lines, which the loader skips.
const int kWidths[] = {250, 40, 40, 20, 0, 0, 150, 150, 0};
constexpr int kColumns = 9;

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate empties any previous file, so a failed write can leave a partial file behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Cannot create file ") + path;
    if (f.write(bytes) != bytes.size())
        return QStringLiteral("I/O error: ") + f.errorString();
    return QString();
}
} // namespace

QString loadStartupCatalogue(CatalogueModel &model, const QString &workingFolder)
{
    // The model is cleared first, so on an error return it holds no rows.
    model.clearRows();
    const QString path = workingFolder + QStringLiteral("/satellites.txt");
    if (!QFileInfo::exists(path))
        return QString(); // the built-in table arrives with the catalogue's code
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("I/O error: ") + f.errorString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    const QByteArray size = lines.value(0).trimmed();
    // The first line is "columns,rows"; for example "9,120" gives 9 columns and 120 rows.
    const int columns = size.left(size.indexOf(',')).toInt();
    const int rows = size.mid(size.indexOf(',') + 1).toInt();
    if (size.isEmpty() || columns == 0 || rows == 0)
        return QStringLiteral("File contains no data or corrupt file ") + path;
    // Cell rows are numbered 1 to rows + 1; the extra slot takes the spare row.
    QVector<QString> captions(rows + 1);
    QVector<QStringList> subItems(rows + 1, QStringList(columns, QString()));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith("cw"))
            continue;
        QList<QByteArray> fields = line.split(',');
        if (fields.size() < 4)
            continue;
        const int column = fields.at(0).toInt();
        const int row = fields.at(1).toInt();
        // The text is everything after the third comma, so commas inside it survive: "1,5,-1,Ku,
        // C" gives column 1, row 5 and the text "Ku, C". Only the length of the third field is
        // used.
        QString text = QString::fromLatin1(line.mid(fields.at(0).size() + fields.at(1).size() + fields.at(2).size() + 3));
        text.replace(QLatin1Char('\t'), QLatin1Char('\r')).replace(QLatin1Char('\b'), QLatin1Char('\n'));
        // Tabs and backspaces become CR and LF, and only the text before the first CR is kept.
        text = text.section(QLatin1Char('\r'), 0, 0);
        // Out-of-range cells are dropped without an error.
        if (row < 1 || row > rows + 1 || column < 0 || column >= columns)
            continue;
        // Column 0 is the caption; column c fills sub-item c - 1.
        if (column == 0)
            captions[row - 1] = text;
        else
            subItems[row - 1][column - 1] = text;
    }
    for (int r = 0; r < rows; ++r) // the last of rows + 1 is the spare row, removed
        model.appendRow(captions.at(r), subItems.at(r));
    return QString();
}

QString saveCatalogueFiles(const CatalogueModel &model, const QString &workingFolder)
{
    QByteArray txt = QByteArray::number(kColumns) + ',' + QByteArray::number(model.count()) + "\r\n";
    for (int c = 0; c < kColumns; ++c)
        txt += "cw " + QByteArray::number(c) + ',' + QByteArray::number(kWidths[c]) + "\r\n";
    for (int c = 0; c < kColumns; ++c)
        if (*kCaptions[c])
            txt += QByteArray::number(c) + ",0," + kCaptions[c] + "\r\n";
    for (int r = 0; r < model.count(); ++r)
        for (int c = 0; c < kColumns; ++c) {
            const QString text = c == 0 ? model.caption(r) : model.subItem(r, c - 1);
            if (!text.isEmpty())
                txt += QByteArray::number(c) + ',' + QByteArray::number(r + 1) + (c == 0 ? ",0," : ",-1,")
                       + text.toLatin1() + "\r\n";
        }
    QString error = writeFile(workingFolder + QStringLiteral("/satellites.txt"), txt);
    // With no rows only satellites.txt is written, and no csv.
    if (!error.isEmpty() || model.count() == 0)
        return error;
    QByteArray csv;
    for (int c = 0; c < kColumns; ++c)
        csv += (c ? "," : "") + QByteArray(kCaptions[c]);
    csv += "\r\n";
    for (int r = 0; r < model.count(); ++r) {
        csv += model.caption(r).toLatin1();
        for (const QString &s : model.row(r).subItems)
            csv += ',' + s.toLatin1();
        csv += "\r\n";
    }
    return writeFile(workingFolder + QStringLiteral("/satellites.csv"), csv);
}

} // namespace cataloguefiles
