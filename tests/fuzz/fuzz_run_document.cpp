// A parse run's core: the title parse with the transponder rules, writing into an existing
// satellites.xml. The input is the existing document, a NUL byte, and the page (read twice, as when
// a satellite is ticked twice). Nothing from the page may reach the document as markup.
#include "page_lines.h"
#include "transponder_scraper.h"

#include <cstdint>
#include <cstdlib>

namespace {
// A line the run wrote: a transponder line, an opening line or "</sat>", each one element whose
// attribute values hold no markup.
bool isWrittenLineSound(const QString &line)
{
    if (line == QLatin1String("</sat>"))
        return true;
    if (!line.startsWith(QLatin1String("<sat name=\"")) && !line.startsWith(QLatin1String("<transponder ")))
        return false;
    return line.count(QLatin1Char('<')) == 1 && line.count(QLatin1Char('>')) == 1 && line.count(QLatin1Char('"')) % 2 == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf('\0');
    const QStringList document = pagelines::split(cut < 0 ? QByteArray() : input.left(cut));
    const QStringList page = pagelines::split(cut < 0 ? input : input.mid(cut + 1));

    TransponderScraper scraper(nullptr);
    TransponderScraper::Options options;
    options.kuBand = size % 2 == 0;
    options.cBand = size % 3 != 0;
    scraper.prepare(document, 2, options);
    const QStringList start = scraper.lines(); // the document, or a fresh frame
    scraper.scanPage(page, 0);
    scraper.scanPage(page, 1);
    const QStringList out = scraper.lines();

    // Every line of the start is still there, in order; every other line is one the run wrote.
    qsizetype next = 0;
    for (const QString &line : out) {
        if (next < start.size() && line == start.at(next)) {
            ++next;
            continue;
        }
        if (!isWrittenLineSound(line))
            std::abort();
    }
    if (next != start.size())
        std::abort();
    return 0;
}
