// The window with "SSH (SFTP)" chosen on the Setup tab, offscreen, against OpenSSH's sshd on loopback:
// the Setup fields kept, the host-key questions and their texts, the console over an SSH shell, and the
// GUI restart sent over SSH to a server that only records the command it was asked to run.
#include "form1.h"
#include "host_key_texts.h"
#include "private_key_file.h"
#include "receiver_commands.h"
#include "receiver_connection.h"
#include "settings_store.h"
#include "ssh_peers.h"
#include "telnet_tab.h"
#include "test_peers.h"
#include "ui_form1.h"

#include "platform.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Two OpenSSH servers are started once in initTestCase, and init resets the per-test answers. A
// test whose server did not start calls SARVENTO_PEER_UNAVAILABLE with the reason.
class TestWindowSsh : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void setupFieldsKept();
    void hostKeyTexts();
    void consoleOverSsh();
    void consoleWithKeyAndPassphrase();
    void consoleOverDropbear();
    void restartSentOverSsh();

private:
    std::unique_ptr<TForm1> start(const peers::SshPeerBase &peer);
    QString pane(TForm1 &f);
    bool waitForPane(TForm1 &f, const QString &text, int ms = 15000);
    void type(TForm1 &f, const QString &line);

    QTemporaryDir m_home;
    peers::SshPeer m_sshd;
    peers::SshPeer m_recorder; // ForceCommand: writes the command asked for to a file, runs nothing
    // Whether each shared server started. The tests that need a server check its flag first.
    bool m_up = false, m_recorderUp = false;
    // Receives the failure reason from both server starts.
    QString m_why;
    QStringList m_errors, m_messages, m_questions;
    // Every host-key question, for a new key or a changed one, in the order asked. Tests count
    // these to see whether the window asked.
    QList<HostKeyQuestionInfo> m_asked;
    // The answer the unknown-key hook gives. A test sets it to false to decline a key.
    bool m_trust = true;
    // The answer to the changed-key question. While it is false, a changed key stays refused.
    bool m_replaceChanged = false;
    QStringList m_changedOld; // the stored fingerprints the changed-key question showed
};

void TestWindowSsh::initTestCase()
{
    // The config and cache folders point into the temporary home, so known hosts and settings stay
    // inside it. The keychain variable is set to off before any window is built.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_home.filePath("cache").toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    m_up = m_sshd.start(&m_why);
    peers::SshPeer::Options recorder;
    // With ForceCommand, sshd runs this line instead of the requested command and puts the request
    // in SSH_ORIGINAL_COMMAND. The line appends that request to commands.log under the recorder's
    // root; %1 is filled by arg(), and %s belongs to printf.
    recorder.forceCommand = QStringLiteral("printf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >> %1/commands.log")
                                .arg(m_recorder.root());
    m_recorderUp = m_recorder.start(recorder, &m_why);
}

// Each test starts with unknown keys trusted and changed keys refused.
void TestWindowSsh::init()
{
    m_errors.clear();
    m_messages.clear();
    m_questions.clear();
    m_asked.clear();
    m_changedOld.clear();
    m_trust = true;
    m_replaceChanged = false;
}

