// The one-click commands in the window, offscreen, against vsftpd laid out like a receiver: the xml pane
// and the editor pane filled and sent through the real widgets.
#include "form1.h"
#include "ftp.h"
#include "ftp_tab.h"
#include "receiver_commands.h"
#include "setup_tab.h"
#include "receiver_exchange.h"
#include "receiver_root.h"
#include "scripted_webif.h"
#include "../console/scripted_server.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_messenger.h"
#include "ftp_panel.h"
#include "remote_editor.h"
#include "transponders_tab.h"
#include "ui_form1.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace receiver_root;

class TestReceiverWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void getAndUploadThroughThePane();
    void wrongPasswordSaysSoAndDropsTheRequest();
    void failedLoginDropsTheArmedUpload();
    void droppedSessionDropsTheArmedGet();
    void uploadQuestion();
    void editCardSharing();
    void editorNeverTouchesTheWorkingFolder();
    void editedTextIsNeverDroppedSilently();
    void everyLoginListsItsFolder();
    void overrideQuestionThenReloadAndRestart();
    void restartThroughTelnetWhenWebUnreachable();
    void webSettingsKept();

private:
    std::unique_ptr<TForm1> start(const QString &password = peers::FtpPeer::password());
    bool waitIdle(TForm1 &f, int ms = 20000);
    static QStringList rows(TForm1 &f);
    static void select(TForm1 &f, const QString &name);
    void goTo(TForm1 &f, const QString &folder);
    QTemporaryDir m_home;
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
    QStringList m_errors;
    QStringList m_messages;
    QStringList m_questions;
    QList<bool> m_cancelDefaults; // of the upload questions
    bool m_answer = false;
    TForm1::Desktop::Answer m_saveAnswer = TForm1::Desktop::Answer::Cancel;
    QStringList m_saveQuestions;
    bool m_restart = false;
    bool m_telnetRestart = false;
    std::unique_ptr<ScriptedWebif> m_webif;
};

void TestReceiverWindow::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_home.filePath("cache").toLocal8Bit());
    m_up = m_peer.start(&m_why);
}

void TestReceiverWindow::init()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    layOut(m_peer);
    QDir(m_home.filePath("work")).removeRecursively();
    m_errors.clear();
    m_messages.clear();
    m_questions.clear();
    m_cancelDefaults.clear();
    m_saveQuestions.clear();
    m_answer = true;
    m_restart = m_telnetRestart = false;
    m_webif = std::make_unique<ScriptedWebif>();
    m_webif->script = [](const QByteArray &head) {
        if (head.startsWith("GET /web/servicelistreload?mode=3 "))
            return ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "Services reloaded"));
        return ScriptedWebif::reply(200, "<e2powerstate><e2instandby>false</e2instandby></e2powerstate>");
    };
    QVERIFY(m_webif->listen());
}

std::unique_ptr<TForm1> TestReceiverWindow::start(const QString &password)
{
    auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
    f->desktop.showError = [this](const QString &t) { m_errors << t; };
    f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
    f->desktop.askSaveChanges = [this](const QString &t) {
        m_saveQuestions << t;
        return m_saveAnswer;
    };
    f->desktop.askYesNo = [this](const QString &, const QString &q) {
        m_questions << q;
        return m_answer;
    };
    f->FormCreate();
    Ui::TForm1 *ui = f->form();
    ui->Edit1->setText("127.0.0.1");
    ui->Edit2->setText(peers::FtpPeer::user());
    ui->Edit3->setText(password);
    f->receiver()->ftpPort = m_peer.port();
    f->receiver()->confirmUpload = [this](const QString &q, bool cancelIsDefault) {
        m_questions << q;
        m_cancelDefaults << cancelIsDefault;
        return m_answer;
    };
    ui->spnedtWebPort->setValue(m_webif->port());
    f->receiver()->confirmRestart = [this](const QString &q) {
        m_questions << q;
        return m_restart;
    };
    f->receiver()->confirmTelnetRestart = [this](const QString &q) {
        m_questions << q;
        return m_telnetRestart;
    };
    f->receiver()->askOverride = [this](const QStringList &files) {
        m_questions << "override " + files.join(',');
        return int(ReceiverExchange::OverrideChoice::ReplaceBoth);
    };
    f->ftp()->client().Retries = 0;
    return f;
}

