// The listing site's pages since 2019, read as HTML: the rules of a table row as a table of examples, the
// fixture pages of both layouts through a scraper run, the title's degree sign in each form and charset,
// and today's region page.
#include "html_rows.h"
#include "page_layout.h"
#include "transponder_scraper.h"

#include <QtTest>

namespace {

// Missing or unreadable fixtures read as an empty array.
QByteArray fixtureBytes(const QString &name)
{
    QFile f(QStringLiteral(SCRAPER_FIXTURES "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cells written as "line|line", cells joined by " ; ".
QList<htmlrows::Cell> cells(const QString &row)
{
    // Example: "11566 H ;  ;  ; x" splits into the cells "11566 H", empty, empty and "x". An empty
    // cell becomes an empty list here, not a list holding one empty string.
    QList<htmlrows::Cell> out;
    for (const QString &cell : row.split(QStringLiteral(" ; ")))
        out << (cell.isEmpty() ? QStringList() : cell.split(QLatin1Char('|')));
    return out;
}

// Wraps attributes in the self-closing element form that transponder::line gives.
QString tp(const QString &attributes) { return QStringLiteral("<transponder ") + attributes + QStringLiteral("/>"); }

} // namespace

class TstPageLayouts : public QObject
{
    Q_OBJECT
private slots:
    // The rows show the conversions. A frequency of 10719 becomes 10719000, and 11458.2 becomes
    // 11458200. A symbol rate of 27500 becomes 27500000. H and L give polarization 0, and V and R
    // give 1. DVB-S gives system 0, while DVB-S2 and DVB-S2X give 1. QPSK, 8PSK, 16APSK and 32APSK
    // give modulation 1, 2, 4 and 5. The FEC codes follow the rows: 2/3 gives 2, 3/4 gives 3, 5/6
    // gives 4, 8/9 gives 6, 3/5 gives 7, 9/10 gives 9, 6/7 gives 10 and ? gives 0.
    void transponderRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("line"); // empty: no transponder
        // 2019-2020: symbol rate and FEC in a cell of their own, the modulation on its next line.
        QTest::newRow("2020 DVB-S") << "10719 V|tp 1 ; RAI ; Rai 1 ; DVB-S ; 27500-3/4"
                                    << tp("frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"0\" modulation=\"1\"");
        QTest::newRow("2020 DVB-S2 8PSK") << "10758 H ; DVB-S2 ; 29900-2/3|8PSK"
                                          << tp("frequency=\"10758000\" symbol_rate=\"29900000\" polarization=\"0\" fec_inner=\"2\" system=\"1\" modulation=\"2\"");
        QTest::newRow("2020 no modulation line is QPSK") << "11458.2 H ; DVB-S2 ; 7200-5/6"
                                                         << tp("frequency=\"11458200\" symbol_rate=\"7200000\" polarization=\"0\" fec_inner=\"4\" system=\"1\" modulation=\"1\"");
        QTest::newRow("2020 6/7, L") << "4000 L ; x ; DVB-S2 ; 6666-6/7|8PSK"
                                     << tp("frequency=\"4000000\" symbol_rate=\"6666000\" polarization=\"0\" fec_inner=\"10\" system=\"1\" modulation=\"2\"");
        QTest::newRow("2020 unknown FEC, R") << "3880 R ; DVB-S ; 3330-?"
                                             << tp("frequency=\"3880000\" symbol_rate=\"3330000\" polarization=\"1\" fec_inner=\"0\" system=\"0\" modulation=\"1\"");
        // Since 2021: everything in the system cell.
        QTest::newRow("2021 DVB-S2 8PSK") << "10775 H|tp 12|EIRP 53 ; DVB-S2|8PSK|29900 2/3 ; Provider"
                                          << tp("frequency=\"10775000\" symbol_rate=\"29900000\" polarization=\"0\" fec_inner=\"2\" system=\"1\" modulation=\"2\"");
        QTest::newRow("2021 DVB-S2X 16APSK 9/10") << "11013 H ; DVB-S2X|16APSK|33000 9/10"
                                                  << tp("frequency=\"11013000\" symbol_rate=\"33000000\" polarization=\"0\" fec_inner=\"9\" system=\"1\" modulation=\"4\"");
        QTest::newRow("2021 32APSK 8/9") << "11034 V ; DVB-S2X|32APSK|30000 8/9"
                                         << tp("frequency=\"11034000\" symbol_rate=\"30000000\" polarization=\"1\" fec_inner=\"6\" system=\"1\" modulation=\"5\"");
        QTest::newRow("2021 DVB-S is QPSK whatever it says") << "12380 V ; DVB-S|8PSK|27500 5/6"
                                                             << tp("frequency=\"12380000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"4\" system=\"0\" modulation=\"1\"");
        QTest::newRow("stream and PLS Gold") << "11260 V ; DVB-S2|PLS Gold 131070|multistream|Stream 1|8PSK|27500 3/4"
                                             << tp("frequency=\"11260000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"1\" modulation=\"2\" is_id=\"1\" pls_mode=\"1\" pls_code=\"131070\"");
        QTest::newRow("lower case, PLS Root") << "11260 V ; DVB-S2|pls root 8|stream 2|27500 3/4"
                                              << tp("frequency=\"11260000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"1\" modulation=\"1\" is_id=\"2\" pls_mode=\"0\" pls_code=\"8\"");
        QTest::newRow("PLS Combo, no stream") << "11260 V ; DVB-S2|PLS Combo 262143|27500 3/4"
                                              << tp("frequency=\"11260000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"1\" modulation=\"1\" pls_mode=\"2\" pls_code=\"262143\"");
        QTest::newRow("multistream alone gives no is_id") << "11260 V ; DVB-S2|multistream|27500 3/4"
                                                          << tp("frequency=\"11260000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"1\" modulation=\"1\"");
        QTest::newRow("T2-MI with PID") << "12606 V ; DVB-S2|T2-MI PLP 0|PID 4096|QPSK|16750 3/5"
                                        << tp("frequency=\"12606000\" symbol_rate=\"16750000\" polarization=\"1\" fec_inner=\"7\" system=\"1\" modulation=\"1\" t2mi_plp_id=\"0\" t2mi_pid=\"4096\"");
        QTest::newRow("T2-MI without PID") << "12606 V ; DVB-S2|T2-MI PLP 1|16750 3/5"
                                           << tp("frequency=\"12606000\" symbol_rate=\"16750000\" polarization=\"1\" fec_inner=\"7\" system=\"1\" modulation=\"1\" t2mi_plp_id=\"1\"");
        QTest::newRow("frequency cell not first") << "x ; 10719 V ; DVB-S ; 27500-3/4"
                                                  << tp("frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" system=\"0\" modulation=\"1\"");
        // No transponder a DVB-S tuner takes.
        QTest::newRow("unused: no system") << "11566 H ;  ;  ; 2019-12-01" << QString();
        // A row needs a system cell and a symbol rate. DSS, ISDB, any Turbo mark, a stream number
        // of 256, a frequency with two decimals, a frequency with no blank before the
        // polarization, and a system cell that comes before the frequency all give no transponder.
        QTest::newRow("no symbol rate") << "11566 H ; DVB-S2|8PSK" << QString();
        QTest::newRow("DSS") << "12015 V ; DSS ; 20000-6/7" << QString();
        QTest::newRow("ISDB") << "12711 H ; ISDB-S|28860 ?" << QString();
        QTest::newRow("8PSK Turbo") << "12224 V ; 8PSK Turbo|20500 5/6" << QString();
        QTest::newRow("turbo in the system cell") << "12224 V ; DVB-S|Turbo 8PSK|20500 5/6" << QString();
        QTest::newRow("system before the frequency") << "DVB-S ; 10719 V ; 27500-3/4" << QString();
        QTest::newRow("channel row") << "Rai 2 ; SID 3402" << QString();
        QTest::newRow("band label") << "Ku-band" << QString();
        QTest::newRow("stream out of range") << "11260 V ; DVB-S2|Stream 256|27500 3/4" << QString();
        QTest::newRow("frequency with two decimals") << "11458.25 H ; DVB-S2 ; 7200-5/6" << QString();
        QTest::newRow("frequency without blank") << "10719V ; DVB-S ; 27500-3/4" << QString();
    }

    void transponderRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, line);
        const std::optional<Transponder> t = htmlrows::transponderOf(cells(row));
        // A row with no transponder maps to an empty string, so it compares equal to the empty
        // expected line of its data row.
        QCOMPARE(t ? transponder::line(*t) : QString(), line);
    }