// start() builds the window and fills in host, user and password. It selects protocol index 1
// (SSH) and the peer's port, then installs host-key hooks that answer with the current flags.
std::unique_ptr<TForm1> TestWindowSsh::start(const peers::SshPeerBase &peer)
{
    auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
    f->desktop.showError = [this](const QString &t) { m_errors << t; };
    f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
    // Every yes/no question is answered yes and recorded, so tests can check its wording.
    f->desktop.askYesNo = [this](const QString &, const QString &q) {
        m_questions << q;
        return true;
    };
    f->FormCreate();
    Ui::TForm1 *ui = f->form();
    ui->Edit1->setText("127.0.0.1");
    ui->Edit2->setText(peer.user());
    ui->Edit3->setText(peer.password());
    ui->cmbProtocol->setCurrentIndex(1);
    ui->spnedtSshPort->setValue(peer.port());
    // The key file is cleared because settings persist between windows; a key stored by an earlier
    // test would otherwise be used.
    ui->edtSshKey->clear();
    ReceiverConnection *c = f->connection();
    c->askHostKey = [this](const HostKeyQuestionInfo &info, std::function<void(bool)> answer) {
        m_asked << info;
        // The callback is answered synchronously, with m_trust as it stands at that moment.
        answer(m_trust);
    };
    c->askChangedHostKey = [this](const HostKeyQuestionInfo &info, const QList<HostKey> &stored,
                                  std::function<void(bool)> answer) {
        m_asked << info;
        // Records the stored fingerprints the question showed, so they can be compared with the
        // server's old key.
        for (const HostKey &k : stored)
            m_changedOld << k.fingerprint();
        answer(m_replaceChanged);
    };
    return f;
}

QString TestWindowSsh::pane(TForm1 &f)
{
    // Console output may still be pending; flushPane pushes it into memo2 before the text is read.
    f.telnet()->flushPane();
    return f.form()->memo2->toPlainText();
}

bool TestWindowSsh::waitForPane(TForm1 &f, const QString &text, int ms)
{
    // Polls every 30 ms until the text appears or the time runs out. qWait processes events, so
    // SSH data keeps arriving meanwhile.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (pane(f).contains(text))
            return true;
        QTest::qWait(30);
    }
    return false;
}

void TestWindowSsh::type(TForm1 &f, const QString &line)
{
    f.form()->edtSendCommand->setFocus();
    f.form()->edtSendCommand->setText(line); // keyClicks takes Latin-1 only
    // Return in the command field sends the line to the shell.
    QTest::keyClick(f.form()->edtSendCommand, Qt::Key_Return);
}

// The choice, the port and the key file are stored as the command line reads them, and come back.
void TestWindowSsh::setupFieldsKept()
{
    {
        // This window is built without start(), so no hooks are installed and the defaults come
        // from the ini. Choosing index 1 enables the key field and disables the Telnet port field.
        auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
        f->FormCreate();
        Ui::TForm1 *ui = f->form();
        QCOMPARE(ui->cmbProtocol->currentText(), QStringLiteral("FTP + Telnet"));
        QVERIFY(!f->connection()->isSsh());
        QVERIFY(!ui->edtSshKey->isEnabled());
        ui->cmbProtocol->setCurrentIndex(1);
        ui->spnedtSshPort->setValue(2222);
        ui->edtSshKey->setText("/keys/receiver_ed25519");
        QVERIFY(ui->edtSshKey->isEnabled() && !ui->spnedtPort->isEnabled());
        // Once SSH is chosen, the endpoint takes the SSH port and key file from the fields.
        const RemoteEndpoint e = f->connection()->endpoint();
        QCOMPARE(e.port, quint16(2222));
        QCOMPARE(e.privateKeyFile, QStringLiteral("/keys/receiver_ed25519"));
        QCOMPARE(f->connection()->makeFiles()->protocolName(), QStringLiteral("sftp"));
    }
    QString error;
    // After the first window is gone, SettingsStore reads the same ini and finds the protocol
    // stored as "sftp" and the port as "2222".
    const SettingsStore store;
    QCOMPARE(store.read("protocol", &error).value_or(QString()), QStringLiteral("sftp"));
    QCOMPARE(store.read("ssh_port", &error).value_or(QString()), QStringLiteral("2222"));
    QCOMPARE(store.read("ssh_key", &error).value_or(QString()), QStringLiteral("/keys/receiver_ed25519"));
    auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
    f->FormCreate();
    QCOMPARE(f->form()->cmbProtocol->currentText(), QStringLiteral("SSH (SFTP)"));
    QCOMPARE(f->form()->spnedtSshPort->value(), 2222);
    QCOMPARE(f->form()->edtSshKey->text(), QStringLiteral("/keys/receiver_ed25519"));
    // Switching back stores "ftp" at once. The endpoint port becomes 21, and the file transfer
    // uses FTP again.
    f->form()->cmbProtocol->setCurrentIndex(0);
    QCOMPARE(store.read("protocol", &error).value_or(QString()), QStringLiteral("ftp"));
    QCOMPARE(f->connection()->endpoint().port, quint16(21));
    QCOMPARE(f->connection()->makeFiles()->protocolName(), QStringLiteral("ftp"));
}