// Until the armed requests are served and the client rests.
bool TestReceiverWindow::waitIdle(TForm1 &f, int ms)
{
    QDeadlineTimer deadline(ms);
    QTest::qWait(50);
    while (!deadline.hasExpired()) {
        if (!f.receiver()->exchange().running() && !f.ftp()->client().Busy())
            return true;
        QTest::qWait(20);
    }
    return false;
}

QStringList TestReceiverWindow::rows(TForm1 &f)
{
    QStringList out;
    TMFtpListView *list = f.form()->MFtpListView1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->caption(r);
    return out;
}

void TestReceiverWindow::select(TForm1 &f, const QString &name)
{
    TMFtpListView *list = f.form()->MFtpListView1;
    list->selectionModel()->clearSelection();
    const int row = int(rows(f).indexOf(name));
    QVERIFY2(row >= 0, qPrintable(name + " not listed: " + rows(f).join(',')));
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestReceiverWindow::goTo(TForm1 &f, const QString &folder)
{
    QVERIFY(waitIdle(f));
    f.ftp()->client().ChangeDirectory(folder);
    QTRY_COMPARE_WITH_TIMEOUT(f.ftp()->client().CurrentDirectory(), folder, 10000);
    QVERIFY(waitIdle(f));
    QTRY_VERIFY_WITH_TIMEOUT(!rows(f).isEmpty(), 10000);
}

void TestReceiverWindow::getAndUploadThroughThePane()
{
    auto f = start();
    Ui::TForm1 *ui = f->form();
    const int tab = ui->PageControl1->currentIndex();
    ui->BitBtn17->click(); // Get from Dreambox
    QTRY_COMPARE_WITH_TIMEOUT(ui->Memo1->toPlainText(), QString::fromLatin1(kSatellitesXml).chopped(1), 20000);
    QVERIFY(waitIdle(*f));
    QCOMPARE(ui->PageControl1->currentIndex(), tab);

    const QString edited = QString::fromLatin1(kSatellitesXml).chopped(1).replace("10714000", "10729000");
    ui->Memo1->setPlainText(edited);
    ui->BitBtn18->click(); // Upload to Dreambox
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/etc/tuxbox/satellites.xml"), edited.toLatin1() + '\n', 20000);
    QVERIFY(waitIdle(*f));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // Asked first; the receiver reloads its services, the message names the backup, and the window offers
    // to restart its GUI.
    const QStringList backups = QDir(m_home.filePath("work")).entryList({"satellites.xml.bak-*"});
    QCOMPARE(backups.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 5000);
    QVERIFY2(m_messages[0].contains(backups[0]) && m_messages[0].endsWith("\nServices reloaded"), qPrintable(m_messages[0]));
    QVERIFY(f->statusPanel(0).contains(backups[0]));
    QCOMPARE(m_questions.size(), 2);
    QVERIFY(m_questions[0].startsWith("The upload replaces on the receiver:"));
    QVERIFY(m_questions[1].startsWith("New satellites appear on the receiver only after its GUI restarts."));
    // The receiver's former copy waits in the working folder under a dated name.
    QVERIFY(QRegularExpression("^satellites\\.xml\\.bak-\\d{8}-\\d{6}$").match(backups[0]).hasMatch());
    QFile backup(m_home.filePath("work/" + backups[0]));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), kSatellitesXml);
}

