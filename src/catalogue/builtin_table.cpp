#include "builtin_table.h"

#include <QFile>

// The resource sits in a static library: the linker keeps it only when it is initialised by name.
static void initCatalogueResource() { Q_INIT_RESOURCE(catalogue); }

namespace catalogue {

QVector<CatalogueRow> builtinRows()
{
    initCatalogueResource();
    QFile file(QStringLiteral(":/catalogue/builtin_satellites.tsv"));
    QVector<CatalogueRow> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    rows.reserve(lines.size());
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QStringList cells = QString::fromLatin1(line).split(QLatin1Char('\t'));
        CatalogueRow row;
        row.caption = cells.takeFirst();
        row.subItems = cells;
        rows.append(row);
    }
    return rows;
}

} // namespace catalogue
