// A parse run over 905 ticked rows against a loopback HTTP server serving realistic satellite pages
// (about 60 transponders each). Prints the time spent outside the network after 100, 300 and 900 pages
// (it should grow about linearly) and the whole run's pages per second. Then it fetches the same pages
// once more with the page fetch alone and with curl (HTTP/1.0, one page after the other, one process for
// all of them) and prints both rates side by side and "fetch/curl ratio: X" (the fetch's pages per second
// over curl's; 1 means as fast as curl).
// usage: bench_scraper_run   (SARVENTO_TEST_PEERS_DIR names tests/peers when run from elsewhere)
#include "page_fetch.h"
#include "polite_fetch.h"
#include "test_peers.h"
#include "transponder_scraper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

static QByteArray page(int n, QRandomGenerator &rnd)
{
    QByteArray p = "<html>\r\n<head>\r\n<title>Satellite " + QByteArray::number(n) + " at "
                   + QByteArray::number(n % 180) + "." + QByteArray::number(n % 10) + "\xb0" + (n % 2 ? "E" : "W")
                   + " - LyngSat</title>\r\n</head>\r\n<body>\r\n<table>\r\n";
    for (int t = 0; t < 60; ++t) {
        const int freq = rnd.bounded(2) ? 10700 + rnd.bounded(2050) : 3400 + rnd.bounded(800);
        p += "<tr><td align=\"center\"><font face=\"Verdana\" size=2><b>" + QByteArray::number(freq)
             + (rnd.bounded(2) ? " V" : " H") + "</b><br></font></td>\r\n";
        p += "<td><font face=\"Verdana\" size=1>Beam and footprint</font></td>\r\n";
        p += "<td><font face=\"Verdana\" size=1>Provider name and channel list of this transponder</font></td>\r\n";
        p += "<td><font face=\"Verdana\" size=1>Video and audio PIDs, encryption</font></td>\r\n";
        p += QByteArray("<td><font face=\"Verdana\" size=1>") + (rnd.bounded(2) ? "DVB-S2<br>8PSK" : "DVB-S<br>QPSK")
             + "</font></td>\r\n";
        static const char *const rates[] = {"27500-3/4", "22000-5/6", "30000-2/3", "29900-9/10", "6666-7/8"};
        p += QByteArray("<td colspan=2><font face=\"Verdana\" size=1>") + rates[rnd.bounded(5)] + "</font></td></tr>\r\n";
    }
    return p + "</table>\r\n</body>\r\n</html>\r\n";
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRows = 905;
    QTemporaryDir site, work;
    QRandomGenerator rnd(905);
    for (int n = 0; n < kRows; ++n) {
        QFile f(site.filePath(QStringLiteral("sat%1.html").arg(n)));
        if (!f.open(QIODevice::WriteOnly) || f.write(page(n, rnd)) < 0)
            return 1;
    }
    peers::HttpPeer http;
    QString why;
    if (!http.start(site.path(), &why)) {
        std::fprintf(stderr, "cannot start the HTTP server: %s\n", qPrintable(why));
        return 1;
    }

    PageFetch fetch;
    QElapsedTimer whole, outside;
    qint64 outsideNs = 0;
    // Connected before the scraper's own slot: the clock starts when a page has arrived and stops when the
    // scraper has scanned it (its progress signal), just before it asks for the next page.
    QObject::connect(&fetch, &PageFetch::finished, [&] { outside.start(); });
    PoliteFetch polite(&fetch);
    polite.setInterval(0); // loopback: no pacing
    TransponderScraper scraper(&polite);
    QObject::connect(&scraper, &TransponderScraper::progress, [&](int done, int) {
        if (done == 0)
            return;
        outsideNs += outside.nsecsElapsed();
        if (done == 100 || done == 300 || done == 900)
            std::printf("%4d satellites: %8.1f ms outside the network, %7d lines in the document\n", done,
                        outsideNs / 1e6, int(scraper.lines().size()));
    });
    QVector<TransponderScraper::Row> rows;
    for (int n = 0; n < kRows; ++n)
        rows.append({n, http.url(QStringLiteral("/sat%1.html").arg(n))});
    TransponderScraper::Options options;
    options.workingFolder = work.path();
    QEventLoop loop;
    QString error;
    QObject::connect(&scraper, &TransponderScraper::finished, [&](const QString &e) {
        error = e;
        loop.quit();
    });
    whole.start();
    scraper.start({}, rows, kRows, options);
    loop.exec();
    const double seconds = whole.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("whole run: %d pages in %.2f s, %.1f pages/s; %d transponders added\n", kRows, seconds,
                kRows / seconds, scraper.added());

    // The fetch alone against curl on the same pages.
    qint64 fetchedBytes = 0;
    int nextPage = 0;
    QString fetchError;
    QEventLoop fetchLoop;
    QObject::disconnect(&fetch, nullptr, nullptr, nullptr); // the scraper is done with it
    QObject::connect(&fetch, &PageFetch::failed, [&](const QString &e) {
        fetchError = e;
        fetchLoop.quit();
    });
    QObject::connect(&fetch, &PageFetch::finished, [&](const QByteArray &body) {
        fetchedBytes += body.size();
        if (++nextPage == kRows)
            return fetchLoop.quit();
        QMetaObject::invokeMethod(&fetch, [&] { fetch.get(rows.at(nextPage).url); }, Qt::QueuedConnection);
    });
    whole.restart();
    fetch.get(rows.at(0).url);
    fetchLoop.exec();
    const double fetchSeconds = whole.nsecsElapsed() / 1e9;
    if (!fetchError.isEmpty()) {
        std::fprintf(stderr, "fetch failed: %s\n", qPrintable(fetchError));
        return 1;
    }

    QFile config(work.filePath(QStringLiteral("curl.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    for (const TransponderScraper::Row &r : rows)
        config.write("url = \"" + r.url.toLatin1() + "\"\noutput = \"/dev/null\"\n");
    config.close();
    QProcess curl;
    whole.restart();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--http1.0"), QStringLiteral("--silent"), QStringLiteral("--fail"),
                                        QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-K"),
                                        config.fileName()});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", qPrintable(curl.errorString()));
        return 1;
    }
    const double curlSeconds = whole.nsecsElapsed() / 1e9;
    std::printf("page fetch: %d pages (%lld bytes) in %.2f s, %.1f pages/s\n", kRows, fetchedBytes, fetchSeconds,
                kRows / fetchSeconds);
    std::printf("curl:       %d pages in %.2f s, %.1f pages/s\n", kRows, curlSeconds, kRows / curlSeconds);
    std::printf("fetch/curl ratio: %.2f\n", curlSeconds / fetchSeconds);
    return 0;
}