// A wrong password: said at once in a box and the status bar, no retry, and the get is dropped, so a later
// Connect with the right password fetches nothing into the pane.
void TestReceiverWindow::wrongPasswordSaysSoAndDropsTheRequest()
{
    auto f = start("wrong");
    f->ftp()->client().Retries = 3; // the window's own setting: a refused password is still not tried again
    Ui::TForm1 *ui = f->form();
    ui->Memo1->setPlainText("<satellites>\n</satellites>");
    ui->BitBtn17->click();
    const QString refused = QStringLiteral("Login refused by 127.0.0.1: wrong user name or password");
    QTRY_COMPARE_WITH_TIMEOUT(m_errors, QStringList{refused}, 10000);
    QCOMPARE(f->statusPanel(0), refused);
    QTRY_VERIFY_WITH_TIMEOUT(!f->ftp()->client().Connected(), 10000);
    QTest::qWait(500);
    QCOMPARE(ui->MFtpMessenger1->Lines().filter("COMMAND:>   PASS").size(), 1);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!f->receiver()->exchange().PendingGetXml);

    ui->Edit3->setText(peers::FtpPeer::password());
    ui->BitBtn9->click(); // Connect
    QTRY_VERIFY_WITH_TIMEOUT(rows(*f).contains("etc"), 20000);
    QVERIFY(waitIdle(*f));
    QCOMPARE(ui->Memo1->toPlainText(), QStringLiteral("<satellites>\n</satellites>"));
}

// An upload armed for a login that failed is dropped with it: a later Connect uploads nothing. The error
// names the receiver and port that refused.
void TestReceiverWindow::failedLoginDropsTheArmedUpload()
{
    auto f = start();
    const quint16 closedPort = peers::freePort();
    f->receiver()->ftpPort = closedPort;
    f->form()->Memo1->setPlainText("<satellites>\n</satellites>");
    f->form()->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 10000);
    QVERIFY2(m_errors[0].startsWith(QStringLiteral("Cannot log in to 127.0.0.1:%1: ").arg(closedPort))
                 && m_errors[0].contains("refused", Qt::CaseInsensitive) && m_errors[0].endsWith("Nothing was fetched or sent."),
             qPrintable(m_errors[0]));
    QVERIFY(!f->receiver()->exchange().PendingPutXml);

    f->receiver()->ftpPort = m_peer.port();
    f->form()->BitBtn9->click();
    QTRY_VERIFY_WITH_TIMEOUT(rows(*f).contains("etc"), 20000);
    QVERIFY(waitIdle(*f));
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), kSatellitesXml);
    QVERIFY(m_questions.isEmpty());
}

// The session drops right after the login, before the get was served: the get is dropped with it, so a
// later Connect leaves the pane alone.
void TestReceiverWindow::droppedSessionDropsTheArmedGet()
{
    auto f = start();
    TMFtp &ftp = f->ftp()->client();
    bool dropped = false;
    ftp.AddNotifyListener(ntLoggedIn, [&](TMFtp *c) {
        if (!std::exchange(dropped, true))
            QMetaObject::invokeMethod(c, [c] { c->Disconnect(); }, Qt::QueuedConnection);
    });
    Ui::TForm1 *ui = f->form();
    ui->Memo1->setPlainText("<satellites>\n</satellites>");
    ui->BitBtn17->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 20000);
    QVERIFY2(m_errors[0].contains("closed the connection"), qPrintable(m_errors[0]));
    QVERIFY(!f->receiver()->exchange().PendingGetXml);

    ui->BitBtn9->click();
    QTRY_VERIFY_WITH_TIMEOUT(rows(*f).contains("etc"), 20000);
    QVERIFY(waitIdle(*f));
    QTest::qWait(300);
    QCOMPARE(ui->Memo1->toPlainText(), QStringLiteral("<satellites>\n</satellites>"));
}

