// A listing page as the scrapers read it: any bytes a server sends, read as a satellite page and as an
// index page by every layout (the 2008 line rules, the HTML reading). Every transponder written must
// carry values enigma2 takes, and every satellite link the HTML reading
// takes must stay on the index page's site.
#include "html_rows.h"
#include "layout_2008.h"
#include "page_layout.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl index(QStringLiteral("https://www.lyngsat.com/europe.html"));
    const ListingPage page = ListingPage::fromBytes(bytes, index);
    PageReadings readings;
    const SatellitePageReading reading = readings.readSatellitePage(page);
    SatelliteTitle title;
    PageReadings::applyTitles(reading.titleLines, title, true);
    for (const Transponder &t : reading.rows)
        if (t.isId > 255 || t.plsCode > 262143 || t.t2miPlp > 255 || t.t2miPid > 8191 || t.modulation > 5)
            std::abort();
    // The 2008 line rules keep every link they find, as they always did; the site check is the HTML reading's.
    QStringList linesLinks;
    if (Layout2008().readIndexPage(page, linesLinks))
        return 0;
    for (const QString &link : PageReadings().readIndexPage(page))
        if (!htmlrows::isSatelliteLink(QUrl(link), index))
            std::abort();
    return 0;
}