void TestWindowSsh::hostKeyTexts()
{
    // The texts are built from sample values without any connection.
    HostKeyQuestionInfo info{"192.168.1.5", 2222, HostKey{"ssh-ed25519", QByteArray("key blob")}, "/home/u/known_hosts"};
    const QString fp = info.key.fingerprint();
    const QString q = ssh::hostKeyQuestionText(info);
    for (const QString &part : {QStringLiteral("192.168.1.5"), QStringLiteral("2222"), QStringLiteral("ssh-ed25519"),
                                fp, QStringLiteral("Trust this key?"), QStringLiteral("/home/u/known_hosts")})
        QVERIFY2(q.contains(part), qPrintable(part));
    // The question comes last, after every detail.
    QVERIFY(q.trimmed().endsWith(QLatin1String("Trust this key?")));

    // The stored keys are passed as "type fingerprint" strings. The text must show old and new
    // fingerprints and the command-line option followed by the new fingerprint.
    const QString changed = ssh::hostKeyChangedText(info, {"ssh-ed25519 SHA256:old"});
    for (const QString &part : {QStringLiteral("has changed"), QStringLiteral("refused"), QStringLiteral("reflashed"),
                                QStringLiteral("SHA256:old"), fp, QStringLiteral("--accept-changed-host-key ") + fp,
                                QStringLiteral("Accept new key...")})
        QVERIFY2(changed.contains(part), qPrintable(part));
    const QString replace = ssh::hostKeyReplaceText(info, {"ssh-ed25519 SHA256:old"});
    // The replace text gives one "Old:" line and one "New:" line, each with the key type and its
    // fingerprint.
    QVERIFY(replace.contains("Old: ssh-ed25519 SHA256:old") && replace.contains("New: ssh-ed25519 " + fp));
}