// Before every upload: what it replaces, what it sends against the receiver's copy, and the problems;
// Cancel (the default for a text without transponders) changes nothing and keeps no backup.
void TestReceiverWindow::uploadQuestion()
{
    auto f = start();
    Ui::TForm1 *ui = f->form();
    const QString two = QString::fromLatin1(kSatellitesXml).replace(
        "\t</sat>", "\t\t<transponder frequency=\"10729000\" symbol_rate=\"22000000\" polarization=\"1\" "
                    "fec_inner=\"4\" system=\"0\" modulation=\"1\"/>\n\t</sat>");
    ui->Memo1->setPlainText(two);
    m_answer = false;
    ui->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 20000);
    QVERIFY(waitIdle(*f));
    const QString q = m_questions[0];
    QVERIFY2(q.contains("    /etc/tuxbox/satellites.xml\n") && q.contains("It sends 1 satellite with 2 transponders.")
                 && q.contains("The receiver has 1 satellite with 1 transponder now: no change in satellites, +1 transponder."),
             qPrintable(q));
    QCOMPARE(m_cancelDefaults, QList<bool>{false});
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), kSatellitesXml);
    QVERIFY(QDir(m_home.filePath("work")).entryList({"satellites.xml.bak-*"}).isEmpty());
    QCOMPARE(f->statusPanel(0), QStringLiteral("Upload cancelled; nothing on the receiver changed."));

    // No transponder at all, or a broken text: Cancel is the default and the problem is named.
    ui->Memo1->setPlainText("<satellites>\n<sat name=\"cut off");
    ui->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 2, 20000);
    QVERIFY(waitIdle(*f));
    QVERIFY2(m_questions[1].contains("no transponder at all") && m_questions[1].contains("Problems found")
                 && m_questions[1].contains("-1 transponder"),
             qPrintable(m_questions[1]));
    QCOMPARE(m_cancelDefaults.value(1), true);
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), kSatellitesXml);

    m_answer = true;
    ui->Memo1->setPlainText(two);
    ui->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/etc/tuxbox/satellites.xml"), two.toLatin1() + '\n', 20000);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

