// Opening hostile satellites.xml documents for a parse run, and running a huge page into them.
// Prints, for each document: its size, the time to open it (reset) and to scan the page, and the
// growth of the process's peak memory while doing so (it should stay within a few times the size).
// usage: bench_run_document
#include "transponder_scraper.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

qint64 sizeOf(const QStringList &lines)
{
    qint64 n = 0;
    for (const QString &l : lines)
        n += l.size() + 1;
    return n;
}

QStringList frameWith(const QStringList &middle)
{
    return QStringList{"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "<satellites>"} + middle
           + QStringList{"</satellites>", ""};
}

QStringList page(int rows, QRandomGenerator &rnd)
{
    QStringList p{QStringLiteral("<title>Big Sat at 13.0\u00b0E - LyngSat</title>")};
    for (int r = 0; r < rows; ++r) {
        p << QStringLiteral("<td align=\"center\"><font face=\"Verdana\" size=2><b>%1 V</b><br>").arg(3400 + rnd.bounded(9000))
          << "a" << "b" << "c" << "DVB-S2 8PSK"
          << QStringLiteral("<td colspan=2><font face=\"Verdana\" size=1>%1-3/4").arg(1000 + rnd.bounded(44000));
    }
    return p;
}

void measure(const char *what, const QStringList &document, const QStringList &pageLines)
{
    const long before = peakKb();
    QElapsedTimer t;
    t.start();
    TransponderScraper scraper(nullptr);
    scraper.prepare(document, 1, {});
    const double openMs = t.nsecsElapsed() / 1e6;
    t.restart();
    scraper.scanPage(pageLines, 0);
    const double scanMs = t.nsecsElapsed() / 1e6;
    std::printf("%-44s %6.1f MB text: open %8.1f ms, %5d-row page %8.1f ms, peak memory +%6.1f MB (%d added)\n",
                what, sizeOf(document) / 1e6, openMs, int(pageLines.size() / 6), scanMs, (peakKb() - before) / 1024.0,
                scraper.added());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QRandomGenerator rnd(12);
    const QStringList small = page(200, rnd), big = page(20000, rnd);

    // Long digit runs: comment lines of 20 000-digit runs, 5 MB.
    QStringList digits;
    for (int i = 0; i < 250; ++i) {
        QString run;
        for (int k = 0; k < 2000; ++k)
            run += QString::number(1000000000 + rnd.bounded(999999999));
        digits << QStringLiteral("<!-- ") + run + QStringLiteral(" -->");
    }
    measure("5 MB of long digit runs", frameWith(digits), small);

    // Digit runs made of "x000" blocks: the most number texts per character.
    QStringList blocks;
    for (int i = 0; i < 500; ++i) {
        QString run;
        for (int k = 0; k < 2500; ++k)
            run += QString::number(1 + rnd.bounded(9)) + QStringLiteral("000");
        blocks << run;
    }
    measure("5 MB of 1000-like blocks", frameWith(blocks), small);

    // Quotes and " (" everywhere: the satellite index's worst case.
    QStringList quotes;
    for (int i = 0; i < 20000; ++i)
        quotes << QStringLiteral("\"a (b (c (d (e (f (\"g (h (i (j (k (l (\"m (n (o (p (q (r (").repeated(10);
    measure("quotes and brackets", frameWith(quotes), small);

    // A realistic document, 15 MB: satellites with transponders, and a 20 000-row page.
    QStringList real;
    for (int s = 0; s < 2200; ++s) {
        real << QStringLiteral("<sat name=\"Satellite %1 (%2.0E)\" flags=\"1\" position=\"%2\">").arg(s).arg(s % 180);
        for (int t = 0; t < 60; ++t)
            real << QStringLiteral("<transponder frequency=\"%1000\" symbol_rate=\"%2000\" polarization=\"1\" "
                                   "fec_inner=\"3\" system=\"0\" modulation=\"0\"/>")
                        .arg(3400 + rnd.bounded(9000))
                        .arg(1000 + rnd.bounded(44000));
        real << QStringLiteral("</sat>");
    }
    measure("15 MB of satellites", frameWith(real), big);
    return 0;
}
