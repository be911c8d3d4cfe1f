// The scrapers' exact rules as tables of examples, and the indexed run checked line for line against a
// plain re-telling of the scan over a flat list of lines.
#include "index_scraper.h"
#include "page_lines.h"
#include "title_parse.h"
#include "transponder_row.h"
#include "transponder_scraper.h"
#include "xml_document.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "file_size_limit.h"

namespace {

const QString kDeg = QString(QChar(0xB0));

// The scan as a plain list of lines would do it: every search goes over the whole list.
struct FlatRun {
    QStringList pane;
    SatelliteTitle title;
    transponder::CarriedTexts carried;
    bool ku = true, c = true;
    bool titleRead = false;
    int added = 0;
    int withoutSatellite = 0;

    static qsizetype lastContaining(const QStringList &l, const QString &t, qsizetype from = 0)
    {
        qsizetype found = -1;
        for (qsizetype i = from; i < l.size(); ++i)
            if (l[i].contains(t))
                found = i;
        return found;
    }

    void page(const QStringList &lines)
    {
        bool titled = false, hasRow = false;
        for (const QString &line : lines) {
            hasRow = hasRow || line.contains(transponder::rowMarker());
            if (!line.contains(QLatin1String("<title>")))
                continue;
            SatelliteTitle read = title;
            title::parse(line, read);
            if (!title::isWellFormed(read))
                continue;
            title::updatePosition(read);
            title = read;
            titleRead = titled = true;
        }
        if (!titleRead || (!titled && !hasRow)) {
            // The page's rows are still read (the page's reading comes before the satellite check), so
            // texts carried from row to row go on from them.
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].contains(transponder::rowMarker()))
                    transponder::read(lines, i, carried);
            ++withoutSatellite;
            return;
        }
        const QString search = satellite::searchText(title.name);
        qsizetype ins = -1;
        for (qsizetype i = 0; i < pane.size(); ++i)
            if (xmldoc::isSatellitesLine(pane[i]))
                ins = i;
        ++ins;
        const qsizetype existing = lastContaining(pane, search);
        if (existing >= 0) {
            ins = existing + 1;
        } else {
            pane.insert(ins, satellite::openingLine(title));
            pane.insert(ins + 1, satellite::closingLine());
            ins = ins + 1;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(transponder::rowMarker()))
                continue;
            const Transponder t = transponder::read(lines, i, carried);
            bool take = transponder::takenByBand(t.frequency, ku, c);
            const qsizetype f = lastContaining(pane, search);
            qsizetype l = -1;
            for (qsizetype j = f; j < pane.size(); ++j)
                if (pane[j].contains(QLatin1String("</sat>")))
                    l = j;
            if (l < 0)
                l = pane.size() - 1;
            const QString fs = QString::number(t.frequency), ss = QString::number(t.symbolRate);
            for (qsizetype j = f; take && j <= l; ++j)
                if (pane[j].contains(fs) && pane[j].contains(ss))
                    take = false;
            if (take) {
                ++added;
                pane.insert(ins, transponder::line(t));
            }
        }
    }
};

QStringList row(const QString &freq, const QString &pol, const QString &system, const QString &rateCell)
{
    return {QStringLiteral("<tr><td align=\"center\"><font face=\"Verdana\" size=2><b>%1 %2</b><br></font></td>").arg(freq, pol),
            QStringLiteral("<td>a</td>"), QStringLiteral("<td>b</td>"), QStringLiteral("<td>c</td>"),
            QStringLiteral("<td><font face=\"Verdana\" size=1>%1</font></td>").arg(system),
            rateCell.isNull() ? QStringLiteral("<td>none</td>")
                              : QStringLiteral("<td colspan=2><font face=\"Verdana\" size=1>%1</font></td>").arg(rateCell)};
}

QStringList pageOf(const QString &titleText, const QList<QStringList> &rows)
{
    QStringList p{QStringLiteral("<html>")};
    if (!titleText.isNull())
        p << QStringLiteral("<title>") + titleText + QStringLiteral(" - LyngSat</title>");
    for (const QStringList &r : rows)
        p << r;
    p << QStringLiteral("</html>");
    return p;
}