// The Ftp tab comes up and the editor shows the receiver's list, CR LF or not.
void TestReceiverWindow::editCardSharing()
{
    auto f = start();
    Ui::TForm1 *ui = f->form();
    QFile stale(m_home.filePath("work/newcamd.list"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale\n");
    stale.close();
    ui->Editcardsharing1->trigger();
    QCOMPARE(ui->PageControl1->currentIndex(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(f->ftp()->editorText(), QString::fromLatin1(kNewcamdList).replace("\r\n", "\n").chopped(1),
                              20000);
    // The copy is the editor's scratch copy; the working folder's newcamd.list is the user's and stays.
    QVERIFY(!ui->Label7->text().startsWith(m_home.filePath("work")));
    QCOMPARE(read(m_peer, "/usr/keys/newcamd.list"), kNewcamdList);
    QFile kept(m_home.filePath("work/newcamd.list"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("stale\n"));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

// The editor's copies live apart from the working folder, one per remote path: opening and saving
// /etc/tuxbox/satellites.xml leaves the user's satellites.xml alone, and Save stores where the file came from.
void TestReceiverWindow::editorNeverTouchesTheWorkingFolder()
{
    write(m_peer, "/etc/enigma2/satellites.xml", "<satellites/>\n");
    m_peer.giveToUser(path(m_peer, "/etc/enigma2"));
    auto f = start();
    QFile mine(m_home.filePath("work/satellites.xml"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("mine\n");
    mine.close();
    const auto mineNow = [&] {
        QFile m(mine.fileName());
        return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray("<missing>");
    };
    Ui::TForm1 *ui = f->form();
    ui->BitBtn9->click();
    QTRY_VERIFY_WITH_TIMEOUT(rows(*f).contains("etc"), 20000);
    goTo(*f, "/etc/tuxbox");
    select(*f, "satellites.xml");
    emit ui->MFtpListView1->opened(ui->MFtpListView1->selectionModel()->selectedIndexes().value(0).row()); // double click
    QTRY_COMPARE_WITH_TIMEOUT(f->ftp()->editorText(), QString::fromLatin1(kSatellitesXml).chopped(1), 20000);
    QCOMPARE(mineNow(), QByteArray("mine\n"));
    const QString tuxboxCopy = ui->Label7->text();
    QVERIFY(!tuxboxCopy.startsWith(m_home.filePath("work")));

    // Saved while the list shows another folder: stored back in /etc/tuxbox, not in the folder shown.
    goTo(*f, "/etc/enigma2");
    f->ftp()->setEditorText("<satellites>\n</satellites>");
    ui->BitBtn11->click();
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/etc/tuxbox/satellites.xml"), QByteArray("<satellites>\n</satellites>\n"), 20000);
    QVERIFY(waitIdle(*f));
    QCOMPARE(read(m_peer, "/etc/enigma2/satellites.xml"), QByteArray("<satellites/>\n"));
    QCOMPARE(mineNow(), QByteArray("mine\n"));

    // A same-named file of another folder has a copy of its own.
    select(*f, "satellites.xml");
    emit ui->MFtpListView1->opened(ui->MFtpListView1->selectionModel()->selectedIndexes().value(0).row()); // double click
    QTRY_COMPARE_WITH_TIMEOUT(f->ftp()->editorText(), QStringLiteral("<satellites/>"), 20000);
    QVERIFY(ui->Label7->text() != tuxboxCopy);
    QCOMPARE(mineNow(), QByteArray("mine\n"));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

// Edited text: opening another file or closing the window asks Save / Discard / Cancel; text typed while
// Save's upload runs stays.
void TestReceiverWindow::editedTextIsNeverDroppedSilently()
{
    auto f = start();
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    Ui::TForm1 *ui = f->form();
    ui->BitBtn9->click();
    QTRY_VERIFY_WITH_TIMEOUT(rows(*f).contains("etc"), 20000);
    goTo(*f, "/usr/keys");
    select(*f, "newcamd.list");
    emit ui->MFtpListView1->opened(ui->MFtpListView1->selectionModel()->selectedIndexes().value(0).row()); // double click
    QTRY_VERIFY_WITH_TIMEOUT(f->ftp()->editorText().startsWith("CWS = 10.0.0.7"), 20000);
    QVERIFY(waitIdle(*f));
    f->ftp()->setEditorText("edited");

    // Another file: Cancel keeps the text and opens nothing.
    goTo(*f, "/etc/tuxbox");
    select(*f, "satellites.xml");
    m_saveAnswer = TForm1::Desktop::Answer::Cancel;
    emit ui->MFtpListView1->opened(ui->MFtpListView1->selectionModel()->selectedIndexes().value(0).row()); // double click
    QCOMPARE(m_saveQuestions.size(), 1);
    QVERIFY2(m_saveQuestions[0].contains("/usr/keys/newcamd.list"), qPrintable(m_saveQuestions[0]));
    QTest::qWait(300);
    QCOMPARE(f->ftp()->editorText(), QStringLiteral("edited"));
    // Closing: Cancel keeps the window.
    QVERIFY(!f->close());
    QCOMPARE(m_saveQuestions.size(), 2);
    QVERIFY(f->isVisible());

    // Save, then typing on while the upload runs: the stored text is the one saved, the typed one stays.
    ui->BitBtn11->click();
    f->ftp()->setEditorText("edited further");
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/usr/keys/newcamd.list"), QByteArray("edited\n"), 20000);
    QVERIFY(waitIdle(*f));
    QCOMPARE(f->ftp()->editorText(), QStringLiteral("edited further"));
    QVERIFY(f->ftp()->panel().editor().HasUnsavedChanges());
    m_saveAnswer = TForm1::Desktop::Answer::Save;

    // Closing with it: Save stores it and the window closes once the receiver confirmed it.
    m_saveQuestions.clear();
    f->close();
    QCOMPARE(m_saveQuestions.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/usr/keys/newcamd.list"), QByteArray("edited further\n"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 10000);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

// Connect lists the login folder, and a reconnect never shows the rows of the folder the last session was in.
void TestReceiverWindow::everyLoginListsItsFolder()
{
    auto f = start();
    Ui::TForm1 *ui = f->form();
    ui->BitBtn9->click();
    QTRY_COMPARE_WITH_TIMEOUT(rows(*f), (QStringList{"etc", "usr"}), 20000);
    goTo(*f, "/etc/tuxbox");
    QVERIFY(rows(*f).contains("satellites.xml"));
    ui->BitBtn9->click(); // the server starts the new session at "/"
    QVERIFY(!rows(*f).contains("satellites.xml"));
    QTRY_COMPARE_WITH_TIMEOUT(rows(*f), (QStringList{"etc", "usr"}), 20000);
    QCOMPARE(f->ftp()->client().CurrentDirectory(), QStringLiteral("/"));
}


// enigma2 reads /etc/enigma2/satellites.xml: the window asks, both are replaced, then reload and restart.
void TestReceiverWindow::overrideQuestionThenReloadAndRestart()
{
    write(m_peer, "/etc/enigma2/satellites.xml", "<satellites/>\n");
    m_peer.giveToUser(path(m_peer, "/etc/enigma2"));
    auto f = start();
    m_restart = true;
    f->form()->Memo1->setPlainText("<satellites>\n</satellites>");
    f->form()->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_webif->requests.size(), 2, 20000);
    QCOMPARE(m_questions.value(0), QStringLiteral("override /etc/enigma2/satellites.xml"));
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), QByteArray("<satellites>\n</satellites>\n"));
    QCOMPARE(read(m_peer, "/etc/enigma2/satellites.xml"), QByteArray("<satellites>\n</satellites>\n"));
    QVERIFY(m_webif->requests[0].startsWith("GET /web/servicelistreload?mode=3 "));
    QVERIFY(m_webif->requests[1].startsWith("GET /web/powerstate?newstate=3 "));
    QCOMPARE(QDir(m_home.filePath("work")).entryList({"satellites.xml*.bak-*"}).size(), 2);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

// No web interface: the window says so and, when the user agrees, restarts enigma2 through Telnet.
void TestReceiverWindow::restartThroughTelnetWhenWebUnreachable()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 webPort = closed.serverPort();
    closed.close();
    ScriptedServer telnet;
    telnet.setGreeting("dreambox login: ");
    telnet.setOnReceived([&] {
        const QByteArray got = telnet.received();
        if (got.endsWith(peers::FtpPeer::user().toLatin1() + "\r\n") && !got.contains("Password"))
            telnet.send("Password: ");
        else if (got.endsWith(peers::FtpPeer::password().toLatin1() + "\r\n"))
            telnet.send("\r\nroot@dm800:~# ");
    });
    auto f = start();
    f->form()->spnedtWebPort->setValue(webPort);
    f->form()->spnedtPort->setValue(telnet.port());
    QCOMPARE(f->form()->spnedtPort->value(), int(telnet.port()));
    m_telnetRestart = true;
    f->form()->Memo1->setPlainText("<satellites>\n</satellites>");
    f->form()->BitBtn18->click();
    QTRY_VERIFY_WITH_TIMEOUT(telnet.received().contains("killall enigma2\r"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 5000);
    QVERIFY(m_errors.value(0).contains("not reachable"));
    QCOMPARE(m_questions.filter("Telnet").size(), 1);
}

// The web interface's port and https are stored on change and come back with the next start.
void TestReceiverWindow::webSettingsKept()
{
    const auto open = [this] {
        auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
        f->desktop.showError = [this](const QString &t) { m_errors << t; };
        f->FormCreate();
        return f;
    };
    auto f = open();
    f->form()->spnedtWebPort->setValue(8081);
    f->form()->chkWebHttps->setChecked(true);
    f.reset();
    auto g = open();
    QCOMPARE(g->setup()->webPort(), quint16(8081));
    QVERIFY(g->setup()->webHttps());
    g->form()->spnedtWebPort->setValue(80);
    g->form()->chkWebHttps->setChecked(false);
    QVERIFY(m_errors.isEmpty());
}

QTEST_MAIN(TestReceiverWindow)
#include "tst_receiver_window.moc"
