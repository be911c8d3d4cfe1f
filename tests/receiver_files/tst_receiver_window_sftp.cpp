// The one-click commands in the window with "SSH (SFTP)" chosen on the Setup tab, offscreen, against OpenSSH's
// sshd laid out like a receiver under the peer's own folder: the same panes, questions and backups as over
// FTP, and the Ftp tab's FTP client never used.
#include "form1.h"
#include "ftp.h"
#include "ftp_tab.h"
#include "receiver_commands.h"
#include "receiver_connection.h"
#include "receiver_exchange.h"
#include "receiver_root.h"
#include "remote_browser.h"
#include "scripted_webif.h"
#include "ssh_peers.h"
#include "ftp_messenger.h"
#include "ui_form1.h"

#include <QTemporaryDir>
#include <QtTest>

using receiver_root::kNewcamdList;
using receiver_root::kSatellitesXml;

// Drives one TForm1 window against a started sshd peer. initTestCase fills m_up and m_why, and the
// single test either skips or uses the peer's root, user, password, port and host key.
class TestReceiverWindowSftp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void getUploadAndCardSharing();

private:
    // Holds the config, cache and work folders, so the window's settings are kept out of the real
    // user's profile and vanish after the run.
    QTemporaryDir m_home;
    peers::SshPeer m_peer;
    // Stays false until the peer starts. When it does not start, m_why keeps the reason and the
    // test is skipped with it instead of failing.
    bool m_up = false;
    QString m_why;
};

