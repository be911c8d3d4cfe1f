#pragma once
// The built-in catalogue rows that fill the list when no satellites.txt exists: 906 rows, caption
// and 7 sub-items each, picture index -1, kept as a tab-separated resource
// (data/builtin_satellites.tsv, written by data/make_builtin_table.py).
#include "catalogue_model.h"

#include <QVector>

namespace catalogue {

QVector<CatalogueRow> builtinRows();

} // namespace catalogue
