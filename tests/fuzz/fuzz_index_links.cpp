// An index page of the listing site: its satellite links, and the title read of a satellite page.
#include "index_scraper.h"
#include "page_lines.h"
#include "title_parse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    SatelliteTitle title;
    for (const QString &line : pagelines::split(bytes)) {
        if (const std::optional<QString> link = indexpage::linkOf(line)) {
            // A link is a piece of its line after the marker, never text from outside it.
            if (!line.contains(*link) || link->contains(QLatin1String("\">")))
                std::abort();
        }
        if (title::isTitleLine(line)) {
            title::parse(line, title);
            title::updatePosition(title);
            if (title.direction.size() > 1)
                std::abort();
        }
    }
    return 0;
}
