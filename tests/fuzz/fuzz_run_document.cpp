// A parse run's core: the title parse with the transponder rules, writing into an existing
// satellites.xml. The input is the existing document, a NUL byte, and the page (read twice, as when
// a satellite is ticked twice). Nothing from the page may reach the document as markup.
#include "page_lines.h"
#include "transponder_scraper.h"

#include <QHash>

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

    // Every line of the start is still there, but for the transponder lines of an element the run refreshed
    // and the opening and closing lines of elements joined into one at their position (the lines of a
    // later element at a position move into the first); every other line is one the run wrote.
    QHash<QString, int> left;
    for (const QString &line : out)
        ++left[line];
    auto mayGo = [](const QString &line) {
        return line.contains(QLatin1String("<transponder")) || line.contains(QLatin1String("<sat"))
               || line.contains(QLatin1String("</sat"));
    };
    QHash<QString, int> fromStart;
    for (const QString &line : start) {
        ++fromStart[line];
        if (!mayGo(line) && --left[line] < 0)
            std::abort();
    }
    for (const QString &line : out)
        if (!fromStart.contains(line) && !isWrittenLineSound(line)
            && !QStringView(line).trimmed().startsWith(QLatin1String("<sat")) // a refreshed element's opening
            && QStringView(line).trimmed() != QLatin1String("</sat>"))
            std::abort();
    return 0;
}
