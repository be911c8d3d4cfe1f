// The Transponders tab as a user meets it: the xml pane's buttons, a parse run, the catalogue downloads
// and Add satellite, against the listing-site pages served on loopback.
#include "catalogue_model.h"
#include "form1.h"
#include "transponders_tab.h"
#include "page_fetch.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Drives the Transponders tab through a TForm1 whose settings point its site at a local HTTP peer
// serving fixture pages. Every test that fetches pages skips when that peer did not start.
class TstFormTransponders : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    peers::HttpPeer m_http;
    // Set in initTestCase from whether the HTTP peer started.
    bool m_up = false;
    QStringList m_errors, m_messages;
    QStringList m_saveQuestions; // Save xml's questions about what the receiver would not read
    // The answer handed back to the Save xml problem question. init sets it back to true.
    bool m_saveAnyway = true;

    QString workdir() const { return m_home.filePath(QStringLiteral("work")); }

    std::unique_ptr<TForm1> start()
    {
        auto f = std::make_unique<TForm1>(QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"), workdir()});
        f->desktop.showError = [this](const QString &t) { m_errors << t; };
        f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
        f->desktop.openAddress = [](const QString &) {};
        // Records each problem question and answers with m_saveAnyway, so a test can refuse or
        // accept the save.
        f->transponders()->xmlDialogs.confirmSaveProblems = [this](const QString &t) {
            m_saveQuestions << t;
            return m_saveAnyway;
        };
        f->FormCreate();
        return f;
    }
    static CatalogueModel *catalogue(TForm1 &f) { return qobject_cast<CatalogueModel *>(f.form()->ListView1->model()); }
    // Polls until no run is going, and gives false if one is still going after 30 s.
    static bool waitIdle(TForm1 &f) { return QTest::qWaitFor([&] { return !f.transponders()->scraperRunning(); }, 30000); }
    void setRows(TForm1 &f, const QStringList &pages)
    {
        CatalogueModel *m = catalogue(f);
        m->clearRows();
        for (const QString &p : pages) {
            // Each row takes the page path as its caption and the peer's address for that path as
            // its page cell (subItems[5]), and is ticked.
            m->appendRow(p, {"E", "0", "0", "0", "0", m_http.url(p), "0"});
            m->setTicked(m->count() - 1, true);
        }
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        QString why;
        // The peer serves the SCRAPER_FIXTURES pages. If it fails, m_up stays false.
        m_up = m_http.start(QStringLiteral(SCRAPER_FIXTURES), &why);
        // This is the settings file under the XDG_CONFIG_HOME set just above. It points the site
        // at the peer and sets both delays to 0.
        QSettings ini(m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("site"), m_http.url(QString()));
        ini.setValue(QStringLiteral("fetch_interval_ms"), QStringLiteral("0")); // loopback: no pacing
        ini.setValue(QStringLiteral("retry_delay_ms"), QStringLiteral("0"));
    }

    void init()
    {
        m_errors.clear();
        m_messages.clear();
        m_saveQuestions.clear();
        m_saveAnyway = true;
        // Start-up loads satellites.xml from the working folder, so it is removed to give each
        // test the default pane.
        QFile::remove(workdir() + QStringLiteral("/satellites.xml"));
    }

    void startupFrameClearSaveLoad()
    {
        auto f = start();
        QVERIFY(m_errors.isEmpty());
        QStringList lines = f->transponders()->xmlPaneLines();
        // The default pane has ten lines: header text with the generation line at index 2 and the
        // site address at index 4, and "<satellites>" at index 6.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[6], QStringLiteral("<satellites>"));
        QVERIFY(lines[2].startsWith(QLatin1String("     File generated on ")));
        QCOMPARE(lines[4], QStringLiteral("     ") + f->websiteAddress());

        const QString saved = m_home.filePath(QStringLiteral("out.xml"));
        QString askedFolder, askedName;
        // The save dialog is replaced: it records the folder and name it was offered and answers
        // with a fixed path.
        f->transponders()->xmlDialogs.saveXml = [&](const QString &folder, const QString &name) {
            askedFolder = folder;
            askedName = name;
            return saved;
        };
        f->form()->BitBtn1->click();
        QCOMPARE(askedFolder, workdir());
        QCOMPARE(askedName, QStringLiteral("satellites.xml"));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith("</satellites>\n\n"));
        QVERIFY(!bytes.contains('\r'));
        // The file is written with LF only, and ten line ends follow the ten pane lines, the last
        // "</satellites>" line being followed by an empty one.
        QCOMPARE(bytes.count('\n'), 10);

        // Load: CR LF and CR line ends, Latin-1 bytes.
        const QString loaded = m_home.filePath(QStringLiteral("in.xml"));
        QFile in(loaded);
        QVERIFY(in.open(QIODevice::WriteOnly));
        // The file mixes CR LF, a lone CR and LF line ends, and holds byte 0xB0, which is expected
        // to load as U+00B0.
        in.write("one\r\ntwo \xb0\rthree\n");
        in.close();
        f->transponders()->xmlDialogs.openXml = [&](const QString &, const QString &name) {
            askedName = name;
            return loaded;
        };
        f->form()->BitBtn4->click();
        QCOMPARE(askedName, QStringLiteral("satellites.xml")); // its own name, not the save dialog's
        QCOMPARE(f->transponders()->xmlPaneLines(), (QStringList{"one", QStringLiteral("two ") + QChar(0xB0), "three"}));
        f->transponders()->xmlDialogs.openXml = [&](const QString &, const QString &name) {
            askedName = name;
            return QString(); // cancelled
        };
        f->form()->BitBtn4->click();
        // A cancelled open leaves the three loaded lines, and the next open offers the file chosen
        // before, in.xml.
        QCOMPARE(askedName, QStringLiteral("in.xml")); // each dialog remembers the last name chosen in it
        QCOMPARE(f->transponders()->xmlPaneLines().size(), 3);
        f->transponders()->xmlDialogs.saveXml = [&](const QString &, const QString &name) {
            askedName = name;
            return QString();
        };
        f->form()->BitBtn1->click();
        // The save dialog likewise offers the last name chosen in it, out.xml.
        QCOMPARE(askedName, QStringLiteral("out.xml"));

        // Start-up loads the working folder's satellites.xml.
        QVERIFY(QFile::copy(loaded, workdir() + QStringLiteral("/satellites.xml")));
        auto g = start();
        // A new start-up reads the copied file into the pane.
        QCOMPARE(g->transponders()->xmlPaneLines().first(), QStringLiteral("one"));
    }

    // Save xml checks the pane as the receiver reads it: a text without problems is saved as before; one
    // with problems lists them and is saved only when the user says so.
    void saveXmlAsksAboutProblems()
    {
        auto f = start();
        const QString saved = m_home.filePath(QStringLiteral("checked.xml"));
        QFile::remove(saved);
        int dialogs = 0;
        f->transponders()->xmlDialogs.saveXml = [&](const QString &, const QString &) {
            ++dialogs;
            return saved;
        };
        QStringList lines = f->transponders()->xmlPaneLines();
        lines.insert(7, QStringLiteral("<sat name=\"Hotbird 13G (13.0E)\" flags=\"1\" position=\"130\">"));
        lines.insert(8, QStringLiteral("<transponder frequency=\"10775000\" symbol_rate=\"29900000\" polarization=\"0\"/>"));
        lines.insert(9, QStringLiteral("</sat>"));
        lines.insert(10, QStringLiteral("<sat name=\"Hotbird 13F (13.0E)\" flags=\"1\" position=\"130\">"));
        lines.insert(11, QStringLiteral("</sat>"));
        f->transponders()->setXmlPaneLines(lines);

        m_saveAnyway = false;
        // Refusing the question stops the save before the file dialog is opened.
        f->form()->BitBtn1->click();
        QCOMPARE(m_saveQuestions.size(), 1);
        QVERIFY2(m_saveQuestions.first().contains(QLatin1String(
                     "line 11: 13.0E Hotbird 13F (13.0E): a second satellite at this position")),
                 qPrintable(m_saveQuestions.first()));
        QVERIFY2(m_saveQuestions.first().endsWith(QLatin1String("2 satellites, 0 transponders kept, 1 lost, 1 problems")),
                 qPrintable(m_saveQuestions.first()));
        QCOMPARE(dialogs, 0); // cancelled before any file was chosen
        QVERIFY(!QFile::exists(saved));
        QVERIFY(f->transponders()->hasUnsavedChanges());

        m_saveAnyway = true;
        // Accepting asks the question again and then opens the dialog once.
        f->form()->BitBtn1->click();
        QCOMPARE(m_saveQuestions.size(), 2);
        QCOMPARE(dialogs, 1);
        QVERIFY(QFile::exists(saved));

        // Removing index 10 twice drops the second sat's opening tag and then its closing tag,
        // which has moved up to index 10.
        lines.removeAt(10);
        lines.removeAt(10);
        f->transponders()->setXmlPaneLines(lines);
        f->form()->BitBtn1->click();
        // Only the first sat is left, so no question is asked and the dialog opens directly.
        QCOMPARE(m_saveQuestions.size(), 2); // nothing asked for a text the receiver reads whole
        QCOMPARE(dialogs, 2);
    }

    void xmlFileDialogs_data()
    {
        QTest::addColumn<bool>("forSaving");
        QTest::newRow("Save xml") << true;
        QTest::newRow("Load xml") << false;
    }
    void xmlFileDialogs()
    {
        QFETCH(bool, forSaving);
        // The folder is created first so the dialog's starting directory exists.
        QDir().mkpath(workdir());
        std::unique_ptr<QFileDialog> d(TranspondersTab::newXmlFileDialog(nullptr, workdir(), QStringLiteral("satellites.xml"), forSaving));
        QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("*.xml")});
        QCOMPARE(d->defaultSuffix(), QStringLiteral("xml")); // "mine" is taken as mine.xml, in both dialogs
        // QFileInfo comparison lets two spellings of the same folder match.
        QCOMPARE(QFileInfo(d->directory().absolutePath()), QFileInfo(workdir()));
        QCOMPARE(d->acceptMode(), forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Only the save dialog skips the overwrite prompt.
        QCOMPARE(d->testOption(QFileDialog::DontConfirmOverwrite), forSaving);
        QCOMPARE(QFileInfo(d->selectedFiles().value(0)).fileName(), QStringLiteral("satellites.xml"));
    }

    // A second run refreshes the elements the first one wrote: the same lines, the counter counts what it
    // wrote again, and panel 0 says which positions were refreshed.
    void parseRunWritesAndReparseRefreshes()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        // Hot Bird's page is the first row and Thor's the second.
        setRows(*f, {"/hotbird.html", "/thor.html"});
        f->form()->BitBtn2->click();
        QVERIFY(f->transponders()->scraperRunning());
        // During a run BitBtn3 is disabled, Memo1 is read-only and ProgressBar2 is shown. All
        // three are checked again once the run is over.
        QVERIFY(!f->form()->BitBtn3->isEnabled());
        QVERIFY(f->form()->Memo1->isReadOnly());
        QVERIFY(f->form()->ProgressBar2->isVisibleTo(f.get()));
        QVERIFY(waitIdle(*f));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QCOMPARE(f->form()->Label9->text(), QStringLiteral("15")); // 13 of hotbird (one twice), 2 of thor
        QStringList lines = f->transponders()->xmlPaneLines();
        QCOMPARE(lines[7], QStringLiteral("<sat name=\"Thor 5 / 6 (0.8W)\" flags=\"1\" position=\"-8\">"));
        QCOMPARE(lines[10], QStringLiteral("</sat>"));
        QCOMPARE(lines[11], QStringLiteral("<sat name=\"Hot Bird 6 / 8 / 9 (13.0E)\" flags=\"1\" position=\"130\">"));
        // The ten frame lines, plus the opening and closing tags of two sats, plus the 15
        // transponder lines.
        QCOMPARE(lines.size(), 10 + 4 + 15);
        QCOMPARE(f->statusPanel(0), QString());
        QCOMPARE(f->statusPanel(1), QStringLiteral(" "));
        QCOMPARE(f->statusPanel(2), QStringLiteral("Done"));
        QVERIFY(f->form()->BitBtn3->isEnabled());
        QVERIFY(!f->form()->Memo1->isReadOnly());
        QFile temp(workdir() + QStringLiteral("/temp.txt"));
        QVERIFY(temp.open(QIODevice::ReadOnly));
        // temp.txt holds the Thor page as served, with its CR LF line end and the 0xB0 byte.
        QVERIFY(temp.readAll().contains("Thor 5 & 6 at 0.8\xb0W - LyngSat</title>\r\n"));

        QVERIFY(m_saveQuestions.isEmpty());
        // A second run over the same rows rewrites the same elements in place, and panel 0 reports
        // each position's replaced counts.
        f->form()->BitBtn2->click();
        QVERIFY(waitIdle(*f));
        QCOMPARE(f->form()->Label9->text(), QStringLiteral("15"));
        QCOMPARE(f->transponders()->xmlPaneLines(), lines);
        QCOMPARE(f->statusPanel(0),
                 QStringLiteral("0.8W: 2 transponders replaced by 2; 13.0E: 13 transponders replaced by 13"));
        const QList<QLabel *> labels = f->findChildren<QLabel *>();
        // Some QLabel in the window carries panel 0's text as its tooltip.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->toolTip() == f->statusPanel(0); }));
    }

    // Today's pages are read as HTML; the pages that give no transponder are counted in panel 0 at the end.
    void pagesWithoutTransponders()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        // Two current-style pages, one page without transponders and one that is no satellite
        // page.
        setRows(*f, {"/today/Hotbird-13F-13G.html", "/notransponders.html", "/today/Hotbird-2020.html", "/notsat.html"});
        f->form()->BitBtn2->click();
        QVERIFY(waitIdle(*f));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QCOMPARE(f->form()->Label9->text(), QStringLiteral("17"));
        // notsat.html is no satellite page at all: it is named as such, not counted as a page without transponders.
        QCOMPARE(f->statusPanel(0), QStringLiteral("No satellite on the page notsat.html; 1 pages without transponders"));
        const QString shot = qEnvironmentVariable("SARVENTO_SCREENSHOT");
        // A screenshot is taken only when SARVENTO_SCREENSHOT is set.
        if (!shot.isEmpty())
            f->grab().save(shot);

        setRows(*f, {"/thor.html"}); // a run where every page gives transponders clears the panel
        f->form()->BitBtn2->click();
        QVERIFY(waitIdle(*f));
        // A run with no such pages leaves panel 0 empty.
        QCOMPARE(f->statusPanel(0), QString());
    }

    // Pages that give no satellite write nothing; the status bar names them when the run is over.
    void pagesWithoutSatelliteInTheStatusBar_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("panel0");
        QTest::addColumn<int>("sats");
        QTest::newRow("one error page") << QStringList{"/notsat.html", "/thor.html"} << "No satellite on the page notsat.html" << 1;
        // With two pages giving no satellite, the panel counts them and names only the last one by
        // the final part of its path, here "500".
        QTest::newRow("two, binary last") << QStringList{"/notsat.html", "/thor.html", "/binary/500"}
                                          << "No satellite on 2 pages, the last 500" << 1;
        QTest::newRow("none") << QStringList{"/thor.html"} << "" << 1;
    }

    void pagesWithoutSatelliteInTheStatusBar()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        QFETCH(QStringList, pages);
        QFETCH(QString, panel0);
        QFETCH(int, sats);
        auto f = start();
        setRows(*f, pages);
        f->form()->BitBtn2->click();
        QVERIFY(waitIdle(*f));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QCOMPARE(f->statusPanel(0), panel0);
        int count = 0;
        for (const QString &l : f->transponders()->xmlPaneLines())
            count += l.startsWith(QLatin1String("<sat ")) ? 1 : 0;
        QCOMPARE(count, sats);
        const QString shot = qEnvironmentVariable("SARVENTO_STATUS_SHOT");
        // The screenshot is taken only when asked for and when the panel has text. The window is
        // resized and shown first so the status bar is laid out.
        if (!shot.isEmpty() && !panel0.isEmpty()) {
            f->resize(900, 640);
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.get()));
            f->grab().save(shot);
        }
    }

    void fetchErrorKeepsLinesWritten()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        // The failing page is the middle row of three.
        setRows(*f, {"/thor.html", "/missing.html", "/hotbird.html"});
        f->form()->BitBtn2->click();
        QVERIFY(waitIdle(*f));
        // The error names the satellite, its row and its page before the fetch's own text.
        QCOMPARE(m_errors, QStringList{QStringLiteral("/missing.html (row 2, %1): HTTP/1.0 404 Not Found")
                                           .arg(m_http.url(QStringLiteral("/missing.html")))});
        const QStringList lines = f->transponders()->xmlPaneLines();
        // Only Thor's element (two tags, two transponders) was written. The error ended the run
        // before the Hot Bird page.
        QCOMPARE(lines.size(), 10 + 4);
        QVERIFY(lines[7].startsWith(QLatin1String("<sat name=\"Thor 5 / 6")));
        QCOMPARE(f->statusPanel(0), QStringLiteral("0 of 3 Thor 5 / 6")); // keeps its last text
    }

    void stopEndsTheRun()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        // The run fetches Thor and then the "/silent" path.
        setRows(*f, {"/thor.html", "/silent"});
        f->form()->BitBtn2->click();
        // Waits until Thor's lines are in the pane and panel 0 shows the "0 of" progress, then
        // gives the second fetch 300 ms before Stop is clicked.
        QVERIFY(QTest::qWaitFor([&] { return f->transponders()->xmlPaneLines().size() > 0 && f->statusPanel(0).startsWith("0 of"); }, 10000));
        QTest::qWait(300);
        f->form()->btnStopRun->click();
        QVERIFY(waitIdle(*f));
        QVERIFY(m_errors.isEmpty());
        // Stopping keeps what was written: the ten frame lines and Thor's four, with no error.
        QCOMPARE(f->transponders()->xmlPaneLines().size(), 14);
    }

    void downloadRegionsAndHd()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        f->form()->CheckBox6->setChecked(false); // no Atlantic
        f->form()->BitBtn15->click();
        QVERIFY(waitIdle(*f));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        // A region link to the not-satellite page is reported once, as a message, with the address
        // joined straight after "Invalid url".
        QCOMPARE(m_messages, QStringList{QStringLiteral("Invalid url") + m_http.url(QStringLiteral("/notsat.html"))});
        CatalogueModel *m = catalogue(*f);
        QStringList captions;
        for (int i = 0; i < m->count(); ++i)
            captions << m->caption(i);
        // Hot Bird is on two region pages: two rows.
        QCOMPARE(captions, (QStringList{"Express -AM- \"22\"", "Hot Bird 6 / 8 / 9", "Hot Bird 6 / 8 / 9"}));
        // A downloaded row holds the hemisphere, the position, zeros and its page address.
        QCOMPARE(m->row(1).subItems, (QStringList{"E", "13", "0", "0", "0", m_http.url("/hotbird.html"), "0"}));
        QCOMPARE(f->form()->Label8->text(), QStringLiteral("3"));
        QCOMPARE(f->statusPanel(0), QString());
        QCOMPARE(f->statusPanel(2), QStringLiteral("Done")); // the last page's fetch, nothing after it
        QVERIFY(QFile::exists(workdir() + QStringLiteral("/temp.txt")));

        m_messages.clear();
        // BitBtn16 fills the list with a single row, pointing at the Thor page.
        f->form()->BitBtn16->click();
        QVERIFY(waitIdle(*f));
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->row(0).subItems.value(5), m_http.url("/thor.html"));

        // With all four region boxes unchecked, BitBtn15 fetches nothing. It empties the list and
        // leaves panel 2 as set just before.
        for (QCheckBox *b : {f->form()->CheckBox4, f->form()->CheckBox5, f->form()->CheckBox6, f->form()->CheckBox7})
            b->setChecked(false);
        f->setStatusPanel(2, QStringLiteral("before"));
        f->form()->BitBtn15->click();
        QVERIFY(waitIdle(*f));
        QCOMPARE(m->count(), 0);
        QCOMPARE(f->statusPanel(2), QStringLiteral("before")); // nothing was fetched
        QCOMPARE(f->form()->Label8->text(), QStringLiteral("0"));
    }

    // A page that fails half-way leaves the catalogue as it was, names the page, and closing has nothing to save.
    void failedDownloadKeepsTheCatalogue()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        // With no working folder there is no saved catalogue, so start-up gives the 905 built-in
        // rows.
        QDir(workdir()).removeRecursively();
        QSettings ini(m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("site"), m_http.url(QStringLiteral("/gone")));
        // The settings are synced so the changed site is on disk before start() reads it. After
        // the run they are set back to the peer's root for the tests that follow.
        ini.sync();
        auto f = start();
        QStringList asked;
        f->desktop.askSaveChanges = [&](const QString &text) {
            asked << text;
            return TForm1::Desktop::Answer::Save;
        };
        CatalogueModel *m = catalogue(*f);
        QCOMPARE(m->count(), 905);
        const QVector<CatalogueRow> before = m->rows();
        f->form()->BitBtn15->click();
        QVERIFY(waitIdle(*f));
        ini.setValue(QStringLiteral("site"), m_http.url(QString()));
        ini.sync();
        QCOMPARE(m_errors.size(), 1);
        const QString page = m_http.url(QStringLiteral("/gone/asia.html"));
        // The one error begins with the first failing page's address and contains the 404 status.
        QVERIFY2(m_errors[0].startsWith(page + QStringLiteral(": ")) && m_errors[0].contains(QStringLiteral("404")),
                 qPrintable(m_errors[0]));
        QCOMPARE(m->count(), 905);
        QCOMPARE(m->rows().size(), before.size());
        // Row count and first caption match the copy taken before, so the failure left the
        // catalogue untouched.
        QCOMPARE(m->caption(0), before[0].caption);
        QCOMPARE(f->form()->Label8->text(), QStringLiteral("905"));
        QVERIFY(f->statusPanel(0).startsWith(QStringLiteral("Download failed")));
        QVERIFY(f->statusPanel(2) != QStringLiteral("Done"));
        f->form()->Exit1->trigger();
        // The failed download counts as no change, so Exit asks nothing and writes no
        // satellites.txt.
        QVERIFY(asked.isEmpty());
        QVERIFY(!QFile::exists(workdir() + QStringLiteral("/satellites.txt")));
        m_errors.clear();
    }

    // File > Exit (or the title bar) with unsaved work asks: Save, Discard or Cancel; with none it just closes.
    void closeAsksAboutUnsavedWork_data()
    {
        QTest::addColumn<QString>("change");   // "", "xml", "catalogue" or "load" (a load is no change)
        QTest::addColumn<int>("answer");       // Desktop::Answer
        QTest::addColumn<bool>("dialogSaves"); // the Save xml dialog picks a file (or is cancelled)
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("written"); // files in the working folder afterwards
        using A = TForm1::Desktop::Answer;
        using S = QStringList;
        // An answer of -1 marks the rows where no question is expected.
        QTest::newRow("nothing changed") << "" << -1 << false << true << S{};
        QTest::newRow("xml loaded, nothing changed") << "load" << -1 << false << true << S{"in.xml"};
        QTest::newRow("xml, cancel") << "xml" << int(A::Cancel) << false << false << S{};
        QTest::newRow("xml, discard") << "xml" << int(A::Discard) << false << true << S{};
        QTest::newRow("xml, save") << "xml" << int(A::Save) << true << true << S{"out.xml"};
        QTest::newRow("xml, save, dialog cancelled") << "xml" << int(A::Save) << false << false << S{};
        // Saving the catalogue on closing writes both the csv and the txt file.
        QTest::newRow("catalogue, save") << "catalogue" << int(A::Save) << false << true
                                         << S{"satellites.csv", "satellites.txt"};
    }
    void closeAsksAboutUnsavedWork()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(bool, dialogSaves);
        QFETCH(bool, closes);
        QFETCH(QStringList, written);
        // The working folder is emptied so the file list afterwards holds only what this row
        // wrote.
        QDir(workdir()).removeRecursively();
        auto f = start();
        // The window is shown so whether it closed can be read from isVisible.
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QStringList asked;
        f->desktop.askSaveChanges = [&](const QString &text) {
            asked << text;
            return TForm1::Desktop::Answer(answer);
        };
        f->transponders()->xmlDialogs.saveXml = [&](const QString &folder, const QString &) {
            return dialogSaves ? folder + QStringLiteral("/out.xml") : QString();
        };
        if (change == QLatin1String("xml")) {
            // Typing a character into Memo1 makes the xml pane unsaved.
            QTest::keyClicks(f->form()->Memo1, QStringLiteral("x"));
        } else if (change == QLatin1String("catalogue")) {
            // Selecting the single cell (0, 0) is enough for Delete to remove a row and change the
            // catalogue.
            f->form()->ListView1->selectionModel()->select(catalogue(*f)->index(0, 0), QItemSelectionModel::Select);
            f->form()->BitBtn19->click(); // Delete
        } else if (change == QLatin1String("load")) {
            QFile in(workdir() + QStringLiteral("/in.xml"));
            QVERIFY(in.open(QIODevice::WriteOnly));
            in.write("<satellites>\n</satellites>\n");
            in.close();
            f->transponders()->xmlDialogs.openXml = [&](const QString &folder, const QString &) {
                return folder + QStringLiteral("/in.xml");
            };
            f->form()->BitBtn4->click();
        }
        f->form()->Exit1->trigger();
        // A question is asked exactly when an answer is given. It names Save xml for a pane change
        // and Save satellites for a catalogue change.
        QCOMPARE(asked.size(), answer < 0 ? 0 : 1);
        if (!asked.isEmpty())
            QVERIFY2(asked.first().contains(change == QLatin1String("xml") ? "Save xml" : "Save satellites"),
                     qPrintable(asked.first()));
        QCOMPARE(!f->isVisible(), closes);
        // entryList is sorted by name, so the csv file comes before the txt file.
        QCOMPARE(QDir(workdir()).entryList(QDir::Files, QDir::Name), written);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        if (!closes) { // what was shown is still there, and Discard then closes
            f->desktop.askSaveChanges = [](const QString &) { return TForm1::Desktop::Answer::Discard; };
            QVERIFY(f->close());
        }
        // The form is destroyed before its working folder is removed.
        f.reset();
        QDir(workdir()).removeRecursively(); // the next tests start without these files
    }

    void addSatellite()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
        auto f = start();
        CatalogueModel *m = catalogue(*f);
        m->clearRows();
        QString preset;
        // The input box hook records the preset address and returns it only for the expected
        // caption and prompt.
        f->transponders()->xmlDialogs.inputBox = [&](const QString &caption, const QString &prompt, const QString &p) {
            preset = p;
            return caption == QLatin1String("Add satellite") && prompt == QLatin1String("Enter lyngsat satellite url:")
                       ? p
                       : QString();
        };
        f->form()->BitBtn6->click(); // as cancelling: the preset page
        QVERIFY(waitIdle(*f));
        QCOMPARE(preset, m_http.url(QStringLiteral("/hotbird.html")));
        // Accepting the preset Hot Bird page adds one row, with the caption taken from the page.
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->caption(0), QStringLiteral("Hot Bird 6 / 8 / 9"));
        QCOMPARE(f->form()->Label8->text(), QStringLiteral("1"));

        f->transponders()->xmlDialogs.inputBox = [&](const QString &, const QString &, const QString &) { return m_http.url("/notsat.html"); };
        f->form()->BitBtn6->click();
        QVERIFY(waitIdle(*f));
        // A page that is no satellite page gives only "Invalid url", without the address.
        QCOMPARE(m_messages, QStringList{QStringLiteral("Invalid url")});
        f->transponders()->xmlDialogs.inputBox = [&](const QString &, const QString &, const QString &) { return m_http.url("/nope.html"); };
        f->form()->BitBtn6->click();
        QVERIFY(waitIdle(*f));
        // A missing page reports its address and the fetch text, and the list keeps its one row.
        QCOMPARE(m_errors, QStringList{m_http.url("/nope.html") + QStringLiteral(": HTTP/1.0 404 Not Found")});
        QCOMPARE(m->count(), 1);

        // The same progress and Stop as the other runs.
        m_errors.clear();
        f->transponders()->xmlDialogs.inputBox = [&](const QString &, const QString &, const QString &) { return m_http.url("/silent"); };
        f->form()->BitBtn6->click();
        QVERIFY(f->form()->ProgressBar2->isVisibleTo(f.get()));
        // A one-page run sets the progress maximum to 1 and shows the Stop button.
        QCOMPARE(f->form()->ProgressBar2->maximum(), 1);
        QVERIFY(f->form()->btnStopRun->isVisibleTo(f.get()));
        QTest::qWait(200);
        f->form()->btnStopRun->click();
        QVERIFY(waitIdle(*f));
        QVERIFY(!f->form()->ProgressBar2->isVisibleTo(f.get()));
        QVERIFY(m_errors.isEmpty());
        // Stopping hides the progress bar without an error, and no row is added.
        QCOMPARE(m->count(), 1);
    }
};

QTEST_MAIN(TstFormTransponders)
#include "tst_form_transponders.moc"