    // The fixture pages through a parse run: the satellite element and its transponders in page order.
    void satellitePages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("sat");
        QTest::addColumn<QStringList>("transponders");
        // Builds one expected transponder line from its values. Any extra attributes in more go
        // just before the closing "/>", so they must start with a blank.
        auto t = [](const char *f, const char *sr, int pol, int fec, int sys, int mod, const char *more = "") {
            return QStringLiteral("<transponder frequency=\"%1\" symbol_rate=\"%2\" polarization=\"%3\" fec_inner=\"%4\" "
                                  "system=\"%5\" modulation=\"%6\"%7/>")
                .arg(QLatin1String(f), QLatin1String(sr)).arg(pol).arg(fec).arg(sys).arg(mod).arg(QLatin1String(more));
        };
        // Only this older-layout page is decoded from Latin-1. Its seven lines include two
        // low-frequency transponders, 3880 and 4000, next to the higher band.
        QTest::newRow("2019-2020, Latin-1, C and Ku")
            << "today/Hotbird-2020.html" << "<sat name=\"Hotbird 13B/13C/13E (13.0E)\" flags=\"1\" position=\"130\">"
            << QStringList{t("10719000", "27500000", 1, 3, 0, 1), t("10758000", "29900000", 0, 2, 1, 2),
                           t("11458200", "7200000", 0, 4, 1, 1), t("11492000", "8100000", 1, 9, 1, 2),
                           t("11604000", "27500000", 1, 0, 0, 1), t("3880000", "3330000", 1, 3, 0, 1),
                           t("4000000", "6666000", 0, 10, 1, 2)};
        // The three streams of the multistream transponder share these PLS values and differ only
        // in is_id.
        const char *pls = " pls_mode=\"1\" pls_code=\"131070\"";
        QTest::newRow("since 2021, UTF-8")
            << "today/Hotbird-13F-13G.html" << "<sat name=\"Hotbird 13F / 13G (13.0E)\" flags=\"1\" position=\"130\">"
            << QStringList{t("10775000", "29900000", 0, 2, 1, 2),
                           t("11260000", "27500000", 1, 3, 1, 2, QByteArray(" is_id=\"1\"").append(pls).constData()),
                           t("11260000", "27500000", 1, 3, 1, 2, QByteArray(" is_id=\"2\"").append(pls).constData()),
                           t("11260000", "27500000", 1, 3, 1, 2, QByteArray(" is_id=\"3\"").append(pls).constData()),
                           t("12606000", "16750000", 1, 7, 1, 1, " t2mi_plp_id=\"0\" t2mi_pid=\"4096\""),
                           t("11013000", "33000000", 0, 9, 1, 4), t("11034000", "30000000", 1, 6, 1, 5),
                           t("12380000", "27500000", 1, 4, 0, 1), t("12500000", "30000000", 0, 0, 1, 2),
                           t("12640000", "7500000", 1, 2, 1, 1)};
    }

    void satellitePages()
    {
        QFETCH(QString, page);
        QFETCH(QString, sat);
        QFETCH(QStringList, transponders);
        TransponderScraper scraper(nullptr);
        // The scraper starts from a file that holds only the root element. The satellite element
        // and its transponders must therefore all be created by the scan.
        scraper.prepare({QStringLiteral("<satellites>"), QStringLiteral("</satellites>")}, 1, {});
        // scanPage returns how many transponders it took from the page, which must equal the
        // number of expected lines.
        QCOMPARE(scraper.scanPage(ListingPage::fromBytes(fixtureBytes(page)), 0), transponders.size());
        QStringList expected{QStringLiteral("<satellites>"), sat};
        // Because each new line goes just below <sat>, the page's last transponder ends up first.
        // The expected list is therefore built in reverse.
        for (auto it = transponders.crbegin(); it != transponders.crend(); ++it) // each goes right below <sat>
            expected << *it;
        expected << QStringLiteral("</sat>") << QStringLiteral("</satellites>");
        QCOMPARE(scraper.lines(), expected);

        // A second reading adds nothing: the streams of the multistream transponder are told apart by is_id.
        QCOMPARE(scraper.scanPage(ListingPage::fromBytes(fixtureBytes(page)), 0), transponders.size());
        // The lines must be identical after the second scan, so no stream was taken for a
        // duplicate of another and none was appended twice.
        QCOMPARE(scraper.lines(), expected);
    }

    // The streams of one multistream transponder are transponders of their own; an element already at the
    // position is refreshed, so its stream 2 is replaced by the page's (with the page's PLS values).
    void streamDuplicates()
    {
        TransponderScraper scraper(nullptr);
        const QString sat = QStringLiteral("<sat name=\"Hotbird 13F / 13G (13.0E)\" flags=\"1\" position=\"130\">");
        const QString stream2 = QStringLiteral("<transponder frequency=\"11260000\" symbol_rate=\"27500000\" is_id=\"2\"/>");
        // The prepared file already holds stream 2 under this satellite, with no PLS attributes.
        scraper.prepare({QStringLiteral("<satellites>"), sat, stream2, QStringLiteral("</sat>"), QStringLiteral("</satellites>")}, 1, {});
        scraper.scanPage(ListingPage::fromBytes(fixtureBytes(QStringLiteral("today/Hotbird-13F-13G.html"))), 0);
        // All ten transponders of the page count as added, including the stream that was already
        // there.
        QCOMPARE(scraper.added(), 10);
        const QStringList lines = scraper.lines();
        QCOMPARE(lines.filter(QStringLiteral("is_id=\"2\"")).size(), 1);
        // The single is_id 2 line carries the page's pls_code. This shows the old element was
        // replaced, not kept.
        QVERIFY(lines.filter(QStringLiteral("is_id=\"2\"")).first().contains(QLatin1String("pls_code=\"131070\"")));
        QCOMPARE(lines.filter(QStringLiteral("frequency=\"11260000\"")).size(), 3);
        // The note gives the position, how many elements stood there before the scan and how many
        // the page brought.
        QCOMPARE(scraper.refreshNotes(), QStringList{"13.0E: 1 transponders replaced by 10"});
    }

    // The degree sign of the title in each form, the page decoded by the charset it declares.
    void titleForms_data()
    {
        QTest::addColumn<QByteArray>("page");
        // The position is the signed count of tenths: 0.8 W gives -8, 13.0 E gives 130 and 27.5 W
        // gives -275. An ampersand in the name, raw or written as &amp;, becomes " / ".
        QTest::addColumn<QStringList>("expected"); // name, degrees, tenths, direction, position
        const QByteArray utf8Head = "<html><head><meta charset=\"utf-8\">";
        // With no charset declared, the single byte 0xB0 must still be read as the degree sign.
        QTest::newRow("byte 0xB0, no charset") << QByteArray("<html><head><title>Thor 5 & 6 at 0.8\xb0W - LyngSat</title>")
                                               << QStringList{"Thor 5 / 6", "0", "8", "W", "-8"};
        QTest::newRow("UTF-8 declared") << utf8Head + "<title>Hotbird 13F at 13.0\xc2\xb0" "E - LyngSat</title>"
                                        << QStringList{"Hotbird 13F", "13", "0", "E", "130"};
        QTest::newRow("&deg;") << QByteArray("<title>Astra 1KR &amp; 1L at 19.2&deg;E - LyngSat</title>")
                               << QStringList{"Astra 1KR / 1L", "19", "2", "E", "192"};
        // The newline at the start of the title survives as a leading blank in the name.
        QTest::newRow("&#176;, title on two lines") << QByteArray("<title>\nIntelsat 901 at 27.5&#176;W - LyngSat</title>")
                                                    << QStringList{" Intelsat 901", "27", "5", "W", "-275"};
        QTest::newRow("charset in http-equiv") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                                                             "<title>Express AM6 at 53.0\xc2\xb0" "E - LyngSat</title>")
                                               << QStringList{"Express AM6", "53", "0", "E", "530"};
        // An invalid UTF-8 byte under a declared UTF-8 charset becomes U+FFFD. The rest of the
        // title is still read.
        QTest::newRow("bytes that are not UTF-8") << utf8Head + "<title>Bad \xff at 1.0\xc2\xb0" "W - LyngSat</title>"
                                                  << QStringList{QStringLiteral("Bad ") + QChar(0xFFFD), "1", "0", "W", "-10"};
        // A page with no title leaves the values the title held before, shown by the "Before"
        // start values.
        QTest::newRow("no title: the last one stays") << QByteArray("<html><body><table></table></body></html>")
                                                      << QStringList{"Before", "1", "0", "E", "10"};
    }

    void titleForms()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, expected);
        // The title starts with known values, so the no-title row can show they were kept.
        SatelliteTitle title{QStringLiteral("Before"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("E"),
                             QStringLiteral("10")};
        const SatellitePageReading reading = PageReadings().readSatellitePage(ListingPage::fromBytes(page));
        PageReadings::applyTitles(reading.titleLines, title, true);
        QCOMPARE((QStringList{title.name, title.degrees, title.tenths, title.direction, title.position}), expected);
        // None of these snippets holds a table row, so the reading must yield no rows.
        QVERIFY(reading.rows.isEmpty());
    }

    // Today's region page: the first link of each satellite cell of a position group; links into the site's
    // mux folder, to another site and outside any group are no satellites.
    void regionPage()
    {
        // The index address serves only as the base for resolving the page's relative links. The
        // test reads a local fixture, so nothing is fetched from it.
        const QUrl index(QStringLiteral("http://127.0.0.1:8/today/europe.html"));
        const QStringList links = PageReadings().readIndexPage(ListingPage::fromBytes(fixtureBytes(QStringLiteral("today/europe.html")), index));
        // The links come back absolute on the base's host and port, in page order, with the
        // non-satellite links left out.
        QCOMPARE(links, (QStringList{"http://127.0.0.1:8/today/Hotbird-13F-13G.html", "http://127.0.0.1:8/today/Hotbird-2020.html"}));
    }

    void satelliteLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("satellite");
        QTest::newRow("relative page") << "https://www.lyngsat.com/Hotbird-13F-13G.html" << true;
        QTest::newRow("without www.") << "https://lyngsat.com/Astra-1KR.html" << true;
        QTest::newRow("muxes") << "https://www.lyngsat.com/muxes/Astra-1KR_10714-H.html" << false;
        QTest::newRow("providers") << "https://www.lyngsat.com/providers/de/ARD.html" << false;
        QTest::newRow("packages") << "https://www.lyngsat.com/packages/Sky.html" << false;
        QTest::newRow("tvchannels") << "https://www.lyngsat.com/tvchannels/it/Rai-1.html" << false;
        QTest::newRow("freetv") << "https://www.lyngsat.com/freetv/Italy.html" << false;
        QTest::newRow("another site") << "https://maps.example.org/astra.html" << false;
        QTest::newRow("the index page itself") << "https://www.lyngsat.com/europe.html#top" << false;
        QTest::newRow("mailto") << "mailto:info@lyngsat.com" << false;
    }

    void satelliteLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, satellite);
        // The same index address is the base for every row.
        QCOMPARE(htmlrows::isSatelliteLink(QUrl(link), QUrl(QStringLiteral("https://www.lyngsat.com/europe.html"))), satellite);
    }
};

// Builds a main with a non-GUI application. No window is needed for parsing.
QTEST_GUILESS_MAIN(TstPageLayouts)
#include "tst_page_layouts.moc"