// Unknown key declined, then trusted; a command's output in the pane; Restart Enigma typed into the shell
// (killall is a harmless shell function here); wrong password; a dropped connection; a changed key.
void TestWindowSsh::consoleOverSsh()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // Deleting the known-hosts file makes the server's key unknown, so the first handshake that
    // gets that far asks about it.
    QFile::remove(platform::knownHostsFile());
    auto f = start(m_sshd);
    Ui::TForm1 *ui = f->form();
    const QString where = QStringLiteral("127.0.0.1:%1").arg(m_sshd.port());

    // Listening and then closing gives a port that nothing listens on, so the connection attempt
    // is refused at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    ui->spnedtSshPort->setValue(closedPort);
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 15000);
    QVERIFY2(m_errors[0].contains(QStringLiteral("(SSH): Connection refused by 127.0.0.1:%1").arg(closedPort)),
             qPrintable(m_errors[0]));
    // After a failure the connect button is enabled again.
    QVERIFY(ui->btnConnect->isEnabled());
    ui->spnedtSshPort->setValue(m_sshd.port());
    m_errors.clear();

    // Declining the key gives one question and one error. Panel 2 of the Telnet tab states the
    // reason.
    m_trust = false;
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 15000);
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].key.fingerprint(), m_sshd.hostKeyFingerprint());
    QVERIFY2(m_errors[0].startsWith("Cannot connect to " + where + " (SSH): ") && m_errors[0].contains("not accepted"),
             qPrintable(m_errors[0]));
    QCOMPARE(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("The host key was not accepted"));
    QVERIFY(ui->btnConnect->isEnabled());

    m_trust = true;
    // Trusting the key asks a second question and connects.
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
    QCOMPARE(m_asked.size(), 2);
    // The arithmetic shows the line ran in a shell, and the é shows that non-ASCII output reaches
    // the pane intact.
    type(*f, "echo sum=$((40+2)) caf\xc3\xa9");
    QVERIFY2(waitForPane(*f, QString::fromUtf8("sum=42 caf\xc3\xa9")), qPrintable(pane(*f)));
    // Defines a shell function named killall, so the restart command sent by BitBtn8 prints a line
    // instead of stopping anything.
    type(*f, "killall() { echo \"stand-in killall $*\"; }");
    // BitBtn8 first asks its question, which names the command, and then sends killall enigma2
    // into the same shell.
    ui->BitBtn8->click();
    QVERIFY2(waitForPane(*f, "stand-in killall enigma2"), qPrintable(pane(*f)));
    QVERIFY(m_questions.last().contains("killall enigma2"));
    // Still only the single error left over from the declined key.
    QVERIFY(m_errors.size() == 1);
    ui->btnDisconnect->click();
    QCOMPARE(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Disconnected"));
    QVERIFY(!f->telnet()->isConnected());

    // Known now: no question. The connection cut from the receiver's side shows as disconnected.
    ui->btnConnect->click();
    // The key was stored when it was trusted, so no new question is asked.
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
    QCOMPARE(m_asked.size(), 2);
    // Killing the shell's parent, the server's session process, ends the connection from the
    // server side.
    type(*f, "kill -9 $PPID");
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Disconnected"), 15000);
    // Once disconnected, GroupBox5 is disabled and connecting is possible again.
    QVERIFY(ui->btnConnect->isEnabled() && !ui->GroupBox5->isEnabled());

    // A wrong password gives "Login refused" in an error of the same form as before.
    ui->Edit3->setText("wrong");
    m_errors.clear();
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 15000);
    QVERIFY2(m_errors[0].startsWith("Cannot connect to " + where + " (SSH): ") && m_errors[0].contains("Login refused"),
             qPrintable(m_errors[0]));
    ui->Edit3->setText(m_sshd.password());

    // A reflashed receiver: refused unless the user replaces the stored key deliberately.
    const QString oldFingerprint = m_sshd.hostKeyFingerprint();
    QString error;
    // The server now presents a new host key, which no longer matches the stored one.
    QVERIFY2(m_sshd.changeHostKey(&error), qPrintable(error));
    m_errors.clear();
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 15000);
    // The changed-key hook saw exactly the old fingerprint. Because m_replaceChanged is false, the
    // connection is refused and the error names the new fingerprint.
    QCOMPARE(m_changedOld, QStringList{oldFingerprint});
    QVERIFY2(m_errors[0].contains("has changed") && m_errors[0].contains(m_sshd.hostKeyFingerprint()), qPrintable(m_errors[0]));
    QCOMPARE(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("The host key has changed"));
    m_replaceChanged = true;
    ui->btnConnect->click();
    // Accepting the replacement connects and stores the new key.
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
    ui->btnDisconnect->click();
    m_changedOld.clear();
    ui->btnConnect->click(); // the new key is the stored one now
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
    QVERIFY(m_changedOld.isEmpty());
    ui->btnDisconnect->click();
}

