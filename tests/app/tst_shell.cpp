// The main window as a user meets it: first start, settings between runs, start-up errors, translation.
#include "form1.h"
#include "settings_store.h"
#include "translation.h"
#include "ui_form1.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QFile>
#include <QSettings>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each test builds a fresh window through start(), but the ini in the temporary home outlives a
// window. Values one test stores are what the next window reads, unless a test removes the ini
// first.
class TstShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Texts the window would have shown as error dialogs. The hooks installed in start() collect
    // them, and init() clears them before each test.
    QStringList m_errors;
    // Both the message hook and the About hook append here, so a count of messages includes the
    // About text.
    QStringList m_messages;
    // Addresses the window asked the desktop to open, in the order it asked.
    QStringList m_opened;

    // The working folder passed on the command line. firstStartCreatesFolderAndDefaults deletes it
    // to check that start-up creates it again.
    QString workdir() const { return m_home.filePath(QStringLiteral("sarvento")); }
    // The ini the tests read and tamper with directly. It lies inside m_home because initTestCase
    // points XDG_CONFIG_HOME there.
    QString iniPath() const { return m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")); }

    // start() passes --workdir with the default folder when dir is empty. It replaces every
    // desktop hook with a recorder, so no dialog or browser opens, and only then runs FormCreate.
    std::unique_ptr<TForm1> start(const QString &dir = QString())
    {
        auto f = std::make_unique<TForm1>(QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"),
                                                      dir.isEmpty() ? workdir() : dir});
        // The hooks are set before FormCreate because start-up errors, such as a bad setting or a
        // folder that can't be made, are reported from inside it.
        f->desktop.showError = [this](const QString &t) { m_errors << t; };
        f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
        f->desktop.openAddress = [this](const QString &t) { m_opened << t; };
        f->desktop.showAbout = [this](const QString &t) { m_messages << t; };
        f->FormCreate();
        return f;
    }

    // Reads one key from the ini. An absent key gives an invalid QVariant, whose toString() is
    // empty.
    QVariant stored(const QString &name) const { return QSettings(iniPath(), QSettings::IniFormat).value(name); }

