// The main window as a user meets it: first start, settings between runs, start-up errors, translation.
#include "form1.h"
#include "settings_store.h"
#include "translation.h"
#include "ui_form1.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QStringList m_errors;
    QStringList m_messages;
    QStringList m_opened;

    QString workdir() const { return m_home.filePath(QStringLiteral("sarvento")); }
    QString iniPath() const { return m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")); }

    std::unique_ptr<TForm1> start(const QString &dir = QString())
    {
        auto f = std::make_unique<TForm1>(QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"),
                                                      dir.isEmpty() ? workdir() : dir});
        f->desktop.showError = [this](const QString &t) { m_errors << t; };
        f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
        f->desktop.openAddress = [this](const QString &t) { m_opened << t; };
        f->FormCreate();
        return f;
    }

    QVariant stored(const QString &name) const { return QSettings(iniPath(), QSettings::IniFormat).value(name); }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit()); }

    void init()
    {
        m_errors.clear();
        m_messages.clear();
        m_opened.clear();
    }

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
        ip->clear();
        QCOMPARE(stored("ip").toString(), QString());
        QStringList seen;
        for (QChar c : QStringLiteral("10.0.0.7")) {
            QTest::keyClick(ip, c.toLatin1());
            seen << stored("ip").toString();
        }
        QCOMPARE(seen.first(), QStringLiteral("1"));
        QCOMPARE(seen.at(3), QStringLiteral("10.0"));
        QCOMPARE(seen.last(), QStringLiteral("10.0.0.7"));
        f->form()->spnedtPort->setValue(2323);
        f.reset();

        auto g = start();
        QCOMPARE(g->form()->Edit1->text(), QStringLiteral("10.0.0.7"));
        QCOMPARE(g->form()->spnedtPort->value(), 23); // the Telnet port is never stored
    }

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
        QCOMPARE(f->form()->Edit4->text(), QStringLiteral("/etc/tuxbox/"));
        QCOMPARE(stored("sat").toString(), QStringLiteral("/etc/tuxbox/"));
        QCOMPARE(stored("log").toString(), QString());
        QVERIFY(m_errors.isEmpty());
    }

    void nonStringValueStopsStartup()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue("log", QStringList{QStringLiteral("a"), QStringLiteral("b")});
        }
        auto f = start();
        QCOMPARE(m_errors, QStringList{QStringLiteral("Invalid data type for 'log'")});
        QSettings(iniPath(), QSettings::IniFormat).setValue("log", "root");
    }

    void writeFailureShowsErrorKeepsText()
    {
        auto f = start();
        QFile::remove(iniPath()); // the key vanishes while the program runs
        f->form()->Edit5->setText(QStringLiteral("/x/"));
        QCOMPARE(m_errors, QStringList{QStringLiteral("Failed to set data for 'bo'")});
        QCOMPARE(f->form()->Edit5->text(), QStringLiteral("/x/"));
    }

    void uncreatableWorkingFolderStillOpensWindow()
    {
        QFile::remove(iniPath());
        auto f = start(m_home.filePath(QStringLiteral("no/such/parent")));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().startsWith(QStringLiteral("I/O error")));
        // The later steps were skipped: the settings were not loaded.
        QVERIFY(!QFile::exists(iniPath()));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    }

    void helpAndTopPanelActions()
    {
        auto f = start();
        f->form()->About1->trigger();
        QCOMPARE(m_messages, QStringList{QStringLiteral("Sarvento v 1.")});
        f->form()->Email1->trigger();
        QCOMPARE(m_opened.last(),
                 QStringLiteral("mailto:" SARVENTO_TEST_EMAIL "?subject=Sarvento%20support&body=Hi!%0dMy%20name%20is%20%0d"
                                "%20Windows%20version%20:%20%0d%20Program%20version%20:1.0.0.0"));
        f->form()->Website1->trigger();
        f->form()->mxTPButton123->click();
        f->form()->mxTPButton1->click();
        QCOMPARE(m_opened.mid(1), (QStringList{QStringLiteral(SARVENTO_TEST_WEBSITE),
                                               QStringLiteral(SARVENTO_TEST_WEBSITE "/donation.php"),
                                               QStringLiteral(SARVENTO_TEST_WEBSITE "/skywarden.php")}));
        QVERIFY(TForm1::mailtoText("a@b", "0.0.0.0").endsWith(QStringLiteral("%20Program%20version%20:0.0.0.0")));
    }

    void toolsMenuSwitchesTabs()
    {
        auto f = start();
        QAction *items[] = {f->form()->ransponders1, f->form()->elnet1, f->form()->Ftp1, f->form()->Setup1};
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
        f->resize(810, 698);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        const QList<QWidget *> growing = {ui->ListView1, ui->Memo1, ui->memo2, ui->MFtpListView1, ui->MFtpTreeView1};
        QCOMPARE(ui->GroupBox2->geometry(), QRect(9, 9, 788, 281));
        QCOMPARE(ui->ListView1->height(), 150); // eight rows, as stored
        QList<int> before;
        for (QWidget *w : growing) {
            for (int tab = 0; tab < 4; ++tab) // a page lays out its widgets when shown
                ui->PageControl1->setCurrentIndex(tab);
            before << w->height();
        }
        f->resize(810, 898);
        QCoreApplication::processEvents();
        for (int i = 0; i < growing.size(); ++i) {
            for (int tab = 0; tab < 4; ++tab) // a page lays out its widgets when shown
                ui->PageControl1->setCurrentIndex(tab);
            QVERIFY2(growing[i]->height() > before[i] + 50, qPrintable(growing[i]->objectName()));
        }
        // The catalogue and the xml pane share the extra height.
        QVERIFY(ui->ListView1->height() - 150 > 60 && ui->Memo1->height() - before[1] > 60);

        f->resize(f->minimumSizeHint());
        f->resize(1, 1); // no smaller than the minimum
        QCoreApplication::processEvents();
        for (int tab = 0; tab < 4; ++tab) {
            ui->PageControl1->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (QAbstractButton *b : ui->PageControl1->widget(tab)->findChildren<QAbstractButton *>()) {
                if (!b->isVisible())
                    continue;
                QVERIFY2(b->visibleRegion().boundingRect() == b->rect(),
                         qPrintable(QStringLiteral("%1 cut off on tab %2").arg(b->objectName()).arg(tab)));
            }
        }
    }

    void languageFileChangesCaptions()
    {
        const QString lng = QCoreApplication::applicationDirPath() + QStringLiteral("/test.lng");
        QFile file(lng);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("; a test language\n[TForm1]\nBitBtn2=Nach XML \xc3\xbc" "bernehmen\nTabSheet4=Einstellungen\n"
                   "ToolButton4.Hint=Herunterladen...\nAbout1=\xc3\x9c" "ber\n[ResourceStrings]\nInvalid url=Ung\xc3\xbcltige Adresse\n");
        file.close();
        auto f = start();
        QFile::remove(lng);
        QCOMPARE(f->form()->BitBtn2->text(), QStringLiteral("Nach XML übernehmen"));
        QCOMPARE(f->form()->PageControl1->tabText(3), QStringLiteral("Einstellungen"));
        QCOMPARE(f->form()->ToolButton4->toolTip(), QStringLiteral("Herunterladen..."));
        QCOMPARE(f->form()->About1->text(), QStringLiteral("Über"));
        QCOMPARE(Translation::instance().message(QStringLiteral("Invalid url")), QStringLiteral("Ungültige Adresse"));
        QCOMPARE(Translation::instance().message(QStringLiteral("Sarvento v 1.")), QStringLiteral("Sarvento v 1."));
    }
};

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