QStringList fixture(const QString &name)
{
    QFile f(QStringLiteral(SCRAPER_FIXTURES "/") + name);
    return f.open(QIODevice::ReadOnly) ? pagelines::split(f.readAll()) : QStringList();
}

} // namespace

class TstScraperRules : public QObject
{
    Q_OBJECT
private slots:
    void titleParse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected"); // name, degrees, tenths, direction, position
        QTest::newRow("east") << "<title>Hot Bird 6/8/9 at 13.0" + kDeg + "E - LyngSat</title>"
                              << QStringList{"Hot Bird 6/8/9", "13", "0", "E", "130"};
        QTest::newRow("west") << "<title>Hispasat at 30.0" + kDeg + "W - LyngSat</title>"
                              << QStringList{"Hispasat", "30", "0", "W", "-300"};
        QTest::newRow("0.x west, &") << "<title>Thor 5 & 6 at 0.8" + kDeg + "W - LyngSat</title>"
                                     << QStringList{"Thor 5 / 6", "0", "8", "W", "-8"};
        QTest::newRow("0.x east") << "<title>Astra at 0.5" + kDeg + "E</title>" << QStringList{"Astra", "0", "5", "E", "5"};
        QTest::newRow("180 east") << "<title>Express at 180.0" + kDeg + "E</title>"
                                  << QStringList{"Express", "180", "0", "E", "1800"};
        QTest::newRow("5.0 east") << "<title>Eutelsat at 5.0" + kDeg + "E</title>" << QStringList{"Eutelsat", "5", "0", "E", "50"};
        QTest::newRow("< > and quote") << "<title>A <b> \"c\" at 1.0" + kDeg + "E</title>"
                                       << QStringList{"A -b- \"c\"", "1", "0", "E", "10"};
        QTest::newRow("no ' at '") << "<title>Nothing here 1.0" + kDeg + "E</title>" << QStringList{"", "", "0", "E", "0"};
        QTest::newRow("no dot") << "<title>Sat at 13" + kDeg + "E</title>" << QStringList{"Sat", "", "", "E", ""};
        QTest::newRow("no degree sign") << "<title>Sat at 13.0E</title>" << QStringList{"Sat", "13", "", "", "keep"};
        QTest::newRow("ends at degree sign") << "<title>Sat at 13.0" + kDeg << QStringList{"Sat", "13", "0", "", "keep"};
        QTest::newRow("title not at line start") << "  <title>Sat at 1.0" + kDeg + "W" << QStringList{"e-Sat", "1", "0", "W", "-10"};
    }

    void titleParse()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        SatelliteTitle t;
        t.position = QStringLiteral("keep");
        title::parse(line, t);
        title::updatePosition(t);
        QCOMPARE((QStringList{t.name, t.degrees, t.tenths, t.direction, t.position}), expected);
    }

    void transponderRow_data()
    {
        QTest::addColumn<QStringList>("page");
        QTest::addColumn<QString>("expected");
        const QString start = QStringLiteral("<transponder frequency=\"");
        QTest::newRow("DVB-S V 3/4") << row("10719", "V", "DVB-S<br>QPSK", "27500-3/4")
                                     << "10719000|27500000|1|3|0|0";
        QTest::newRow("DVB-S2 8PSK H 2/3") << row("10723", "H", "DVB-S2<br>8PSK", "29900-2/3") << "10723000|29900000|0|2|1|2";
        QTest::newRow("DVB-S2 QPSK L 1/2") << row("10758", "L", "DVB-S2<br>QPSK", "30000-1/2") << "10758000|30000000|0|1|1|0";
        QTest::newRow("R 5/6") << row("11034", "R", "DVB-S", "27500-5/6") << "11034000|27500000|1|4|0|0";
        QTest::newRow("7/8") << row("1", "V", "", "1-7/8") << "1000|1000|1|5|0|0";
        QTest::newRow("8/9") << row("1", "V", "", "1-8/9") << "1000|1000|1|6|0|0";
        QTest::newRow("3/5") << row("1", "V", "", "1-3/5") << "1000|1000|1|7|0|0";
        QTest::newRow("4/5") << row("1", "V", "", "1-4/5") << "1000|1000|1|8|0|0";
        QTest::newRow("9/10") << row("1", "V", "", "1-9/10") << "1000|1000|1|9|0|0";
        QTest::newRow("unknown letter and rate") << row("1", "X", "", "1-5/7") << "1000|1000|0|0|0|0";
        QTest::newRow("not numbers") << row("12.5", "V", "", "abc-1/2") << "0|0|1|1|0|0";
        QTest::newRow("no </b><br>")
            << QStringList{QStringLiteral("align=\"center\"><font face=\"Verdana\" size=2><b>10719 V</b>")} << "0|0|0|0|0|0";
        QTest::newRow("marker on the last line")
            << QStringList{row("10719", "V", "", QString()).first()} << "10719000|0|1|0|0|0";
    }

    void transponderRow()
    {
        QFETCH(QStringList, page);
        QFETCH(QString, expected);
        transponder::CarriedTexts carried;
        const Transponder t = transponder::read(page, 0, carried);
        const QString got = QStringList{QString::number(t.frequency), QString::number(t.symbolRate),
                                        QString::number(t.polarisation), QString::number(t.fec),
                                        QString::number(t.system), QString::number(t.modulation)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    void carriedRateAndLineSyntax()
    {
        transponder::CarriedTexts carried;
        transponder::read(row("11137", "H", "", "27500-9/10"), 0, carried);
        const Transponder t = transponder::read(row("11158", "V", "", QString()), 0, carried);
        QCOMPARE(transponder::line(t), QStringLiteral("<transponder frequency=\"11158000\" symbol_rate=\"27500000\" "
                                                      "polarization=\"1\" fec_inner=\"9\" system=\"0\" modulation=\"0\"/>"));
        SatelliteTitle s{QStringLiteral("Hot Bird \"x\""), QStringLiteral("13"), QStringLiteral("0"), QStringLiteral("E"),
                         QStringLiteral("130")};
        QCOMPARE(satellite::openingLine(s),
                 QStringLiteral("<sat name=\"Hot Bird &quot;x&quot; (13.0E)\" flags=\"1\" position=\"130\">"));
        QVERIFY(satellite::openingLine(s).contains(satellite::searchText(s.name)));
    }

    // What a page's title may put into satellites.xml: a well-formed title gives an escaped element, anything
    // else (markup where the numbers stand, an error page's title, no title at all) gives none.
    void titleMakesAnElementOnlyWhenWellFormed_data()
    {
        QTest::addColumn<QString>("titleLine");
        QTest::addColumn<QString>("opening"); // empty: no element, the page is reported
        QTest::newRow("east") << "<title>Hot Bird at 13.0" + kDeg + "E - LyngSat</title>"
                              << "<sat name=\"Hot Bird (13.0E)\" flags=\"1\" position=\"130\">";
        QTest::newRow("quote in the name") << "<title>A \"q\" at 1.0" + kDeg + "W - LyngSat</title>"
                                           << "<sat name=\"A &quot;q&quot; (1.0W)\" flags=\"1\" position=\"-10\">";
        QTest::newRow("markup in the degrees") << "<title>X at 1\"><evil a=\".0" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("markup in the tenths") << "<title>X at 1.<b>" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("no degrees") << "<title>X at .5" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("direction N") << "<title>X at 1.0" + kDeg + "N - LyngSat</title>" << "";
        QTest::newRow("an error page's title") << "<title>404 Not Found</title>" << "";
        QTest::newRow("no title line") << "<p>binary \x01\x02</p>" << "";
    }

    void titleMakesAnElementOnlyWhenWellFormed()
    {
        QFETCH(QString, titleLine);
        QFETCH(QString, opening);
        TransponderScraper scraper(nullptr);
        scraper.prepare({"<satellites>", "</satellites>"}, 1, {});
        QSignalSpy without(&scraper, &TransponderScraper::pageWithoutSatellite);
        QStringList page{titleLine};
        page << row("10719", "V", "DVB-S", "27500-3/4");
        scraper.scanPage(page, 0);
        if (opening.isEmpty()) {
            QCOMPARE(scraper.lines(), (QStringList{"<satellites>", "</satellites>"}));
            QCOMPARE(without.size(), 1);
            QCOMPARE(without.first().first().toInt(), 0);
        } else {
            QCOMPARE(scraper.lines().value(1), opening);
            QCOMPARE(scraper.lines().size(), 5);
            QCOMPARE(without.size(), 0);
        }
    }

    void escapedAttributeEscapesAllFour()
    {
        QCOMPARE(satellite::escapedAttribute(QStringLiteral("a&b<c>d\"e")), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e"));
    }

    void bandFilter_data()
    {
        QTest::addColumn<qint64>("frequency");
        QTest::addColumn<bool>("ku");
        QTest::addColumn<bool>("c");
        QTest::addColumn<bool>("taken");
        QTest::newRow("both, C") << qint64(4000000) << true << true << true;
        QTest::newRow("both, Ku") << qint64(10700000) << true << true << true;
        QTest::newRow("Ku alone, limit") << qint64(10700000) << true << false << true;
        QTest::newRow("Ku alone, below") << qint64(10699000) << true << false << false;
        QTest::newRow("C alone, limit") << qint64(10700000) << false << true << false;
        QTest::newRow("C alone, 4 GHz") << qint64(4000000) << false << true << true;
        QTest::newRow("neither") << qint64(4000000) << false << false << false;
    }

    void bandFilter()
    {
        QFETCH(qint64, frequency);
        QFETCH(bool, ku);
        QFETCH(bool, c);
        QFETCH(bool, taken);
        QCOMPARE(transponder::takenByBand(frequency, ku, c), taken);
    }

    void indexLinks_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("link");
        const QString m = QStringLiteral("<font face=\"Verdana\"><font size=2><a href=\"");
        QTest::newRow("first link only") << "<td>" + m + "http://x/a.html\">A</a>" + m + "http://x/b.html\">B</a> 1.0&#176;W"
                                         << true << "http://x/a.html";
        QTest::newRow("relative") << "<td>" + m + "b.html\">B</a> 1.0&#176;W" << true << "b.html";
        QTest::newRow("empty target") << "<td>" + m + "\">?</a> 1.0&#176;W" << true << "";
        QTest::newRow("no degree entity") << m + "http://x/a.html\">A</a>" << false << "";
        QTest::newRow("no link marker") << "<td><a href=\"http://x/a.html\">A</a> 1.0&#176;W" << false << "";
        QTest::newRow("no closing") << "#176 " + m + "http://x/a.html" << false << "";
    }

    void indexLinks()
    {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QFETCH(QString, link);
        const std::optional<QString> got = indexpage::linkOf(line);
        QCOMPARE(got.has_value(), found);
        QCOMPARE(got.value_or(QString()), link);
    }

    void lineSplitting()
    {
        QCOMPARE(pagelines::split("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(pagelines::split("a\n\nb\n"), (QStringList{"a", "", "b"}));
        QCOMPARE(pagelines::split(""), QStringList());
        QCOMPARE(pagelines::split("\xb0\r\n"), QStringList{kDeg});
    }

    // satellites.xml is replaced whole or not at all: a disk that fills up part-way keeps the old file.
    void xmlSaveKeepsOldFileOnFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("satellites.xml"));
        QCOMPARE(xmldoc::save(path, {"<satellites>", "</satellites>"}), QString());
        QStringList big;
        for (int i = 0; i < 2000; ++i)
            big << QStringLiteral("<transponder frequency=\"%1000\" symbol_rate=\"27500000\"/>").arg(10700 + i);
        QString error;
        {
            const FileSizeLimit limit(8192);
            QVERIFY(limit.active());
            error = xmldoc::save(path, big);
        }
        QVERIFY(!error.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("<satellites>\n</satellites>\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
    }

    void frame()
    {
        const QStringList f = xmldoc::frame(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QStringLiteral("https://m.example"));
        QCOMPARE(f.size(), 10);
        QCOMPARE(f[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
        QCOMPARE(f[2], QStringLiteral("     File generated on ") + QLocale::system().toString(QDate(2024, 3, 1), QLocale::ShortFormat));
        QCOMPARE(f[3], QStringLiteral("     by  Sarvento "));
        QCOMPARE(f[4], QStringLiteral("     https://m.example"));
        QCOMPARE(f.mid(5), (QStringList{"-->", "<satellites>", "", "</satellites>", ""}));
        const QString withTime = xmldoc::frame(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)), QString())[2];
        QVERIFY2(withTime.contains(QLatin1String("05")) && withTime.contains(QLatin1String("07")), qPrintable(withTime));
    }

    // The indexed run gives the very lines of the flat scan, for the fixture pages and for random mixes of
    // look-alike names, shared frequencies, pages without titles and documents loaded with extra lines.
    void indexedRunMatchesFlatScan_data()
    {
        QTest::addColumn<int>("seed");
        for (int s = 1; s <= 40; ++s)
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }

    void indexedRunMatchesFlatScan()
    {
        QFETCH(int, seed);
        QRandomGenerator rnd{quint32(seed)};
        QList<QStringList> pages;
        for (const char *name : {"hotbird.html", "thor.html", "express.html", "notitle.html", "tail.html",
                                 "intelsat.html", "notransponders.html"})
            pages << fixture(QLatin1String(name));
        const QStringList names = {"Eutelsat 7", "Eutelsat 7 (West A)", "Astra \"1\"", "Sat 1", "Sat 10", "",
                                   "Sat \"1 (x\" (y"};
        const QStringList freqs = {"10719", "1071", "11000", "0", "x", "12750", "2750"};
        const QStringList rates = {"27500-3/4", "2750-1/2", "1000-2/3", "x-5/6", "27500"};
        for (int p = 0; p < 12; ++p) {
            QList<QStringList> rows;
            const int n = rnd.bounded(6);
            for (int r = 0; r < n; ++r)
                rows << row(freqs[rnd.bounded(freqs.size())], rnd.bounded(2) ? "V" : "H", rnd.bounded(2) ? "DVB-S2 8PSK" : "",
                            rnd.bounded(5) ? rates[rnd.bounded(rates.size())] : QString());
            // Now and then a title that is no satellite's: markup or letters where the numbers belong.
            const QStringList degrees = {"0", "1", "2", "1x", "\"><b>", ""};
            const QStringList directions = {"E", "W", "E", "W", "N", "<"};
            const QString t = rnd.bounded(6) ? names[rnd.bounded(names.size())] + " at "
                                                   + degrees[rnd.bounded(rnd.bounded(4) ? 3 : degrees.size())] + "."
                                                   + QString::number(rnd.bounded(10)) + kDeg
                                                   + directions[rnd.bounded(rnd.bounded(4) ? 4 : directions.size())]
                                             : QString();
            pages << pageOf(t, rows);
        }
        QStringList start = xmldoc::frame(QDateTime::currentDateTime(), QString());
        if (seed % 3 == 0) // a document with satellites, comments and a block without its closing line
            start = QStringList{"<?xml?>", "<satellites>", "<!-- \"Sat 1 (old) -->",
                                "<sat name=\"Eutelsat 7 (West A) (7.0E)\" flags=\"1\" position=\"70\">",
                                "<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\"/>", "</sat>",
                                "<sat name=\"Sat 10 (1.0E)\">", "<transponder frequency=\"1071000\" symbol_rate=\"2750000\"/>",
                                "</satellites>"};
        else if (seed % 3 == 1) // a root line with an attribute, and lines of long digit runs
            start = QStringList{"<?xml?>", "  <satellites version=\"1\">",
                                "<!-- 1071900027500000-10719000x27500000 -->", "<sat name=\"Sat 1 (2.5W)\">",
                                "<!-- " + QString(300, QLatin1Char('0')) + " 275000001071900012750000 -->", "</sat>",
                                "</satellites>"};

        FlatRun flat;
        flat.pane = start;
        flat.ku = seed % 4 != 1;
        flat.c = seed % 5 != 2;
        TransponderScraper scraper(nullptr);
        TransponderScraper::Options o;
        o.kuBand = flat.ku;
        o.cBand = flat.c;
        scraper.prepare(start, 30, o);
        QSignalSpy without(&scraper, &TransponderScraper::pageWithoutSatellite);
        for (int k = 0; k < 30; ++k) {
            const QStringList &pg = pages[rnd.bounded(pages.size())];
            flat.page(pg);
            scraper.scanPage(pg, k);
        }
        QCOMPARE(scraper.lines(), flat.pane);
        QCOMPARE(scraper.added(), flat.added);
        QCOMPARE(int(without.size()), flat.withoutSatellite);
    }
};

QTEST_GUILESS_MAIN(TstScraperRules)
#include "tst_scraper_rules.moc"
