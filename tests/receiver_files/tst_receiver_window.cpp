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
    void wrongPasswordThenConnectButton();
    void uploadOfABrokenPaneAsksFirst();
    void editCardSharing();
    void overrideQuestionThenReloadAndRestart();
    void restartThroughTelnetWhenWebUnreachable();
    void webSettingsKept();

private:
    std::unique_ptr<TForm1> start(const QString &password = peers::FtpPeer::password());
    bool waitIdle(TForm1 &f, int ms = 20000);
    QTemporaryDir m_home;
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
    QStringList m_errors;
    QStringList m_messages;
    QStringList m_questions;
    bool m_answer = false;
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
    f->FormCreate();
    Ui::TForm1 *ui = f->form();
    ui->Edit1->setText("127.0.0.1");
    ui->Edit2->setText(peers::FtpPeer::user());
    ui->Edit3->setText(password);
    f->receiver()->ftpPort = m_peer.port();
    f->receiver()->confirmUpload = [this](const QString &q) {
        m_questions << q;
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
    // The receiver reloads its services and the window offers to restart its GUI.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{"Services reloaded"}, 5000);
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].startsWith("New satellites appear on the receiver only after its GUI restarts."));
    // The receiver's former copy waits in the working folder under a dated name.
    const QStringList backups = QDir(m_home.filePath("work")).entryList({"satellites.xml.bak-*"});
    QCOMPARE(backups.size(), 1);
    QVERIFY(QRegularExpression("^satellites\\.xml\\.bak-\\d{8}-\\d{6}$").match(backups[0]).hasMatch());
    QFile backup(m_home.filePath("work/" + backups[0]));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), kSatellitesXml);
}

// The pane stays as it was after a refused login; the Connect button, once the password is right, serves the get.
void TestReceiverWindow::wrongPasswordThenConnectButton()
{
    auto f = start("wrong");
    Ui::TForm1 *ui = f->form();
    ui->Memo1->setPlainText("<satellites>\n</satellites>");
    ui->BitBtn17->click();
    QTest::qWait(1500);
    QCOMPARE(ui->Memo1->toPlainText(), QStringLiteral("<satellites>\n</satellites>"));
    QVERIFY(f->receiver()->exchange().PendingGetXml);

    ui->Edit3->setText(peers::FtpPeer::password());
    ui->BitBtn9->click(); // Connect
    QTRY_COMPARE_WITH_TIMEOUT(ui->Memo1->toPlainText(), QString::fromLatin1(kSatellitesXml).chopped(1), 20000);
    QVERIFY(!f->receiver()->exchange().PendingGetXml);
}

// An empty or broken pane: the window asks; no, and nothing is sent; yes, and it is uploaded.
void TestReceiverWindow::uploadOfABrokenPaneAsksFirst()
{
    auto f = start();
    Ui::TForm1 *ui = f->form();
    ui->Memo1->setPlainText("<satellites>\n<sat name=\"cut off");
    m_answer = false;
    ui->BitBtn18->click();
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].contains("without satellites"));
    QTest::qWait(1000);
    QVERIFY(!f->receiver()->exchange().PendingPutXml);
    QVERIFY(!f->ftp()->client().Connected());
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), kSatellitesXml);

    ui->Memo1->clear();
    m_answer = true;
    ui->BitBtn18->click();
    QTRY_COMPARE_WITH_TIMEOUT(read(m_peer, "/etc/tuxbox/satellites.xml"), QByteArray(), 20000);
    QVERIFY(m_questions.value(1).contains("without satellites"));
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
    QCOMPARE(ui->Label7->text(), m_home.filePath("work/newcamd.list"));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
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
    QVERIFY(m_questions.value(0).contains("Telnet"));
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
