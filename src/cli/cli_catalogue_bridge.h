#pragma once
// The catalogue files as sarvento-cli's download commands need them. The grid file (satellites.txt), the
// csv export and the built-in table belong to the catalogue's own code; these two functions are the seam.
#include <QString>

class CatalogueModel;

namespace cataloguefiles {

// Fills the model with the start-up catalogue: the working folder's satellites.txt when present (less
// its spare last row), else the built-in table less its last row. Returns an error text or empty.
QString loadStartupCatalogue(CatalogueModel &model, const QString &workingFolder);
// Writes satellites.txt and satellites.csv into the working folder. Returns an error text or empty.
QString saveCatalogueFiles(const CatalogueModel &model, const QString &workingFolder);

} // namespace cataloguefiles
