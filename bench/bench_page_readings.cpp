// One satellite page of 1 MB read the two ways: a page of today's layout through the HTML reading, and a
// page of the 2008 layout of the same size through the line rules. Prints the time per page of each and
// their ratio (the aim: the HTML reading within 3 times the line rules).
// usage: bench_page_readings [size in KB, default 1024]
#include "page_layout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace {

// Today's layout: a transponder row, then channel rows under it (rowspan), as real pages have them.
QByteArray htmlPage(qsizetype size, QRandomGenerator &rnd)
{
    QByteArray p = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>Hotbird 13F &amp; 13G at 13.0\xc2\xb0"
                   "E - LyngSat</title></head>\n<body><div class=\"page\"><table class=\"chart\">\n";
    int tp = 0;
    while (p.size() < size) {
        const int freq = 10700 + rnd.bounded(2050);
        const int channels = 4 + rnd.bounded(12);
        p += "<tr><td class=\"frq\" rowspan=" + QByteArray::number(channels + 1) + "><b><a href=\"/muxes/Hotbird-13F_"
             + QByteArray::number(freq) + ".html\">" + QByteArray::number(freq) + "&nbsp;" + (rnd.bounded(2) ? "V" : "H")
             + "</a></b><br>tp " + QByteArray::number(++tp) + "<br>Europe<br>EIRP 53</td>\n<td class=\"sys\" rowspan="
             + QByteArray::number(channels + 1) + ">" + (rnd.bounded(2) ? "DVB-S2<br>8PSK" : "DVB-S")
             + "<br>27500 3/4</td><td colspan=5>Provider</td></tr>\n";
        for (int c = 0; c < channels; ++c)
            p += "<tr><td><img src=\"/logo/" + QByteArray::number(c) + ".png\" width=20></td><td><a href=\"/tvchannels/it/"
                 "Channel-" + QByteArray::number(c) + ".html\">Channel name " + QByteArray::number(c)
                 + "</a></td><td><font size=1>SID " + QByteArray::number(1000 + c) + "<br>V " + QByteArray::number(160 + c)
                 + "<br>A 80 it</font></td><td>Conax<br>Nagravision</td><td>231201</td></tr>\n";
    }
    return p + "</table></div></body></html>\n";
}

// The 2008 layout: each transponder row on six lines, channel lines between them.
QByteArray linesPage(qsizetype size, QRandomGenerator &rnd)
{
    QByteArray p = "<html>\r\n<head>\r\n<title>Hot Bird 6/8/9 at 13.0\xb0" "E - LyngSat</title>\r\n</head>\r\n<body>\r\n<table>\r\n";
    while (p.size() < size) {
        const int freq = 10700 + rnd.bounded(2050);
        p += "<tr><td align=\"center\"><font face=\"Verdana\" size=2><b>" + QByteArray::number(freq)
             + (rnd.bounded(2) ? " V" : " H") + "</b><br></font></td>\r\n";
        p += "<td><font face=\"Verdana\" size=1>Beam</font></td>\r\n<td><font face=\"Verdana\" size=1>Provider</font></td>\r\n";
        p += "<td><font face=\"Verdana\" size=1>Channel</font></td>\r\n";
        p += QByteArray("<td><font face=\"Verdana\" size=1>") + (rnd.bounded(2) ? "DVB-S2<br>8PSK" : "DVB-S<br>QPSK")
             + "</font></td>\r\n<td colspan=2><font face=\"Verdana\" size=1>27500-3/4</font></td></tr>\r\n";
        const int channels = 4 + rnd.bounded(12);
        for (int c = 0; c < channels; ++c)
            p += "<tr><td><img src=\"/logo/" + QByteArray::number(c) + ".gif\" width=20></td><td><font face=\"Verdana\" "
                 "size=2><a href=\"http://www.lyngsat.com/tvchannels/it/Channel-" + QByteArray::number(c)
                 + ".html\">Channel name " + QByteArray::number(c) + "</a></font></td><td>SID "
                 + QByteArray::number(1000 + c) + "</td><td>Conax</td></tr>\r\n";
    }
    return p + "</table>\r\n</body>\r\n</html>\r\n";
}

// The best of several readings of the page, in milliseconds; the page's transponder count.
double timeReading(const QByteArray &bytes, int *transponders)
{
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        const ListingPage page = ListingPage::fromBytes(bytes);
        SatelliteTitle title;
        const SatellitePageReading reading = PageReadings().readSatellitePage(page);
        PageReadings::applyTitles(reading.titleLines, title, true);
        best = std::min(best, t.nsecsElapsed() / 1e6);
        *transponders = int(reading.rows.size());
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qsizetype size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024;
    QRandomGenerator rnd(2021);
    const QByteArray html = htmlPage(size, rnd);
    const QByteArray lines = linesPage(size, rnd);
    int htmlRows = 0, lineRows = 0;
    const double htmlMs = timeReading(html, &htmlRows);
    const double linesMs = timeReading(lines, &lineRows);
    std::printf("HTML reading: %8.2f ms per page of %lld bytes (%d transponders)\n", htmlMs, qlonglong(html.size()), htmlRows);
    std::printf("line rules:   %8.2f ms per page of %lld bytes (%d transponders)\n", linesMs, qlonglong(lines.size()), lineRows);
    std::printf("ratio:        %8.2f (aim: at most 3)\n", htmlMs / linesMs);
    return 0;
}