// An encrypted key: its passphrase is asked once and kept for the run; a wrong one is asked again.
void TestWindowSsh::consoleWithKeyAndPassphrase()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // The client key file is reported as encrypted. A missing file is reported as Unreadable, with
    // an error naming it.
    QCOMPARE(ssh::privateKeyState(m_sshd.clientKeyFile()), ssh::PrivateKeyState::Encrypted);
    QString error;
    QCOMPARE(ssh::privateKeyState(m_home.filePath("none"), &error), ssh::PrivateKeyState::Unreadable);
    QVERIFY(error.contains("none"));
    auto f = start(m_sshd);
    Ui::TForm1 *ui = f->form();
    // The password is wrong on purpose, so a successful login can only come from the key.
    ui->Edit3->setText("not the password");
    ui->edtSshKey->setText(m_sshd.clientKeyFile());
    QStringList asked;
    QString answer = "wrong phrase";
    // The hook captures answer by reference, so it returns whatever answer holds when the window
    // asks.
    f->connection()->askPassphrase = [&](const QString &file) -> std::optional<QString> {
        asked << file;
        return answer;
    };
    ui->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 15000);
    // The first connect, with the wrong phrase, fails with an SSH error mentioning the passphrase.
    QVERIFY2(m_errors[0].contains("(SSH)") && m_errors[0].contains("wrong passphrase"), qPrintable(m_errors[0]));
    answer = peers::SshPeer::clientKeyPassphrase();
    // Two connects with the right phrase. The hook is asked only on the first, so the right phrase
    // is kept for the run, while the wrong one was not.
    for (int i = 0; i < 2; ++i) {
        ui->btnConnect->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
        type(*f, QStringLiteral("echo key-login-%1").arg(i + 7));
        QVERIFY2(waitForPane(*f, QStringLiteral("key-login-%1").arg(i + 7)), qPrintable(pane(*f)));
        ui->btnDisconnect->click();
    }
    // Two questions in total, both naming the client key file.
    QCOMPARE(asked, QStringList(2, m_sshd.clientKeyFile())); // wrong (then forgotten), right, then kept
}

// As receivers run it: dropbear, with its password login.
void TestWindowSsh::consoleOverDropbear()
{
    // Dropbear is started inside this test only; the test is skipped if it cannot start.
    peers::DropbearPeer dropbear;
    QString why;
    if (!dropbear.start(&why))
        SARVENTO_PEER_UNAVAILABLE(why);
    auto f = start(dropbear);
    f->form()->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connected"), 15000);
    // One question, because this server's key was not yet stored.
    QCOMPARE(m_asked.size(), 1);
    type(*f, "echo drop$((2*21))");
    QVERIFY2(waitForPane(*f, "drop42"), qPrintable(pane(*f)));
    // Exiting the shell ends the session, which shows as Disconnected with no error.
    type(*f, "exit");
    QTRY_COMPARE_WITH_TIMEOUT(f->tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Disconnected"), 15000);
    QVERIFY(m_errors.isEmpty());
}

// After a restore or an upload, with the web interface out of reach: "killall enigma2" goes over SSH.
void TestWindowSsh::restartSentOverSsh()
{
    if (!m_recorderUp)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    auto f = start(m_recorder);
    // The web port is set to a port that was just closed, so the web interface cannot be reached.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    f->form()->spnedtWebPort->setValue(closed.serverPort());
    closed.close();
    QStringList restartQuestions;
    // confirmRestart always answers no. confirmTelnetRestart answers yes and records its question,
    // which must name SSH and the command.
    f->receiver()->confirmRestart = [](const QString &) { return false; };
    f->receiver()->confirmTelnetRestart = [&](const QString &q) {
        restartQuestions << q;
        return true;
    };
    f->receiver()->offerReloadAndRestart();
    // Waits up to 20 s for the message that ends the restart flow.
    QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 20000);
    QCOMPARE(restartQuestions.size(), 1);
    QVERIFY2(restartQuestions[0].contains("through SSH (\"killall enigma2\")"), qPrintable(restartQuestions[0]));
    QCOMPARE(m_messages.last(), QStringLiteral("\"killall enigma2\" was sent; the receiver's GUI starts again."));
    QCOMPARE(f->statusPanel(0), QStringLiteral("Restart sent through SSH"));
    QFile log(m_recorder.root() + "/commands.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log holds exactly one line, so only killall enigma2 reached the recorder.
    QCOMPARE(log.readAll(), QByteArray("killall enigma2\n"));
}

QTEST_MAIN(TestWindowSsh)
#include "tst_window_ssh.moc"
