#pragma once
// The catalogue's files in the working folder: save (satellites.txt, then satellites.csv), load, and
// the catalogue as start-up builds it. Errors come back as the texts the user sees; empty means done.
#include <QString>

class CatalogueModel;

namespace catalogue {

QString gridPath(const QString &workingFolder); // workingFolder + "/satellites.txt"
QString csvPath(const QString &workingFolder);  // workingFolder + "/satellites.csv"

// Writes satellites.txt and then satellites.csv. Each file is written to a temporary file and
// renamed over the old one, so a failure part-way never leaves a truncated file behind. After a
// failure on satellites.txt the export is not attempted. An empty catalogue writes neither file
// (a grid file without rows cannot be loaded) and gives emptyCatalogueText().
QString saveCatalogue(const CatalogueModel &model, const QString &workingFolder);

// Reads a grid file into the model (captions and widths from the file, rows replaced, the spare row
// left at the end for the caller to remove). On an error the model is unchanged.
QString loadGridFile(CatalogueModel &model, const QString &path);

// "Load satellites": the grid file, less its spare row, in the display set-up's order.
// Gives "File not found. Please save it first." as a note when there is no file (notFound is set).
QString loadCatalogue(CatalogueModel &model, const QString &workingFolder, bool *notFound = nullptr);

// The catalogue as start-up builds it: display set-up, the working folder's satellites.txt when
// present, the last row removed, display set-up again. The model starts with the built-in rows.
// A satellites.txt that cannot be loaded gives its error, and the built-in rows carry on.
QString buildStartupCatalogue(CatalogueModel &model, const QString &workingFolder);

QString fileNotFoundText();
QString corruptFileText(const QString &path);
QString cannotCreateText(const QString &path);
QString emptyCatalogueText();

} // namespace catalogue