private slots:
    // Runs once, before any window exists, so every QSettings in the program and in the tests
    // resolves to the temporary home.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit()); }

    // Runs before each test, so the recorders hold only what the current test caused.
    void init()
    {
        m_errors.clear();
        m_messages.clear();
        m_opened.clear();
    }

    // Removing both the ini and the folder makes FormCreate take its first-run path. The compared
    // strings are the defaults it writes.
    void firstStartCreatesFolderAndDefaults()
    {
        QFile::remove(iniPath());
        QDir(workdir()).removeRecursively();
        auto f = start();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(QDir(workdir()).exists());
        QCOMPARE(stored("ip").toString(), QStringLiteral("192.168.1.5"));
        QCOMPARE(stored("log").toString(), QStringLiteral("root"));
        QCOMPARE(stored("sat").toString(), QStringLiteral("/etc/tuxbox/"));
        QCOMPARE(stored("bo").toString(), QStringLiteral("/etc/enigma2/"));
        // The password never lands in the plain settings file.
        QVERIFY(!QSettings(iniPath(), QSettings::IniFormat).contains(QStringLiteral("pas")));
        // The password field shows a default value, yet that value is absent from the ini.
        // lblPasswordStore must carry some text about where the password is kept instead.
        QCOMPARE(f->form()->Edit3->text(), QStringLiteral("quarzite"));
        QCOMPARE(f->form()->Edit3->echoMode(), QLineEdit::Password);
        QVERIFY(!f->form()->lblPasswordStore->text().isEmpty());
        QCOMPARE(f->form()->PageControl1->currentIndex(), 0);
        QCOMPARE(f->form()->spnedtPort->value(), 23);
    }

    void typingStoresEveryIntermediateText()
    {
        auto f = start();
        QLineEdit *ip = f->form()->Edit1;
        // Clearing the field is itself an edit, so an empty ip is stored before typing starts.
        ip->clear();
        QCOMPARE(stored("ip").toString(), QString());
        QStringList seen;
        for (QChar c : QStringLiteral("10.0.0.7")) {
            // keyClick takes a char, so each QChar goes through toLatin1. That is enough for
            // digits and dots.
            QTest::keyClick(ip, c.toLatin1());
            seen << stored("ip").toString();
        }
        QCOMPARE(seen.first(), QStringLiteral("1"));
        QCOMPARE(seen.at(3), QStringLiteral("10.0"));
        QCOMPARE(seen.last(), QStringLiteral("10.0.0.7"));
        f->form()->spnedtPort->setValue(2323);
        // The first window is destroyed before the second starts, so the values checked next can
        // only come from the ini.
        f.reset();

        auto g = start();
        QCOMPARE(g->form()->Edit1->text(), QStringLiteral("10.0.0.7"));
        QCOMPARE(g->form()->spnedtPort->value(), 2323); // the Telnet port is remembered like the others
        QCOMPARE(stored("telnetport").toString(), QStringLiteral("2323"));
    }

    // Seeds the ini with ip overridden, log empty and sat removed. Closing the scope destroys the
    // QSettings, which writes these changes before the window reads them.
    void deletedValueGetsItsDefaultOthersStay()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue("ip", "10.1.1.1");
            s.setValue("log", "");
            s.remove("sat");
        }
        auto f = start();
        QCOMPARE(f->form()->Edit1->text(), QStringLiteral("10.1.1.1"));
        QCOMPARE(f->form()->Edit2->text(), QString()); // an empty login stays empty
        // A missing key falls back to its default, and the default is written back, as the next
        // checks show. An empty value is kept as it is.
        QCOMPARE(f->form()->Edit4->text(), QStringLiteral("/etc/tuxbox/"));
        QCOMPARE(stored("sat").toString(), QStringLiteral("/etc/tuxbox/"));
        QCOMPARE(stored("log").toString(), QString());
        QVERIFY(m_errors.isEmpty());
    }

    // A string list stored under log is not a plain string. FormCreate reports exactly one error,
    // and that error names the key.
    void nonStringValueStopsStartup()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue("log", QStringList{QStringLiteral("a"), QStringLiteral("b")});
        }
        auto f = start();
        QCOMPARE(m_errors, QStringList{QStringLiteral("Invalid data type for 'log'")});
        // Puts back a valid login so later windows do not stop on this key.
        QSettings(iniPath(), QSettings::IniFormat).setValue("log", "root");
    }

    // The ini is removed under the running window. Editing Edit5 then reports one failure naming
    // 'bo', and the field keeps the typed text instead of reverting.
    void writeFailureShowsErrorKeepsText()
    {
        auto f = start();
        QFile::remove(iniPath()); // the key vanishes while the program runs
        f->form()->Edit5->setText(QStringLiteral("/x/"));
        QCOMPARE(m_errors, QStringList{QStringLiteral("Failed to set data for 'bo'")});
        QCOMPARE(f->form()->Edit5->text(), QStringLiteral("/x/"));
    }

    // The folder's parent path does not exist, so creating the folder fails. Start-up reports a
    // single I/O error and skips the later steps, yet the window can still be shown.
    void uncreatableWorkingFolderStillOpensWindow()
    {
        // Removing the ini first lets its absence below prove that the settings step never ran.
        QFile::remove(iniPath());
        auto f = start(m_home.filePath(QStringLiteral("no/such/parent")));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().startsWith(QStringLiteral("I/O error")));
        // The later steps were skipped: the settings were not loaded.
        QVERIFY(!QFile::exists(iniPath()));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    }

    // The mail link is the first entry in m_opened, which is why the website, donation and
    // skywarden links are compared from mid(1).
    void helpAndTopPanelActions()
    {
        auto f = start();
        f->form()->About1->trigger();
        // The name and version, each library with its version, and a link to the README.
        QCOMPARE(m_messages.size(), 1);
        const QString about = m_messages.first();
        QVERIFY2(about.contains(QStringLiteral("Sarvento 1.0.0.0")), qPrintable(about));
        // The Qt version is taken from qVersion() at run time, so the About text has to name the
        // library actually loaded.
        QVERIFY(about.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
        // Only the shape of the version is checked: major.minor for libcurl and major.minor.patch
        // for libxml2.
        QVERIFY(about.contains(QRegularExpression(QStringLiteral("libcurl \\d+\\.\\d+"))));
        QVERIFY(about.contains(QRegularExpression(QStringLiteral("libxml2 \\d+\\.\\d+\\.\\d+"))));
        QVERIFY(about.contains(QStringLiteral("QtKeychain")));
        QVERIFY(about.contains(QStringLiteral(">README</a>")));
        f->form()->Email1->trigger();
        // In the mailto body, spaces are percent-encoded as %20 and line breaks as %0d. The
        // address comes from a build-time macro.
        QCOMPARE(m_opened.last(),
                 QStringLiteral("mailto:" SARVENTO_TEST_EMAIL "?subject=Sarvento%20support&body=Hi!%0dMy%20name%20is%20%0d"
                                "%20Windows%20version%20:%20%0d%20Program%20version%20:1.0.0.0"));
        f->form()->Website1->trigger();
        f->form()->mxTPButton123->click();
        f->form()->mxTPButton1->click();
        QCOMPARE(m_opened.mid(1), (QStringList{QStringLiteral(SARVENTO_TEST_WEBSITE),
                                               QStringLiteral(SARVENTO_TEST_WEBSITE "/donation.php"),
                                               QStringLiteral(SARVENTO_TEST_WEBSITE "/skywarden.php")}));
        // mailtoText is static, so it can be checked without a window. The text ends with whatever
        // version is passed, here 0.0.0.0.
        QVERIFY(TForm1::mailtoText("a@b", "0.0.0.0").endsWith(QStringLiteral("%20Program%20version%20:0.0.0.0")));
    }

    // The status bar shows the texts of the tab on screen; each tab keeps its own.
    void statusBarPerTab()
    {
        auto f = start();
        Ui::TForm1 *ui = f->form();
        QCOMPARE(f->shownStatusPanel(2), QString()); // Telnet's "Disconnected" is not over the Transponders tab
        ui->BitBtn14->click(); // Save satellites confirms what it did
        const QString saved = f->shownStatusPanel(0);
        QVERIFY2(saved.startsWith(QStringLiteral("Saved 905 satellites")), qPrintable(saved));
        ui->PageControl1->setCurrentIndex(TForm1::TelnetPage);
        QCOMPARE(f->shownStatusPanel(0), QString());
        QCOMPARE(f->shownStatusPanel(2), QStringLiteral("Disconnected"));
        ui->PageControl1->setCurrentIndex(TForm1::FtpPage);
        QCOMPARE(f->shownStatusPanel(0), QStringLiteral("Not connected"));
        QCOMPARE(f->shownStatusPanel(2), QString());
        // setTabStatus stores a text for one tab. While another tab is on screen the shown panel
        // stays empty, and the text appears once Telnet is selected again.
        f->setTabStatus(TForm1::TelnetPage, 2, QStringLiteral("Connected")); // a tab not on screen
        QCOMPARE(f->shownStatusPanel(2), QString());
        ui->PageControl1->setCurrentIndex(TForm1::SetupPage);
        QVERIFY(!f->shownStatusPanel(0).isEmpty());
        ui->PageControl1->setCurrentIndex(TForm1::TelnetPage);
        QCOMPARE(f->shownStatusPanel(2), QStringLiteral("Connected"));
        ui->PageControl1->setCurrentIndex(TForm1::TranspondersPage);
        // The Transponders text from before all the tab switches comes back unchanged.
        QCOMPARE(f->shownStatusPanel(0), saved);
    }

    // Setup: Tab walks the fields from top to bottom.
    void setupTabOrder()
    {
        auto f = start();
        f->show();
        Ui::TForm1 *ui = f->form();
        ui->PageControl1->setCurrentIndex(TForm1::SetupPage);
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QList<QWidget *> fields;
        // Only direct children of GroupBox1 that are visible and accept Tab focus count as fields.
        for (QWidget *w : ui->GroupBox1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->focusPolicy() & Qt::TabFocus && w->isVisible())
                fields << w;
        // The expected order is reading order: by y, then by x within a row. stable_sort keeps the
        // findChildren order for widgets at the same position.
        std::stable_sort(fields.begin(), fields.end(), [](QWidget *a, QWidget *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        QWidget *w = fields.first();
        // Walks the real focus chain from the first field and skips widgets that are not fields,
        // such as labels, hidden widgets or widgets outside GroupBox1. Each stop is compared with
        // the next field in reading order.
        for (int i = 1; i < fields.size(); ++i) {
            w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || w->parentWidget() != ui->GroupBox1)
                w = w->nextInFocusChain();
            QCOMPARE(w->objectName(), fields.at(i)->objectName());
        }
    }

    void toolsMenuSwitchesTabs()
    {
        auto f = start();
        // Each action's index in items is the tab index it is expected to select.
        QAction *items[] = {f->form()->ransponders1, f->form()->elnet1, f->form()->Ftp1, f->form()->Setup1};
        // Index 2 appears twice, so triggering the action of the tab already shown must keep that
        // tab.
        for (int i : {2, 2, 3, 1, 0}) {
            items[i]->trigger();
            QCOMPARE(f->form()->PageControl1->currentIndex(), i);
        }
    }

    // At the default size the layout is the stored one; extra height goes to the lists and panes; at the
    // minimum size every control of every tab is whole.
    void windowResizes()
    {
        auto f = start();
        Ui::TForm1 *ui = f->form();
        // 810×698 is the default size. The window may grow taller only by the few pixels Memo1's
        // ten lines need.
        f->resize(810, 698);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        const QList<QWidget *> growing = {ui->ListView1, ui->Memo1, ui->memo2, ui->MFtpListView1, ui->MFtpTreeView1};
        // The stored layout, the window only as much taller as the xml pane's ten lines need.
        QCOMPARE(f->width(), 810);
        QVERIFY(f->height() >= 698 && f->height() < 698 + 40);
        QCOMPARE(ui->GroupBox2->geometry().topLeft(), QPoint(9, 9));
        QCOMPARE(ui->GroupBox2->width(), 788);
        QVERIFY(ui->GroupBox2->height() >= 281 && ui->GroupBox2->height() < 281 + 20);
        QVERIFY(ui->ListView1->height() >= 150); // eight rows, as stored
        QList<int> before;
        // Every page is shown before heights are read, because a page that has never been shown
        // has not laid out its widgets.
        for (QWidget *w : growing) {
            for (int tab = 0; tab < 4; ++tab) // a page lays out its widgets when shown
                ui->PageControl1->setCurrentIndex(tab);
            before << w->height();
        }
        // The window gets 200 pixels taller, and each growing widget must gain more than 50 of
        // them.
        f->resize(810, 898);
        QCoreApplication::processEvents();
        for (int i = 0; i < growing.size(); ++i) {
            for (int tab = 0; tab < 4; ++tab) // a page lays out its widgets when shown
                ui->PageControl1->setCurrentIndex(tab);
            QVERIFY2(growing[i]->height() > before[i] + 50, qPrintable(growing[i]->objectName()));
        }
        // The catalogue and the xml pane share the extra height.
        QVERIFY(ui->ListView1->height() - before[0] > 60 && ui->Memo1->height() - before[1] > 60);

        // Resizing to the hint and then asking for 1×1 checks that the window stops at its minimum
        // size.
        f->resize(f->minimumSizeHint());
        f->resize(1, 1); // no smaller than the minimum
        QCoreApplication::processEvents();
        // At the minimum size the xml pane still shows ten lines.
        ui->PageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        // The viewport must be at least ten line spacings of Memo1's own font tall.
        QVERIFY2(ui->Memo1->viewport()->height() >= 10 * QFontMetrics(ui->Memo1->font()).lineSpacing(),
                 qPrintable(QString::number(ui->Memo1->viewport()->height())));
        for (int tab = 0; tab < 4; ++tab) {
            ui->PageControl1->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            // A button counts as whole when the bounding box of its visible region equals its full
            // rect. Any clipping by the page or by a neighbour shrinks that region.
            for (QAbstractButton *b : ui->PageControl1->widget(tab)->findChildren<QAbstractButton *>()) {
                if (!b->isVisible())
                    continue;
                QVERIFY2(b->visibleRegion().boundingRect() == b->rect(),
                         qPrintable(QStringLiteral("%1 cut off on tab %2").arg(b->objectName()).arg(tab)));
            }
        }
    }

    // The language file is written next to the executable before start() so FormCreate loads it.
    // Captions and tooltips sit under [TForm1] as Name or Name.Hint, and messages sit under
    // [ResourceStrings].
    void languageFileChangesCaptions()
    {
        const QString lng = QCoreApplication::applicationDirPath() + QStringLiteral("/test.lng");
        QFile file(lng);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The umlauts are written as UTF-8 bytes and compared as QString text, so the loader must
        // read the file as UTF-8.
        file.write("; a test language\n[TForm1]\nBitBtn2=Nach XML \xc3\xbc" "bernehmen\nTabSheet4=Einstellungen\n"
                   "ToolButton4.Hint=Herunterladen...\nAbout1=\xc3\x9c" "ber\n[ResourceStrings]\nInvalid url=Ung\xc3\xbcltige Adresse\n");
        file.close();
        auto f = start();
        // The file is deleted right after start, so the captions checked below come from what
        // FormCreate read. Later windows start untranslated.
        QFile::remove(lng);
        QCOMPARE(f->form()->BitBtn2->text(), QStringLiteral("Nach XML übernehmen"));
        QCOMPARE(f->form()->PageControl1->tabText(3), QStringLiteral("Einstellungen"));
        QCOMPARE(f->form()->ToolButton4->toolTip(), QStringLiteral("Herunterladen..."));
        QCOMPARE(f->form()->About1->text(), QStringLiteral("Über"));
        QCOMPARE(Translation::instance().message(QStringLiteral("Invalid url")), QStringLiteral("Ungültige Adresse"));
        // A message that has no entry in the file comes back as its own key.
        QCOMPARE(Translation::instance().message(QStringLiteral("Sarvento v 1.")), QStringLiteral("Sarvento v 1."));
    }
};

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
