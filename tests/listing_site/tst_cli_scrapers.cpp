// sarvento-cli xml parse, catalogue download and catalogue add: the real program against the
// listing-site pages served on loopback, its files, its last stdout line and its exit status.
#include "catalogue_files.h"
#include "catalogue_model.h"
#include "test_peers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any file that cannot be opened reads as an empty array, so a missing file and an empty one
// compare equal here; tests that must tell them apart also check QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE here records the failure and returns from this helper only, so the
// calling test keeps running but is already marked failed.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Latin-1 decoding maps each byte to one character, and CR stays on its line. Only one trailing
// empty element is dropped, so "a\n\n" gives {"a", ""}. A file ending in "</satellites>\n\n"
// therefore keeps one empty last line, which the frame counts include.
QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The rows "Load satellites" would show for the working folder's satellites.txt.
int savedRowCount(const QString &workdir)
{
    // loadCatalogue returns an error text that is empty on success. Any error gives -1, which no
    // expected row count can equal, so a refused file fails the comparison instead of reading as
    // zero rows.
    CatalogueModel model;
    return catalogue::loadCatalogue(model, workdir).isEmpty() ? model.count() : -1;
}

} // namespace

// Each test starts the built sarvento-cli as a separate process through run() and judges it by
// exit code, stdout, stderr and the files left in its working folder.
class TstCliScrapers : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Serves the SCRAPER_FIXTURES pages on loopback. m_up records whether it started, and init()
    // uses that to decide whether a test can run at all.
    peers::HttpPeer m_http;
    bool m_up = false;
    std::unique_ptr<QTemporaryDir> m_work; // a fresh working folder for each test

    // code stays -1 when the process timed out or did not exit normally, so it never matches an
    // expected status of 0, 1 or 2.
    struct Run {
        int code = -1;
        QString out;
        QString err;
        QString lastLine() const
        {
            // SkipEmptyParts drops the empty piece after the final newline, so "2 added\n" gives
            // "2 added".
            const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return lines.isEmpty() ? QString() : lines.last();
        }
    };

    QString workdir() const { return m_work->path(); }
    QString work(const QString &name) const { return m_work->filePath(name); }
    // The server's address for an empty path; tests use it as the --site value and in place of the
    // BASE and SITE markers.
    QString base() const { return m_http.url(QString()); }
    QString page(const QString &path) const { return m_http.url(path); }

    // XDG_CONFIG_HOME points into m_home for the whole object, so settings written by one run stay
    // for every later test. SARVENTO_WORKDIR points at the current test's folder, so files never
    // carry over between tests.
    Run run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("SARVENTO_WORKDIR"), workdir());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARVENTO_CLI), args);
        Run r;
        // After a timeout the process is killed and waited for, so it is reaped before the
        // QProcess goes out of scope. The returned Run keeps code -1 and a marker on err.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("(sarvento-cli did not finish)");
            return r;
        }
        // A crash is reported as -1, the same as a timeout, instead of whatever exit code QProcess
        // reports for it.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Pages given as paths become the server's addresses.
    QStringList pages(const QStringList &paths) const
    {
        QStringList urls;
        for (const QString &p : paths)
            urls << page(p);
        return urls;
    }

