// satellites.txt as the catalogue reads it: any bytes may stand in the user's working folder.
#include "grid_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const catalogue::GridRead g = catalogue::readGrid(bytes);
    if (!g.ok)
        return 0;
    // A grid that was read writes back and reads again to the same shape.
    if (g.rows.isEmpty() || g.columnCount <= 0 || g.widths.size() != g.columnCount)
        std::abort();
    catalogue::Grid grid;
    for (int c = 0; c < g.columnCount; ++c)
        grid.columns.append({g.captions.value(c), qMax(0, g.widths.value(c))});
    grid.rows = g.rows;
    const catalogue::GridRead again = catalogue::readGrid(catalogue::writeGrid(grid));
    if (again.ok && again.rows.size() != g.rows.size() + 1)
        std::abort();
    return 0;
}