// Gives "<missing>" for an unreadable file, so a comparison against expected content fails visibly
// instead of matching an empty array.
static QByteArray bytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first. QVERIFY inside this void helper only returns from the helper,
// so the calling test goes on after a failed open.
static void write(const QString &file, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void TestReceiverWindowSftp::initTestCase()
{
    // The XDG variables are set before any window is built, so QStandardPaths resolves config and
    // cache under the temporary home.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_home.filePath("cache").toLocal8Bit());
    m_up = m_peer.start(&m_why);
}

void TestReceiverWindowSftp::getUploadAndCardSharing()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    const QString root = m_peer.root();
    // The tuxbox copy and the enigma2 override get different content, so each of the two backups
    // can later be matched to the file it saved.
    write(root + "/etc/tuxbox/satellites.xml", kSatellitesXml);
    const QByteArray override = "<satellites/>\n";
    write(root + "/etc/enigma2/satellites.xml", override);
    write(root + "/usr/keys/newcamd.list", kNewcamdList);
    // The trees written by the test process are handed to the peer's user, the account the SFTP
    // session logs in as through Edit2.
    m_peer.giveToUser(root + "/etc");
    m_peer.giveToUser(root + "/usr");
    ScriptedWebif webif;
    // The reload request is answered with success and the text "Services reloaded", which later
    // ends the message box. Any other request gets a power state that is not in standby.
    webif.script = [](const QByteArray &head) {
        if (head.startsWith("GET /web/servicelistreload?mode=3 "))
            return ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "Services reloaded"));
        return ScriptedWebif::reply(200, "<e2powerstate><e2instandby>false</e2instandby></e2powerstate>");
    };
    QVERIFY(webif.listen());

    QStringList errors, messages, questions, hostKeys;
    TForm1 f(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
    f.desktop.showError = [&](const QString &t) { errors << t; };
    f.desktop.showMessage = [&](const QString &t) { messages << t; };
    // Records generic yes/no questions and answers no.
    f.desktop.askYesNo = [&](const QString &, const QString &q) {
        questions << q;
        return false;
    };
    f.FormCreate();
    Ui::TForm1 *ui = f.form();
    ui->Edit1->setText("127.0.0.1");
    ui->Edit2->setText(m_peer.user());
    // Starts with a wrong password so the first Get exercises the refused-login path.
    ui->Edit3->setText("wrong");
    ui->Edit4->setText(root + "/etc/tuxbox/");
    ui->Edit5->setText(root + "/etc/enigma2/");
    ui->cmbProtocol->setCurrentIndex(1); // SSH (SFTP)
    ui->spnedtSshPort->setValue(m_peer.port());
    ui->spnedtWebPort->setValue(webif.port());
    QVERIFY(f.connection()->isSsh());
    // Accepts the host key and records its fingerprint. The count shows whether the window asks
    // again on later connections.
    f.connection()->askHostKey = [&](const HostKeyQuestionInfo &info, std::function<void(bool)> answer) {
        hostKeys << info.key.fingerprint();
        answer(true);
    };
    ReceiverCommands &commands = *f.receiver();
    // Upload is confirmed, ReplaceBoth writes both the tuxbox and enigma2 copies, and the restart
    // is declined, so the receiver only gets the reload.
    commands.confirmUpload = [&](const QString &q, bool) {
        questions << q;
        return true;
    };
    commands.askOverride = [&](const QStringList &files) {
        questions << "override " + files.join(',');
        return int(ReceiverExchange::OverrideChoice::ReplaceBoth);
    };
    commands.confirmRestart = [&](const QString &q) {
        questions << q;
        return false;
    };
    commands.exchange().overrideFolder = root + "/etc/enigma2/";
    commands.exchange().keysFolder = root + "/usr/keys";
    // The short wait lets the exchange start before running() is polled. Without it the poll could
    // pass before any work begins.
    const auto waitServed = [&] {
        QTest::qWait(50);
        QTRY_VERIFY_WITH_TIMEOUT(!commands.exchange().running(), 30000);
    };

    // A refused password is said in a box naming the receiver; the host key was asked about once.
    ui->Memo1->setPlainText("<satellites>\n</satellites>");
    ui->BitBtn17->click();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 20000);
    QVERIFY2(errors[0].startsWith(QStringLiteral("Login refused by 127.0.0.1:%1").arg(m_peer.port())), qPrintable(errors[0]));
    QCOMPARE(hostKeys, QStringList{m_peer.hostKeyFingerprint()});
    // After the refusal no Get stays pending and the editor keeps its text.
    QVERIFY(!commands.exchange().PendingGetXml);
    QCOMPARE(ui->Memo1->toPlainText(), QStringLiteral("<satellites>\n</satellites>"));

    ui->Edit3->setText(m_peer.password());
    ui->BitBtn17->click(); // Get from Dreambox
    // The editor shows the file without its final newline. The upload adds it back, as checked
    // below with + '\n'.
    QTRY_COMPARE_WITH_TIMEOUT(ui->Memo1->toPlainText(), QString::fromLatin1(kSatellitesXml).chopped(1), 20000);
    waitServed();
    QCOMPARE(hostKeys.size(), 1); // stored: not asked again
    QVERIFY2(!f.tabStatus(TForm1::FtpPage, 0).contains("refused"), qPrintable(f.tabStatus(TForm1::FtpPage, 0)));

    // Changes one frequency so the uploaded content differs from the original.
    const QString edited = QString::fromLatin1(kSatellitesXml).chopped(1).replace("10714000", "10729000");
    ui->Memo1->setPlainText(edited);
    ui->BitBtn18->click(); // Upload to Dreambox
    QTRY_COMPARE_WITH_TIMEOUT(bytes(root + "/etc/enigma2/satellites.xml"), edited.toLatin1() + '\n', 20000);
    waitServed();
    QCOMPARE(bytes(root + "/etc/tuxbox/satellites.xml"), edited.toLatin1() + '\n');
    QCOMPARE(errors.size(), 1);
    // The three questions are the override choice, the upload confirmation and the restart
    // question, in that order.
    QCOMPARE(questions.size(), 3);
    QCOMPARE(questions[0], "override " + root + "/etc/enigma2/satellites.xml");
    QVERIFY2(questions[1].startsWith("The upload replaces on the receiver:"), qPrintable(questions[1]));
    QVERIFY(questions[2].startsWith("New satellites appear on the receiver only after its GUI restarts."));
    // The first backup holds the original tuxbox file and the second holds the override. Their
    // bytes below show which is which.
    const QStringList backups = commands.exchange().lastBackupPaths();
    QCOMPARE(backups.size(), 2);
    QCOMPARE(bytes(backups[0]), kSatellitesXml);
    QCOMPARE(bytes(backups[1]), override);
    // The Ftp tab's session log shows the exchange's own session, as it shows the FTP client's commands.
    const QStringList log = ui->MFtpMessenger1->Lines();
    QVERIFY2(log.filter("get " + root + "/etc/enigma2/satellites.xml").size() == 1
                 && log.filter("put " + root + "/etc/enigma2/satellites.xml").size() == 1,
             qPrintable(log.join('\n')));
    // The message box names the first backup and ends with the web interface's reload text.
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 5000);
    QVERIFY2(messages[0].contains(backups[0]) && messages[0].endsWith("\nServices reloaded"), qPrintable(messages[0]));

    // The card-sharing list arrives in the editor, and Save stores it back over the Ftp tab's SFTP session.
    ui->Editcardsharing1->trigger();
    // The list's CRLF endings are shown as LF, and the final newline is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(f.ftp()->editorText(), QString::fromLatin1(kNewcamdList).replace("\r\n", "\n").chopped(1), 20000);
    waitServed();
    // Save is only clicked once the Ftp tab's browser is connected and idle.
    QTRY_VERIFY_WITH_TIMEOUT(f.ftp()->browser().isConnected() && !f.ftp()->browser().isBusy(), 20000);
    f.ftp()->setEditorText("CWS = 10.0.0.8 10000 user pass 01 02 03 04 05 06 07 08 09 10 11 12 13 14");
    ui->BitBtn11->click(); // Save
    // Only the start of the file is compared, enough to show the new line was stored.
    QTRY_COMPARE_WITH_TIMEOUT(bytes(root + "/usr/keys/newcamd.list").left(16), QByteArray("CWS = 10.0.0.8 1"), 20000);
    // Still the single error from the wrong password, and still one host-key question across all
    // sessions.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(hostKeys.size(), 1);
    // Everything went over SSH: the Ftp tab's FTP client never connected.
    QVERIFY(!f.ftp()->client().Connected());
    QVERIFY(f.ftp()->client().BannerLines().isEmpty());
}

QTEST_MAIN(TestReceiverWindowSftp)
#include "tst_receiver_window_sftp.moc"