private slots:
    // Runs once before all tests. The settings written here live in m_home's config and apply to
    // every later run.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QString why;
        // A server that fails to start is only warned about here; init() skips each test that
        // needs it.
        m_up = m_http.start(QStringLiteral(SCRAPER_FIXTURES), &why);
        if (!m_up)
            qWarning() << why;
        // Loopback pages need no pacing; a server error is tried again at once.
        m_work = std::make_unique<QTemporaryDir>();
        // m_work must exist before these runs because run() reads workdir() from it. Zero pacing
        // and zero retry delay keep the retried and multi-page cases fast.
        QCOMPARE(run({"settings", "set", "fetch_interval_ms", "0"}).code, 0);
        QCOMPARE(run({"settings", "set", "retry_delay_ms", "0"}).code, 0);
    }

    void init()
    {
        // The folder from the previous test is dropped here, so each test sees an empty working
        // folder.
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        // Only test functions whose names start with "usage" run without the server; every other
        // test hands over to SARVENTO_PEER_UNAVAILABLE when it did not start.
        const bool needsServer = !QByteArray(QTest::currentTestFunction()).startsWith("usage");
        if (needsServer && !m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
    }

    // ---- xml parse ----

    void xmlParse_data()
    {
        // Each row gives the extra options, the page paths in fetch order, the target file, the
        // transponder count printed as "N added", and the expected <sat> lines in file order.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("defaultFile"); // the working folder's satellites.xml rather than --xml FILE
        QTest::addColumn<int>("added");
        QTest::addColumn<QStringList>("satLines");

        const QString thor = QStringLiteral("<sat name=\"Thor 5 / 6 (0.8W)\" flags=\"1\" position=\"-8\">");
        const QString hotbird = QStringLiteral("<sat name=\"Hot Bird 6 / 8 / 9 (13.0E)\" flags=\"1\" position=\"130\">");
        const QStringList both{"/hotbird.html", "/thor.html"};
        // Hot Bird: 11 Ku rows and 2 C rows once the row listed twice is left out; Thor: 2 Ku rows.
        QTest::newRow("both bands by default, --xml FILE") << QStringList{} << both << false << 15 << QStringList{thor, hotbird};
        QTest::newRow("both bands, working folder's file") << QStringList{"--bands", "ku,c"} << both << true << 15 << QStringList{thor, hotbird};
        QTest::newRow("ku") << QStringList{"--bands", "ku"} << both << false << 13 << QStringList{thor, hotbird};
        QTest::newRow("c, as --bands=c") << QStringList{"--bands=c"} << both << false << 2 << QStringList{thor, hotbird};
        QTest::newRow("c,ku in either order") << QStringList{"--bands", "c,ku"} << both << false << 15 << QStringList{thor, hotbird};
        // With no bands the satellites are still written, each as an empty element.
        QTest::newRow("none: the satellites only") << QStringList{"--bands", "none"} << both << true << 0 << QStringList{thor, hotbird};
        QTest::newRow("quote and brackets in a name")
            << QStringList{} << QStringList{"/express.html"} << false << 1
            << QStringList{"<sat name=\"Express -AM- &quot;22&quot; (180.0E)\" flags=\"1\" position=\"1800\">"};
    }

    // A missing file is an empty pane: the frame is written, then the satellites below "<satellites>".
    void xmlParse()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, paths);
        QFETCH(bool, defaultFile);
        QFETCH(int, added);
        QFETCH(QStringList, satLines);
        // With defaultFile false, the target sits in a subfolder, so the test also shows that
        // --xml accepts a path below the working folder.
        const QString file = defaultFile ? work(QStringLiteral("satellites.xml")) : work(QStringLiteral("out/my.xml"));
        QVERIFY(QDir().mkpath(work(QStringLiteral("out"))));
        QStringList args{"xml", "parse"};
        args << options;
        if (!defaultFile)
            args << "--xml" << file;
        // Page addresses go after all options. xmlParse adds them in data-row order, which is why
        // the last page's element ends up first.
        args << pages(paths);
        const Run r = run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("%1 added\n").arg(added));
        // Writing to --xml FILE must not also create the working folder's satellites.xml.
        QVERIFY(defaultFile || !QFile::exists(work(QStringLiteral("satellites.xml"))));

        const QByteArray bytes = readAll(file);
        // The file is written with LF only, and the root element is followed by one blank line.
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(bytes.endsWith("</satellites>\n\n"));
        const QStringList lines = linesOf(bytes);
        QCOMPARE(lines.value(0), QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
        QCOMPARE(lines.value(6), QStringLiteral("<satellites>"));
        // The count is 10 frame lines (the blank last line included), plus an opening and a
        // closing line per satellite, plus one line per transponder. For two satellites and 15
        // transponders that is 10 + 4 + 15 = 29.
        QCOMPARE(lines.size(), 10 + 2 * int(satLines.size()) + added);
        QStringList sats, transponders;
        for (const QString &l : lines) {
            if (l.startsWith(QLatin1String("<sat ")))
                sats << l;
            else if (l.startsWith(QLatin1String("<transponder ")))
                transponders << l;
        }
        QCOMPARE(sats, satLines); // each inserted right below "<satellites>": the last page comes first
        QCOMPARE(transponders.size(), added);
        // The set has as many members as there are lines only if no two transponder lines are
        // identical.
        QCOMPARE(QSet<QString>(transponders.begin(), transponders.end()).size(), added); // no duplicates
    }

    // The file is read with its CR LF line ends and written back with LF; a second run refreshes the element
    // it wrote (the same lines) and says so; elements of other positions stay.
    void xmlReparseRefreshes()
    {
        const QString file = work(QStringLiteral("sat.xml"));
        Run r = run({"xml", "parse", "--xml", file, page("/thor.html")});
        QCOMPARE(r.code, 0);
        // The file is switched to CR LF before the second run, so the comparison below shows that
        // CR LF input is read and written back as LF.
        QByteArray first = readAll(file);
        first.replace("\n", "\r\n");
        writeAll(file, first);

        // The same page given twice still adds its 2 transponders once. The element it wrote
        // before is replaced in place, and the report says so.
        r = run({"xml", "parse", "--xml", file, page("/thor.html"), page("/thor.html")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("0.8W: 2 transponders replaced by 2\n2 added\n"));
        QByteArray lf = first;
        lf.replace("\r\n", "\n");
        // The refreshed file equals the first one with LF line ends, byte for byte.
        QCOMPARE(readAll(file), lf);

        r = run({"xml", "parse", "--xml", file, page("/hotbird.html")}); // adds to what is there
        QCOMPARE(r.out, QStringLiteral("13 added\n"));
        // 10 frame lines + 2 satellites × 2 lines + 2 Thor transponders + 13 Hot Bird transponders
        // = 29.
        QCOMPARE(linesOf(readAll(file)).size(), 10 + 4 + 2 + 13);
        // The span from Thor's "<sat " up to its "</sat>" must still appear unchanged after Hot
        // Bird is added.
        QVERIFY(readAll(file).contains(lf.mid(lf.indexOf("<sat "), lf.indexOf("</sat>") - lf.indexOf("<sat ")))); // Thor as it was
    }

    // Two pages of today's site at one position (Hotbird 13F/13G and Hotbird 13G at 13.0E): one element with
    // both names, every distinct transponder once (the same frequency on the other polarization is another
    // one), and a file the receiver reads whole.
    void xmlParseTwoPagesOnePosition()
    {
        const QString file = work(QStringLiteral("satellites.xml"));
        const QStringList both = pages({"/today/Hotbird-13F-13G.html", "/today/Hotbird-13G.html"});
        Run r = run(QStringList{"xml", "parse"} + both);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // 13F/13G gives 10 transponders; 13G adds 10775 V, stream 4 of 11260 V and 11200 H.
        QCOMPARE(r.out, QStringLiteral("13 added\n"));
        const QStringList lines = linesOf(readAll(file));
        QCOMPARE(lines.filter(QStringLiteral("<sat ")),
                 QStringList{"<sat name=\"Hotbird 13F / 13G &amp; Hotbird 13G (13.0E)\" flags=\"1\" position=\"130\">"});
        // The same frequency on both polarizations counts as two transponders.
        QCOMPARE(lines.filter(QStringLiteral("frequency=\"10775000\"")).size(), 2);
        QCOMPARE(lines.filter(QStringLiteral("frequency=\"12380000\"")),
                 QStringList{"<transponder frequency=\"12380000\" symbol_rate=\"27500000\" polarization=\"1\" "
                             "fec_inner=\"4\" system=\"0\" modulation=\"1\"/>"}); // the first page's FEC
        // Without a file argument, check reads the working folder's satellites.xml, the file just
        // written.
        r = run({"xml", "check"});
        QCOMPARE(r.out, QStringLiteral("1 satellites, 13 transponders kept, 0 lost, 0 problems\n"));
        QCOMPARE(r.code, 0);

        // Running them again refreshes the element instead of adding one.
        r = run(QStringList{"xml", "parse"} + both);
        // The second run reports all 13 as replaced and leaves the file identical line for line.
        QCOMPARE(r.out, QStringLiteral("13.0E: 13 transponders replaced by 13\n13 added\n"));
        QCOMPARE(linesOf(readAll(file)), lines);
    }

    // xml check: one line per problem, the counts, exit 1; a file that is not there is an error.
    void xmlCheck()
    {
        // Two satellites share position 130. The first holds one transponder with polarization 4
        // and one valid one, and the second is self-closed with none.
        const QByteArray twice = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
                                 "<sat name=\"Hotbird 13F (13.0E)\" position=\"130\">\n"
                                 "<transponder frequency=\"10775000\" symbol_rate=\"29900000\" polarization=\"4\"/>\n"
                                 "<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\"/>\n"
                                 "</sat>\n<sat name=\"Hotbird 13G (13.0E)\" position=\"130\"/>\n</satellites>\n";
        writeAll(work(QStringLiteral("twice.xml")), twice);
        Run r = run({"xml", "check", work(QStringLiteral("twice.xml"))});
        // Problems give exit 1 with nothing on stderr. The counts follow from the document: the
        // polarization-4 transponder is dropped (1 lost), and the second satellite at 130 replaces
        // the first, losing its remaining valid transponder (2 lost). The second has none, so 0
        // are kept.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral(
                            "line 4: 13.0E Hotbird 13F (13.0E): transponder 10775000 4 29900000: polarization \"4\" is not "
                            "0-3; the receiver drops it\n"
                            "line 7: 13.0E Hotbird 13G (13.0E): a second satellite at this position (the first is "
                            "\"Hotbird 13F (13.0E)\" on line 3); the receiver keeps this one's 0 transponders and loses the 1 "
                            "of the first\n"
                            "2 satellites, 0 transponders kept, 2 lost, 2 problems\n"));

        // A missing file is an error on stderr, not a report, so stdout stays empty.
        r = run({"xml", "check"}); // the working folder's satellites.xml, which is not there
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("satellites.xml")), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    void xmlFetchErrorLeavesFile_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error");
        // The error column is the status line the failing page produced, as printed after the
        // page's address is stripped.
        QTest::newRow("404 after a page, existing file") << true << QStringList{"/hotbird.html", "/missing.html"} << "HTTP/1.0 404 Not Found";
        QTest::newRow("500 first, existing file") << true << QStringList{"/status/500", "/thor.html"} << "HTTP/1.0 500 Internal Server Error";
        QTest::newRow("404, missing file stays missing") << false << QStringList{"/thor.html", "/missing.html"} << "HTTP/1.0 404 Not Found";
    }

    void xmlFetchErrorLeavesFile()
    {
        QFETCH(bool, existing);
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        const QString file = work(QStringLiteral("satellites.xml"));
        QByteArray before;
        if (existing) {
            QCOMPARE(run({"xml", "parse", page("/thor.html")}).code, 0);
            before = readAll(file);
            before.replace("\n", "\r\n"); // not what a save would write: any rewrite shows
            writeAll(file, before);
        }
        // Without --keep-going any failed page ends the whole run with exit 1. Earlier pages that
        // succeeded are not written, even in the first row, where Hot Bird came first.
        const Run r = run(QStringList{"xml", "parse"} + pages(paths));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        // A file that did not exist before is still absent, and an existing one is byte-identical,
        // CR LF included.
        QCOMPARE(QFile::exists(file), existing);
        if (existing)
            QCOMPARE(readAll(file), before);
    }

    // Today's pages are read as HTML: a page that gives no transponder is named on stderr, the run goes on.
    void xmlParseTodaysPages()
    {
        const QString file = work(QStringLiteral("today.xml"));
        const Run r = run({"xml", "parse", "--xml", file, page("/today/Hotbird-2020.html"), page("/notransponders.html"),
                           page("/today/Hotbird-13F-13G.html")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The page that gave no transponders is named once on stderr, and the exit code stays 0.
        QCOMPARE(r.err, QStringLiteral("no transponders found: ") + page("/notransponders.html") + QLatin1Char('\n'));
        QCOMPARE(r.out, QStringLiteral("17 added\n"));
        const QStringList lines = linesOf(readAll(file));
        // The two pages at 13.0E share one element.
        QCOMPARE(lines.filter(QStringLiteral("<sat ")),
                 (QStringList{"<sat name=\"Astra 2 (5.0E)\" flags=\"1\" position=\"50\">",
                              "<sat name=\"Hotbird 13B/13C/13E &amp; Hotbird 13F / 13G (13.0E)\" flags=\"1\" position=\"130\">"}));
        // Exactly three transponder lines carry an is_id attribute.
        QCOMPARE(lines.filter(QStringLiteral(" is_id=\"")).size(), 3);
    }

    void xmlParseKeepGoing_data()
    {
        QTest::addColumn<QStringList>("paths");
        // The list is flat: each skipped page's path followed by its error, in pairs.
        QTest::addColumn<QStringList>("failed"); // path and error of each page skipped
        QTest::addColumn<int>("added");
        QTest::newRow("a 404 between two pages") << QStringList{"/thor.html", "/missing.html", "/express.html"}
                                                 << QStringList{"/missing.html", "HTTP/1.0 404 Not Found"} << 3;
        QTest::newRow("a 520 twice, first") << QStringList{"/flaky/9/x.html", "/thor.html"}
                                            << QStringList{"/flaky/9/x.html", "HTTP/1.0 520"} << 2;
        // A page that fails once is fetched again at once, because retry_delay_ms is 0, and counts
        // as a success, so the run exits 0.
        QTest::newRow("a 520 once is tried again") << QStringList{"/flaky/1/thor.html"} << QStringList{} << 2;
        QTest::newRow("every page failing") << QStringList{"/a.html", "/b.html"}
                                            << QStringList{"/a.html", "HTTP/1.0 404 Not Found", "/b.html", "HTTP/1.0 404 Not Found"} << 0;
    }

    // --keep-going: the pages whose fetch fails are named and skipped, the others written; exit 1 when any failed.
    void xmlParseKeepGoing()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, failed);
        QFETCH(int, added);
        const QString file = work(QStringLiteral("satellites.xml"));
        const Run r = run(QStringList{"xml", "parse", "--keep-going"} + pages(paths));
        // Exit 1 when any page was skipped, 0 otherwise; stdout still reports what was added.
        QCOMPARE(r.code, failed.isEmpty() ? 0 : 1);
        QString expectedErr;
        // Steps through path/error pairs; the i + 1 bound stops before a lone last entry.
        for (int i = 0; i + 1 < failed.size(); i += 2)
            expectedErr += QStringLiteral("page skipped: %1: %2\n").arg(page(failed[i]), failed[i + 1]);
        QCOMPARE(r.err, expectedErr);
        QCOMPARE(r.out, QStringLiteral("%1 added\n").arg(added));
        // The written transponder lines match the printed count. With every page failing both are
        // 0.
        QCOMPARE(linesOf(readAll(file)).filter(QStringLiteral("<transponder ")).size(), added);
    }

    // A page that gives no satellite writes nothing and is named on stderr; the run goes on.
    void xmlPageWithoutSatellite_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("named"); // the page named on stderr
        QTest::addColumn<int>("sats");
        // A binary page that comes first has no title to fall back on, so it yields no satellite,
        // while the Thor page after it still does.
        QTest::newRow("binary first: no title read yet") << QStringList{"/binary/3000", "/thor.html"} << "/binary/3000" << 1;
        QTest::newRow("error page served with 200") << QStringList{"/notsat.html"} << "/notsat.html" << 0;
        QTest::newRow("error page after a satellite") << QStringList{"/thor.html", "/notsat.html"} << "/notsat.html" << 1;
        QTest::newRow("no title yet, transponder rows") << QStringList{"/notitle.html", "/thor.html"} << "/notitle.html" << 1;
    }

    void xmlPageWithoutSatellite()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, named);
        QFETCH(int, sats);
        const QString file = work(QStringLiteral("satellites.xml"));
        const Run r = run(QStringList{"xml", "parse"} + pages(paths));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Each row expects exactly one page named on stderr, and the run still exits 0.
        QCOMPARE(r.err, QStringLiteral("No satellite on the page %1; nothing written for it\n").arg(page(named)));
        const QStringList lines = linesOf(readAll(file));
        int count = 0;
        for (const QString &l : lines) {
            count += l.startsWith(QLatin1String("<sat ")) ? 1 : 0;
            // No element with an empty position may be written for a page that gave no satellite.
            QVERIFY2(!l.contains(QLatin1String("position=\"\"")), qPrintable(l));
        }
        QCOMPARE(count, sats);
    }

    // The root line may carry attributes or indentation; a non-empty file without one is not replaced.
    void xmlRootLine_data()
    {
        // before is the file's content ahead of the run, and code is the expected exit status. A
        // non-zero code means the file must be left untouched.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("code");
        QTest::newRow("root with an attribute") << QByteArray("<?xml version=\"1.0\"?>\n  <satellites version=\"1\">\n</satellites>\n") << 0;
        QTest::newRow("root plain") << QByteArray("<satellites>\n</satellites>\n") << 0;
        QTest::newRow("empty file gets a frame") << QByteArray() << 0;
        QTest::newRow("notes, no root line") << QByteArray("my notes\nabout dishes\n") << 1;
        QTest::newRow("self-closed root is no root line") << QByteArray("<satellites version=\"1\"/>\n") << 1;
    }

    void xmlRootLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, code);
        const QString file = work(QStringLiteral("satellites.xml"));
        writeAll(file, before);
        const Run r = run({"xml", "parse", page("/thor.html")});
        QCOMPARE(r.code, code);
        const QStringList lines = linesOf(readAll(file));
        // A refused file must be byte-identical afterwards, and stderr must say why.
        if (code != 0) {
            QCOMPARE(readAll(file), before);
            QVERIFY2(r.err.contains(QLatin1String("has no <satellites> line")), qPrintable(r.err));
            return;
        }
        const QStringList old = linesOf(before);
        // An empty file gets a fresh frame whose root sits at index 6, as in xmlParse. Otherwise
        // the index is that of the first line that wholly matches the pattern. The leading and
        // trailing ".*" allow indentation and attributes, and "[ >]" keeps "<satellitesX" from
        // counting.
        const qsizetype root = before.isEmpty() ? 6 : old.indexOf(QRegularExpression(QStringLiteral(".*<satellites[ >].*")));
        // Thor's element goes directly below the root line, and the root line itself is kept as it
        // was.
        QVERIFY(lines.value(root + 1).startsWith(QLatin1String("<sat name=\"Thor")));
        QCOMPARE(lines.value(root), before.isEmpty() ? QStringLiteral("<satellites>") : old.value(root));
    }

    // ---- catalogue download ----

    void catalogueDownload_data()
    {
        QTest::addColumn<QStringList>("options");
        // Each row is one CSV row. BASE is replaced with the server's address before the
        // comparison at the end.
        QTest::addColumn<QStringList>("rows"); // the csv's rows after its header; BASE is the server
        QTest::addColumn<QStringList>("invalid");

        const QString express = QStringLiteral("Express -AM- \"22\",E,180,0,0,0,BASE/express.html,0");
        const QString hotbird = QStringLiteral("Hot Bird 6 / 8 / 9,E,13,0,0,0,BASE/hotbird.html,0");
        const QString intelsat = QStringLiteral("Intelsat 903,W,34,5,0,0,BASE/intelsat.html,0");
        const QString thor = QStringLiteral("Thor 5 / 6,W,0,8,0,0,BASE/thor.html,0");
        // Hot Bird is on the Asia and Europe pages: two rows. Europe's other link is no satellite page.
        QTest::newRow("every region") << QStringList{} << QStringList{express, hotbird, hotbird, intelsat}
                                      << QStringList{"/notsat.html"};
        QTest::newRow("regions in the fixed order") << QStringList{"--regions", "atlantic,asia"}
                                                    << QStringList{express, hotbird, intelsat} << QStringList{};
        QTest::newRow("europe") << QStringList{"--regions=europe"} << QStringList{hotbird} << QStringList{"/notsat.html"};
        QTest::newRow("hd") << QStringList{"--hd"} << QStringList{thor} << QStringList{};
        // Today's region page, read as HTML: a group of two satellites; a mux link and a map site are left out.
        QTest::newRow("today's europe page")
            << QStringList{"--regions", "europe", "--site", "SITE/today"}
            << QStringList{"Hotbird 13F / 13G,E,13,0,0,0,BASE/today/Hotbird-13F-13G.html,0",
                           "Hotbird 13B/13C/13E,E,13,0,0,0,BASE/today/Hotbird-2020.html,0"}
            << QStringList{};
    }

    void catalogueDownload()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, invalid);
        // SITE in a row's options becomes the server base. Rows without their own --site get the
        // base with a trailing slash appended.
        options.replaceInStrings(QStringLiteral("SITE"), base());
        const QStringList site = options.contains(QStringLiteral("--site")) ? QStringList{} : QStringList{"--site", base() + "/"};
        const Run r = run(QStringList{"catalogue", "download"} + options + site);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("%1\n").arg(rows.size()));
        QString expectedErr;
        for (const QString &p : invalid)
            expectedErr += QStringLiteral("Invalid url") + page(p) + QLatin1Char('\n');
        QCOMPARE(r.err, expectedErr);

        QCOMPARE(savedRowCount(workdir()), rows.size());
        // The CSV uses CR LF. Splitting leaves an empty last element that takeLast checks, which
        // proves the file ends with CR LF, before the header is dropped.
        QStringList csv = QString::fromLatin1(readAll(catalogue::csvPath(workdir()))).split(QStringLiteral("\r\n"));
        QCOMPARE(csv.value(0), QStringLiteral("Name,E\\W,Pos, , , ,Transponders,Transponders,"));
        QCOMPARE(csv.takeLast(), QString());
        csv.removeFirst();
        QCOMPARE(csv, rows.replaceInStrings(QStringLiteral("BASE"), base()));
    }

    // Without --site the listing site comes from the "site" setting.
    void catalogueDownloadUsesSiteSetting()
    {
        // The setting lives in the shared config home, so it stays set for every later test in
        // this object.
        QCOMPARE(run({"settings", "set", "site", base()}).code, 0);
        const Run r = run({"catalogue", "download", "--hd"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("1\n"));
        QVERIFY(readAll(catalogue::csvPath(workdir())).contains(page("/thor.html").toLatin1()));
    }

    void catalogueDownloadFailureKeepsFiles_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("site");
        // For rows with a failed page, the expected stderr becomes that page's address, ": ", then
        // this text. Otherwise it is this text alone.
        QTest::addColumn<QString>("error"); // after the failed page's address, when one failed
        QTest::addColumn<QString>("failedPage");
        QTest::newRow("index page 404") << QStringList{"--regions", "asia"} << "/nowhere"
                                        << "HTTP/1.0 404 Not Found" << "/nowhere/asia.html";
        QTest::newRow("server error") << QStringList{"--hd"} << "/status/500"
                                      << "HTTP/1.0 500 Internal Server Error" << "/status/500/hd/index.html";
        QTest::newRow("an index without satellites") << QStringList{"--regions", "america"} << ""
                                                     << "No satellites found; the catalogue files stay as they were" << "";
    }

    // A failed run never replaces the catalogue the user has.
    void catalogueDownloadFailureKeepsFiles()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, site);
        QFETCH(QString, error);
        QFETCH(QString, failedPage);
        if (!failedPage.isEmpty()) // the error names the page that failed
            error = base() + failedPage + QStringLiteral(": ") + error;
        // A successful --hd download first creates both catalogue files, so the failed run has
        // something to leave alone.
        QCOMPARE(run({"catalogue", "download", "--site", base(), "--hd"}).code, 0);
        const QByteArray grid = readAll(catalogue::gridPath(workdir()));
        const QByteArray csv = readAll(catalogue::csvPath(workdir()));
        QVERIFY(!grid.isEmpty() && !csv.isEmpty());

        // --site gets the failing path appended to the base, and the row's options follow it.
        const Run r = run(QStringList{"catalogue", "download", "--site", base() + site} + options);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        // Both files must be byte-identical to what the good run wrote.
        QCOMPARE(readAll(catalogue::gridPath(workdir())), grid);
        QCOMPARE(readAll(catalogue::csvPath(workdir())), csv);
    }

    // ---- catalogue add ----

    void catalogueAdd_data()
    {
        QTest::addColumn<bool>("savedBefore"); // a satellites.txt with two rows in the working folder
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rows");
        // With no satellites.txt, the add starts from the built-in rows, so 906 is the built-in
        // rows plus the added page. With two saved rows the result is 2 + 1 = 3.
        QTest::newRow("built-in rows") << false << QStringList{page("/hotbird.html")} << 906;
        QTest::newRow("saved rows") << true << QStringList{page("/thor.html")} << 3;
        QTest::newRow("the site's preset page") << true << QStringList{"--site", base()} << 3;
    }

    void catalogueAdd()
    {
        QFETCH(bool, savedBefore);
        QFETCH(QStringList, args);
        QFETCH(int, rows);
        if (savedBefore) {
            CatalogueModel model;
            model.appendRow(QStringLiteral("Astra 1"), {"E", "19", "2", "0", "0", "http://example.invalid/astra.html", "0"});
            model.appendRow(QStringLiteral("Amos"), {"W", "4", "0", "0", "0", "http://example.invalid/amos.html", "0"});
            QCOMPARE(catalogue::saveCatalogue(model, workdir()), QString());
            QCOMPARE(savedRowCount(workdir()), 2);
        }
        const Run r = run(QStringList{"catalogue", "add"} + args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("%1\n").arg(rows));
        QCOMPARE(savedRowCount(workdir()), rows);
        const QByteArray csv = readAll(catalogue::csvPath(workdir()));
        // One CR LF per row plus one for the header.
        QCOMPARE(csv.count("\r\n"), rows + 1);
        const QString url = args.contains("--site") ? page("/hotbird.html") : args.last();
        // The added page's address appears exactly once in the CSV.
        QCOMPARE(csv.count(url.toLatin1()), 1);
    }

    void catalogueAddFailureKeepsFiles_data()
    {
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a satellite page") << true << "/notsat.html" << "Invalid url";
        QTest::newRow("not a satellite page, no files yet") << false << "/notsat.html" << "Invalid url";
        QTest::newRow("404") << true << "/nope.html" << "HTTP/1.0 404 Not Found";
    }

    void catalogueAddFailureKeepsFiles()
    {
        QFETCH(bool, savedBefore);
        QFETCH(QString, path);
        QFETCH(QString, error);
        // A successful add first creates the files that the failing add must leave as they are.
        if (savedBefore)
            QCOMPARE(run({"catalogue", "add", page("/thor.html")}).code, 0);
        const QByteArray grid = readAll(catalogue::gridPath(workdir()));
        const QByteArray csv = readAll(catalogue::csvPath(workdir()));
        const Run r = run({"catalogue", "add", page(path)});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        // When no files existed, none may be created. readAll gives empty arrays on both sides, so
        // the comparisons below still hold.
        QCOMPARE(QFile::exists(catalogue::gridPath(workdir())), savedBefore);
        QCOMPARE(readAll(catalogue::gridPath(workdir())), grid);
        QCOMPARE(readAll(catalogue::csvPath(workdir())), csv);
    }

    // A satellites.txt the program refuses is not saved over: what it holds may still be rescued.
    void catalogueAddRefusedFileKept()
    {
        // The program refuses a grid with this content, and no part of it may be overwritten by
        // the refused add.
        writeAll(catalogue::gridPath(workdir()), "9,0\r\n");
        const Run r = run({"catalogue", "add", page("/thor.html")});
        QCOMPARE(r.code, 1);
        // stderr is exactly the program's corrupt-file text for this path, followed by a newline.
        QCOMPARE(r.err, catalogue::corruptFileText(catalogue::gridPath(workdir())) + QLatin1Char('\n'));
        QCOMPARE(readAll(catalogue::gridPath(workdir())), QByteArray("9,0\r\n"));
    }

    // ---- usage errors: nothing fetched, nothing written ----

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("parse without pages") << QStringList{"xml", "parse"};
        // The addresses in these rows are never fetched: argument errors end the run before any
        // page is read.
        QTest::newRow("parse: unknown band") << QStringList{"xml", "parse", "--bands", "x", "http://127.0.0.1:9/a"};
        QTest::newRow("parse: empty bands") << QStringList{"xml", "parse", "--bands=", "http://127.0.0.1:9/a"};
        QTest::newRow("parse: bands without value") << QStringList{"xml", "parse", "--bands"};
        QTest::newRow("parse: xml without file") << QStringList{"xml", "parse", "http://127.0.0.1:9/a", "--xml"};
        QTest::newRow("parse: empty xml file") << QStringList{"xml", "parse", "--xml", "", "http://127.0.0.1:9/a"};
        QTest::newRow("parse: unknown option") << QStringList{"xml", "parse", "--ka", "http://127.0.0.1:9/a"};
        QTest::newRow("check: two files") << QStringList{"xml", "check", "a.xml", "b.xml"};
        QTest::newRow("check: unknown option") << QStringList{"xml", "check", "--quiet"};
        QTest::newRow("check: empty file name") << QStringList{"xml", "check", ""};
        QTest::newRow("download: unknown region") << QStringList{"catalogue", "download", "--regions", "mars"};
        QTest::newRow("download: regions without value") << QStringList{"catalogue", "download", "--regions"};
        QTest::newRow("download: site without value") << QStringList{"catalogue", "download", "--site"};
        QTest::newRow("download: stray argument") << QStringList{"catalogue", "download", "asia"};
        QTest::newRow("add: two pages") << QStringList{"catalogue", "add", "http://127.0.0.1:9/a", "http://127.0.0.1:9/b"};
        QTest::newRow("add: site without value") << QStringList{"catalogue", "add", "--site"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // Usage errors exit with 2, distinct from the 1 of a failed run, and print nothing on
        // stdout.
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        // The usage text names the command and subcommand that were given, such as "usage:
        // sarvento-cli xml parse".
        QVERIFY(r.err.contains(QStringLiteral("usage: sarvento-cli ") + args.value(0) + QLatin1Char(' ') + args.value(1)));
        // Nothing at all may be created in the working folder.
        QCOMPARE(QDir(workdir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

// The test class is declared in this .cpp file, so the moc output is included at the end. The main
// that QTEST_GUILESS_MAIN supplies uses a QCoreApplication.
QTEST_GUILESS_MAIN(TstCliScrapers)
#include "tst_cli_scrapers.moc"
