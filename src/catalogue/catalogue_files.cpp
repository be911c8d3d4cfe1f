/*
 * Moves the catalogue between a CatalogueModel and the working folder's satellites.txt grid file
 * and its satellites.csv export, turning every failure into the text the user sees and success
 * into an empty text. Saving turns the model into a Grid and writes each file whole through
 * QSaveFile. Loading reads the file under the bounded-file size cap and parses it with readGrid,
 * and only a good parse touches the model. Both load entry points then drop the last row and run
 * the model's display set-up.
 */
#include "catalogue_files.h"

#include "bounded_file.h"
#include "builtin_table.h"
#include "catalogue_model.h"
#include "grid_file.h"

#include <QFile>
#include <QSaveFile>

namespace catalogue {

QString gridPath(const QString &workingFolder) { return workingFolder + QStringLiteral("/satellites.txt"); }
QString csvPath(const QString &workingFolder) { return workingFolder + QStringLiteral("/satellites.csv"); }

QString fileNotFoundText() { return QStringLiteral("File not found. Please save it first."); }
QString corruptFileText(const QString &path) { return QStringLiteral("File contains no data or corrupt file ") + path; }
QString cannotCreateText(const QString &path) { return QStringLiteral("Cannot create file ") + path; }

namespace {

QString writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotCreateText(path);
    // A short write or a failed commit gives the device's error text with the path, or the create
    // error when Qt gives no text; without a commit the old file is not replaced.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString().isEmpty() ? cannotCreateText(path) : file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    return QString();
}

// The grid is the model's column list and its rows in their current order.
Grid gridOf(const CatalogueModel &model) { return {model.columns(), model.rows()}; }

} // namespace

QString emptyCatalogueText()
{
    return QStringLiteral("The satellite list is empty, so satellites.txt was not written: a file without "
                          "satellites cannot be loaded again. The file keeps the list it held.");
}

QString saveCatalogue(const CatalogueModel &model, const QString &workingFolder)
{
    // The program never writes a satellites.txt that it cannot read back.
    if (model.count() == 0)
        return emptyCatalogueText();
    const Grid grid = gridOf(model);
    if (QString error = writeWhole(gridPath(workingFolder), writeGrid(grid)); !error.isEmpty())
        return error;
    const QByteArray csv = writeCsv(grid);
    if (csv.isEmpty())
        return QString(); // nothing to export: an existing export stays as it was
    return writeWhole(csvPath(workingFolder), csv);
}

QString loadGridFile(CatalogueModel &model, const QString &path)
{
    QByteArray bytes;
    if (const QString error = boundedfile::read(path, &bytes); !error.isEmpty())
        return error;
    const GridRead read = readGrid(bytes);
    if (!read.ok)
        return corruptFileText(path);

    // Columns are only ever added: when the file has fewer columns than the model, the extra ones
    // keep their caption and width.
    model.ensureColumns(read.columnCount);
    for (int c = 0; c < read.columnCount; ++c) {
        model.setColumnCaption(c, read.captions.value(c));
        // A width below zero in the file leaves that column's current width in place.
        if (read.widths.value(c) >= 0)
            model.setColumnWidth(c, read.widths[c]);
    }
    model.replaceRows(read.rows);
    return QString();
}

QString loadCatalogue(CatalogueModel &model, const QString &workingFolder, bool *notFound)
{
    const QString path = gridPath(workingFolder);
    if (notFound)
        *notFound = false;
    // A missing file leaves the model as it was and sets *notFound.
    if (!QFile::exists(path)) {
        if (notFound)
            *notFound = true;
        return fileNotFoundText();
    }
    // A failed load returns before the spare row is removed, so the model keeps its previous rows
    // untouched.
    if (QString error = loadGridFile(model, path); !error.isEmpty())
        return error;
    model.removeLastRow(); // the spare row
    model.displaySetup();
    return QString();
}

QString buildStartupCatalogue(CatalogueModel &model, const QString &workingFolder)
{
    model.displaySetup();
    QString error;
    const QString path = gridPath(workingFolder);
    // A load error is kept and returned, but the steps below still run, now on the built-in rows
    // the model already held.
    if (QFile::exists(path))
        error = loadGridFile(model, path);
    // After a load this is the spare row; with the built-in rows, the last one in display order.
    model.removeLastRow();
    model.displaySetup();
    return error;
}

} // namespace catalogue
