// The Ftp tab over SFTP against OpenSSH's sshd on loopback: the same views, questions and tools as over
// FTP, the errors a user meets when connecting, Stop of a large transfer and a server that goes away.
#include "ftp_panel_fixture.h"
#include "ftp_messenger.h"
#include "ftp_tree_view.h"
#include "remote_browser.h"
#include "receiver_connection.h"
#include "remote_editor.h"
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "test_peers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTreeView>
#include <csignal>

namespace {
// sshd whose session processes the test can end, as if the receiver went away.
class KillableSshd : public peers::SshPeer
{
public:
    // Ends the server and every session process it started.
    void kill()
    {
        // The master's pid is read before stop(). After the master exits, its children would get a
        // new parent and no longer be found by parent pid.
        const qint64 master = m_process ? m_process->processId() : 0;
        if (master > 0)
            killDescendants(master);
        stop();
    }

private:
    // Scans the numeric entries of /proc and reads each process's parent pid from its stat file.
    // It recurses before killing, so grandchildren are found while their own parent still exists.
    // It only works where /proc has this Linux layout.
    static void killDescendants(qint64 pid)
    {
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &e : entries) {
            bool ok = false;
            const qint64 child = e.toLongLong(&ok);
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, so read after its closing bracket.
            const QByteArray line = stat.readAll();
            // Skips the ')' and the blank after it. For example, "123 (sshd: u) S 45 …" gives "S
            // 45 …", where field 0 is the state and field 1 is the parent pid.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == pid) {
                killDescendants(child);
                ::kill(pid_t(child), SIGKILL);
            }
        }
    }
};
} // namespace

// Every test gets a fresh FtpTabFixture from init, and cleanup rebuilds the server's folder. m_at
// chooses which server makeFile, remote, endpoint and connectAt work with.
class TestFtpPanelSftp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void browseAndTransfer();
    void connectButtonWithSshChosen();
    void editorRoundTrip_data();
    void editorRoundTrip();
    void loginErrors_data();
    void loginErrors();
    void stopWhileConnecting();
    void refusalsNamed();
    void stopLargeUpload();
    void serverGoneMidSession();

private:
    void makeFile(const QString &path, const QByteArray &content);
    QByteArray remote(const QString &path) const;
    RemoteEndpoint endpoint(quint16 port) const;
    std::unique_ptr<SftpRemoteFiles> sftpFiles() const;
    void connectAt(const QString &folder);
    bool settle(int timeoutMs = 15000);
    void grab(const QString &name);

    KillableSshd m_peer;
    peers::DropbearPeer m_dropbear;
    peers::SshPeerBase *m_at = &m_peer; // the server the helpers work with
    // m_up false makes every test skip, except loginErrors, whose refused row needs no server.
    bool m_up = false, m_dropbearUp = false;
    QString m_why, m_dropbearWhy;
    std::unique_ptr<FtpTabFixture> f;
};

void TestFtpPanelSftp::initTestCase()
{
    // A server that fails to start only stores its reason. Each test then decides whether to skip.
    m_up = m_peer.start(&m_why);
    m_dropbearUp = m_dropbear.start(&m_dropbearWhy);
}

void TestFtpPanelSftp::init()
{
    // The test name is compared as bytes. loginErrors gets through here because its refused row
    // needs no server, and its other rows skip themselves.
    if (!m_up && QByteArray(QTest::currentTestFunction()) != "loginErrors")
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // A new fixture means a new temporary home, so config, cache and known_hosts start empty for
    // every test.
    f = std::make_unique<FtpTabFixture>();
    // A receiver-like tree in the server's folder for the test user.
    makeFile(QStringLiteral("/etc/enigma2/settings"), "config.misc.firstrun=false\n");
    makeFile(QStringLiteral("/etc/enigma2/lamedb"), "eDVB services /4/\ntransponders\nend\n");
    makeFile(QStringLiteral("/etc/tuxbox/satellites.xml"), "<satellites>\n</satellites>\n");
    makeFile(QStringLiteral("/usr/keys/newcamd.list"), "CWS = 10.0.0.1 10000 user pass\n");
}

void TestFtpPanelSftp::cleanup()
{
    // m_at is set back to sshd so that a dropbear row does not carry over to the next test.
    f.reset();
    m_at = &m_peer;
    if (!m_up)
        return;
    // The server root is emptied and recreated, then handed back through giveToUser so the next
    // init can write into it.
    QDir(m_peer.root()).removeRecursively();
    QDir().mkpath(m_peer.root());
    m_peer.giveToUser(m_peer.root());
}

void TestFtpPanelSftp::makeFile(const QString &path, const QByteArray &content)
{
    // With sshd down there is no root to write into. Returning quietly lets init still build the
    // fixture for loginErrors.
    if (!m_up && m_at == &m_peer)
        return;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString made = m_at->root();
    // Creates every parent folder, leaving out the last part. For example, "/etc/enigma2/settings"
    // makes root/etc and then root/etc/enigma2.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        made += QLatin1Char('/') + parts[i];
        QDir().mkpath(made);
    }
    QFile file(m_at->root() + path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // giveToUser is applied to the whole root after each write, so the folders just made here are
    // covered too.
    m_at->giveToUser(m_at->root());
}

QByteArray TestFtpPanelSftp::remote(const QString &path) const
{
    QFile file(m_at->root() + path);
    // "<missing>" makes a failed comparison print something readable instead of an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Takes the current server's login with the caller's port, so loginErrors can aim the same login
// at a free port.
RemoteEndpoint TestFtpPanelSftp::endpoint(quint16 port) const
{
    RemoteEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = port;
    ep.user = m_at->user();
    ep.password = m_at->password();
    return ep;
}

std::unique_ptr<SftpRemoteFiles> TestFtpPanelSftp::sftpFiles() const
{
    auto files = std::make_unique<SftpRemoteFiles>();
    // known_hosts lives in the temporary home, and every host key question is answered yes, so the
    // first connection to a new key goes ahead.
    files->setKnownHostsFile(f->home.filePath(QStringLiteral("known_hosts")));
    files->setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
    return files;
}

bool TestFtpPanelSftp::settle(int timeoutMs)
{
    // The short wait first lets a just-started operation report busy, or waitUntil could return at
    // once. This waits on the browser, where the fixture's own settle waits on the FTP client.
    QTest::qWait(30);
    return FtpTabFixture::waitUntil([this] { return !f->tab().browser().isBusy(); }, timeoutMs);
}

void TestFtpPanelSftp::connectAt(const QString &folder)
{
    f->tab().connectOverSsh(sftpFiles(), endpoint(m_at->port()));
    QVERIFY(FtpTabFixture::waitUntil([this] { return f->tab().browser().isConnected(); }, 15000));
    QVERIFY(settle());
    QLineEdit *path = f->ui()->edtPath;
    // The server serves the real file system, so a remote path is the server root's local path
    // plus the tree path.
    path->setText(m_at->root() + folder);
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(FtpTabFixture::waitUntil([&] { return f->tab().browser().currentFolder() == m_at->root() + folder; }));
    QVERIFY(settle());
}

void TestFtpPanelSftp::grab(const QString &name)
{
    // Pictures for a person to look at: SARVENTO_GRAB_DIR=folder.
    const QString dir = qEnvironmentVariable("SARVENTO_GRAB_DIR");
    // Pictures are saved only when SARVENTO_GRAB_DIR is set.
    if (!dir.isEmpty())
        f->form->grab().save(QDir(dir).filePath(name));
}

void TestFtpPanelSftp::browseAndTransfer()
{
    connectAt(QString());
    FtpTabFixture &t = *f;
    // The home folder was listed at login; the tree's root names the protocol.
    QStandardItemModel *nodes = t.ui()->MFtpTreeView1->nodes();
    QCOMPARE(nodes->rowCount(), 1);
    QCOMPARE(nodes->item(0)->text(), QStringLiteral("sftp://127.0.0.1/"));
    QCOMPARE(t.captions(), (QStringList{"Parent Directory", "etc", "usr"}));
    // The status counts exclude "Parent Directory": etc and usr make 2 folders.
    QCOMPARE(t.tabStatus(), m_peer.root() + QStringLiteral(": 2 folder(s), 0 file(s)"));

    // Enter folders with a double click, as over FTP.
    t.clickRow(QStringLiteral("etc"), Qt::NoModifier, true);
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("enigma2")); }));
    QVERIFY(settle());
    t.clickRow(QStringLiteral("enigma2"), Qt::NoModifier, true);
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("lamedb")); }));
    QVERIFY(settle());
    QCOMPARE(t.ui()->edtPath->text(), m_peer.root() + QStringLiteral("/etc/enigma2"));
    QCOMPARE(t.cell(QStringLiteral("lamedb"), FtpListModel::Attributes), QStringLiteral("-rw-r--r--"));
    QCOMPARE(t.cell(QStringLiteral("lamedb"), FtpListModel::Owner), m_peer.user());
    QVERIFY(t.ui()->MFtpMessenger1->Lines().join(QLatin1Char('\n')).contains(QStringLiteral("ls ") + m_peer.root()));
    grab(QStringLiteral("ftp-tab-sftp.png"));

    // Upload over an existing name asks first; No leaves the receiver's file as it was.
    const QString local = t.home.filePath(QStringLiteral("settings"));
    QFile out(local);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("config.misc.firstrun=true\n");
    out.close();
    t.openAnswer = {local};
    // With the answer No, the question is recorded once and the remote file keeps its "false"
    // content.
    t.yes = false;
    t.ui()->ToolButton5->click();
    QCOMPARE(t.questions.size(), 1);
    QVERIFY(t.questions.first().contains(QStringLiteral("settings")));
    QVERIFY(settle());
    QCOMPARE(remote(QStringLiteral("/etc/enigma2/settings")), QByteArray("config.misc.firstrun=false\n"));
    t.yes = true;
    // The second click reuses openAnswer, and this time the upload replaces the file.
    t.ui()->ToolButton5->click();
    QVERIFY(t.waitUntil([&] { return remote(QStringLiteral("/etc/enigma2/settings")).contains("true"); }));
    QVERIFY(settle());

    // Several files go one after another into one folder.
    t.select({"lamedb", "settings"});
    // With two rows selected, the target comes from downloadFolder. With one row, as below, it
    // comes from saveFile.
    t.panel().dialogs.downloadFolder = [&] { return t.home.filePath(QStringLiteral("many")); };
    QDir().mkpath(t.home.filePath(QStringLiteral("many")));
    t.ui()->ToolButton4->click();
    QVERIFY(t.waitUntil([&] { return QFile::exists(t.home.filePath(QStringLiteral("many/settings"))); }));
    QVERIFY(settle());
    QVERIFY(QFile::exists(t.home.filePath(QStringLiteral("many/lamedb"))));

    // Download into a local file.
    t.select({"lamedb"});
    t.saveAnswer = t.home.filePath(QStringLiteral("lamedb.copy"));
    t.ui()->ToolButton4->click();
    QVERIFY(t.waitUntil([&] { return QFile::exists(t.saveAnswer); }));
    QVERIFY(settle());
    QFile copy(t.saveAnswer);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), remote(QStringLiteral("/etc/enigma2/lamedb")));

    // Create a folder, change a file's permissions, rename, then delete after the question.
    t.inputAnswer = QStringLiteral("backup");
    t.ui()->ToolButton11->click();
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("backup")); }));
    QVERIFY(settle());
    QVERIFY(QFileInfo(m_peer.root() + QStringLiteral("/etc/enigma2/backup")).isDir());
    t.select({"lamedb"});
    // Mode 0600 has to show as "-rw-------" in the list and also on the real file.
    t.panel().dialogs.permissions = [](const QString &, int &mode) { mode = 0600; return true; };
    t.ui()->BitBtn12->click();
    QVERIFY(t.waitUntil([&] { return t.cell(QStringLiteral("lamedb"), FtpListModel::Attributes) == QLatin1String("-rw-------"); }));
    QVERIFY(settle());
    const QFileDevice::Permissions mode = QFile::permissions(m_peer.root() + QStringLiteral("/etc/enigma2/lamedb"));
    QVERIFY(mode.testFlag(QFileDevice::WriteOwner) && !mode.testFlag(QFileDevice::ReadGroup)
            && !mode.testFlag(QFileDevice::ReadOther));
    t.select({"settings"});
    t.inputAnswer = QStringLiteral("settings.old");
    t.panel().Rename1Click();
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("settings.old")); }));
    QVERIFY(settle());
    t.questions.clear();
    // One question covers both items, and the folder is named with "backup/ (folder)".
    t.select({"backup", "settings.old"});
    t.ui()->ToolButton6->click();
    QCOMPARE(t.questions.size(), 1);
    QVERIFY(t.questions.first().contains(QStringLiteral("backup/ (folder)")));
    QVERIFY(t.waitUntil([&] { return !t.captions().contains(QStringLiteral("backup")) && !t.captions().contains(QStringLiteral("settings.old")); }));
    QVERIFY(settle());
    QVERIFY(!QFile::exists(m_peer.root() + QStringLiteral("/etc/enigma2/settings.old")));
    QCOMPARE(t.errors, QStringList());

    // A click on a folder in the tree goes there.
    QStandardItem *etc = nullptr;
    // Walks up from the current node (enigma2) to find etc, then looks among its children for
    // tuxbox.
    for (QStandardItem *n = t.ui()->MFtpTreeView1->currentNode(); n; n = n->parent())
        if (n->text() == QLatin1String("etc"))
            etc = n;
    QVERIFY(etc);
    QStandardItem *tuxbox = nullptr;
    for (int r = 0; r < etc->rowCount(); ++r)
        if (etc->child(r)->text() == QLatin1String("tuxbox"))
            tuxbox = etc->child(r);
    QVERIFY(tuxbox);
    QTreeView *tree = t.ui()->MFtpTreeView1;
    // Scrolling first puts the row on screen, so the click at the centre of its rectangle hits it.
    tree->scrollTo(tuxbox->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tuxbox->index()).center());
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("satellites.xml")); }));
    QVERIFY(settle());
    t.panel().LargeIcons1Click(t.form->findChild<QAction *>(QStringLiteral("Details1")));
    QVERIFY(t.tab().editRemoteFile(QStringLiteral("satellites.xml")));
    QVERIFY(t.waitUntil([&] { return t.tab().editorText().contains(QStringLiteral("<satellites>")); }));
    QVERIFY(settle());
    t.select({"satellites.xml"});
    grab(QStringLiteral("ftp-tab-sftp-details.png"));

    // Parent Directory, then a dropped file lands in the folder shown.
    t.ui()->ToolButton8->click();
    QVERIFY(t.waitUntil([&] { return t.captions().contains(QStringLiteral("tuxbox")); }));
    QVERIFY(settle());
    // After Parent Directory the shown folder is /etc, so the dropped file must land as
    // /etc/settings.
    t.list()->dropFiles({local});
    QVERIFY(t.waitUntil([&] { return remote(QStringLiteral("/etc/settings")).contains("true"); }));
    QVERIFY(settle());

    // Disconnect: nothing claims a connection any more.
    t.ui()->ToolButton2->click();
    // Disconnecting empties the list, the tree and the path box.
    QVERIFY(t.waitUntil([&] { return t.captions().isEmpty() && nodes->rowCount() == 0; }));
    QCOMPARE(t.tabStatus(), QStringLiteral("Disconnected"));
    QVERIFY(t.ui()->edtPath->text().isEmpty());
    grab(QStringLiteral("ftp-tab-sftp-disconnected.png"));
}

void TestFtpPanelSftp::connectButtonWithSshChosen()
{
    // As a person does it: the Setup tab's choice and login, then Connect on the Ftp tab.
    Ui::TForm1 *ui = f->ui();
    ui->Edit1->setText(QStringLiteral("127.0.0.1"));
    ui->Edit2->setText(m_peer.user());
    ui->Edit3->setText(m_peer.password());
    ui->cmbProtocol->setCurrentIndex(ui->cmbProtocol->findText(QStringLiteral("SSH (SFTP)")));
    ui->spnedtSshPort->setValue(m_peer.port());
    QStringList asked;
    f->form->connection()->askHostKey = [&](const HostKeyQuestionInfo &info, std::function<void(bool)> answer) {
        asked << info.key.fingerprint();
        answer(true);
    };
    // Two connect and disconnect rounds. Only the first round may ask about the host key.
    for (int round = 0; round < 2; ++round) {
        ui->BitBtn9->click();
        QVERIFY(f->waitUntil([&] { return f->tab().browser().isConnected(); }, 15000));
        QVERIFY(settle());
        QCOMPARE(ui->MFtpTreeView1->nodes()->item(0)->text(), QStringLiteral("sftp://127.0.0.1/"));
        QVERIFY(f->tabStatus().contains(QStringLiteral("folder(s)")));
        ui->ToolButton2->click();
        QVERIFY(f->waitUntil([&] { return f->tabStatus() == QLatin1String("Disconnected"); }));
    }
    // The key was asked about once, then known from the program's own known-hosts file.
    QCOMPARE(asked, QStringList{m_peer.hostKeyFingerprint()});
    QCOMPARE(f->errors, QStringList());
}

void TestFtpPanelSftp::editorRoundTrip_data()
{
    QTest::addColumn<bool>("dropbear");
    QTest::newRow("sshd") << false;
    QTest::newRow("dropbear") << true; // as most receivers run it
}

void TestFtpPanelSftp::editorRoundTrip()
{
    QFETCH(bool, dropbear);
    if (dropbear) {
        if (!m_dropbearUp)
            SARVENTO_PEER_UNAVAILABLE(m_dropbearWhy);
        // init wrote files only under sshd's root, so the file is written again under dropbear's
        // root.
        m_at = &m_dropbear;
        makeFile(QStringLiteral("/usr/keys/newcamd.list"), "CWS = 10.0.0.1 10000 user pass\n");
    }
    connectAt(QStringLiteral("/usr/keys"));
    // A double click on a file opens it in the editor rather than entering it.
    f->clickRow(QStringLiteral("newcamd.list"), Qt::NoModifier, true);
    QVERIFY(f->waitUntil([&] { return f->tab().editorText().startsWith(QStringLiteral("CWS = 10.0.0.1")); }));
    QVERIFY(settle());
    const QString remotePath = m_at->root() + QStringLiteral("/usr/keys/newcamd.list");
    QVERIFY(f->waitUntil([&] { return f->ui()->lblEditorFile->text() == remotePath; }));
    f->tab().setEditorText(QStringLiteral("CWS = 10.0.0.9 10000 user pass"));
    QVERIFY(f->waitUntil([&] { return f->ui()->BitBtn11->isEnabled(); }));
    f->ui()->BitBtn11->click();
    QVERIFY(f->waitUntil([&] { return remote(QStringLiteral("/usr/keys/newcamd.list")).startsWith("CWS = 10.0.0.9"); }));
    QVERIFY(settle());
    // The editor text was set without a trailing newline, and the saved file ends with one.
    QCOMPARE(remote(QStringLiteral("/usr/keys/newcamd.list")), QByteArray("CWS = 10.0.0.9 10000 user pass\n"));
    QVERIFY(f->waitUntil([&] { return f->tab().editorText().isEmpty(); }));
    QCOMPARE(f->errors, QStringList());
}

void TestFtpPanelSftp::loginErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    // Each row gives its kind and a substring expected in both the error and the tab status. The
    // refused row uses a free port and runs without any server.
    QTest::newRow("refused") << "refused" << "Connection refused";
    QTest::newRow("wrong password") << "password" << "refused";
    QTest::newRow("no SFTP subsystem") << "subsystem" << "FTP";
}

void TestFtpPanelSftp::loginErrors()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    // Declared outside the branches, so the second server lives until the test returns.
    peers::SshPeer noSftp;
    RemoteEndpoint ep = endpoint(m_peer.port());
    if (kind == QLatin1String("refused")) {
        ep.port = peers::freePort();
    } else if (!m_up) {
        SARVENTO_PEER_UNAVAILABLE(m_why);
    } else if (kind == QLatin1String("password")) {
        ep.password = QStringLiteral("not-the-password");
    } else {
        QString why;
        if (!noSftp.start({.sftp = false}, &why))
            SARVENTO_PEER_UNAVAILABLE(why);
        ep.port = noSftp.port();
        ep.user = noSftp.user();
        ep.password = noSftp.password();
    }
    f->tab().connectOverSsh(sftpFiles(), ep);
    QVERIFY(f->waitUntil([&] { return !f->errors.isEmpty(); }, 15000));
    QVERIFY2(f->errors.first().contains(named), qPrintable(f->errors.first()));
    grab(QStringLiteral("ftp-tab-sftp-%1.png").arg(kind));
    QVERIFY2(f->tabStatus().contains(named), qPrintable(f->tabStatus()));
    QVERIFY(!f->tab().browser().isConnected());
    QCOMPARE(f->ui()->MFtpTreeView1->nodes()->rowCount(), 0);
    QVERIFY(f->captions().isEmpty());
}

void TestFtpPanelSftp::stopWhileConnecting()
{
    // A server that takes the connection and never answers; Stop gives up without an error box.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    f->tab().connectOverSsh(sftpFiles(), endpoint(silent.serverPort()));
    // No socket is ever read here, so after the client connects the listener never answers.
    QVERIFY(f->waitUntil([&] { return silent.hasPendingConnections() || silent.nextPendingConnection(); }));
    QVERIFY(f->tab().browser().isBusy());
    f->ui()->ToolButton10->click();
    // After settling, 200 ms more gives a late error box time to be recorded.
    QVERIFY(settle(3000));
    QTest::qWait(200);
    QCOMPARE(f->errors, QStringList());
    QVERIFY(!f->tab().browser().isConnected());
    QCOMPARE(f->tabStatus(), QStringLiteral("Disconnected"));
}

void TestFtpPanelSftp::refusalsNamed()
{
    // A folder the login may read but not change, as /etc is for a user other than root.
    connectAt(QStringLiteral("/etc"));
    // Owner and others may read and enter but not write. The change comes after connecting, so the
    // listing still works.
    QFile::setPermissions(m_peer.root() + QStringLiteral("/etc"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString local = f->home.filePath(QStringLiteral("new.conf"));
    QFile out(local);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("x\n");
    out.close();
    f->openAnswer = {local};
    f->ui()->ToolButton5->click();
    QVERIFY(f->waitUntil([&] { return !f->errors.isEmpty(); }));
    // "ermission denied" matches both "Permission" and "permission".
    QVERIFY2(f->errors.first().contains(QStringLiteral("Upload of")) && f->errors.first().contains(QStringLiteral("ermission denied")),
             qPrintable(f->errors.first()));
    QVERIFY(settle());
    // The refused folder creation is reported in the status and the messenger, and the session
    // stays connected.
    f->inputAnswer = QStringLiteral("cache");
    f->ui()->ToolButton11->click();
    QVERIFY(settle());
    QVERIFY2(f->tabStatus().contains(QStringLiteral("ermission denied")), qPrintable(f->tabStatus()));
    QVERIFY(f->ui()->MFtpMessenger1->Lines().join(QLatin1Char('\n')).contains(QStringLiteral("Cannot create")));
    QVERIFY(f->tab().browser().isConnected());
}

void TestFtpPanelSftp::stopLargeUpload()
{
    connectAt(QStringLiteral("/usr/keys"));
    const QString big = f->home.filePath(QStringLiteral("big.bin"));
    QFile out(big);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // 200 blocks of 1 MiB keep the upload running when Stop is clicked. The remote file must end
    // up shorter than the full 200 MiB.
    const QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 200; ++i)
        out.write(block);
    out.close();
    f->openAnswer = {big};
    f->ui()->ToolButton5->click();
    QProgressBar *bar = f->ui()->ProgressBar1;
    QVERIFY(f->waitUntil([&] { return bar->isVisible() && bar->value() > 0; }, 15000));
    f->ui()->ToolButton10->click();
    QVERIFY(settle());
    QVERIFY(!bar->isVisible());
    QVERIFY(QFileInfo(m_peer.root() + QStringLiteral("/usr/keys/big.bin")).size() < 200 * 1024 * 1024);
    QCOMPARE(f->errors, QStringList()); // Stop is no failure
    // The session goes on: the folder lists again.
    f->ui()->ToolButton13->click();
    QVERIFY(settle());
    QVERIFY(f->captions().contains(QStringLiteral("newcamd.list")));
    QVERIFY(f->tab().browser().isConnected());
}

void TestFtpPanelSftp::serverGoneMidSession()
{
    connectAt(QStringLiteral("/etc"));
    QVERIFY(!f->captions().isEmpty());
    m_peer.kill();
    // m_up false also makes cleanup skip rebuilding the root.
    m_up = false; // the last test: the server stays down
    // The closed connection is noticed without anything being asked of it.
    QVERIFY(f->waitUntil([&] { return !f->tab().browser().isConnected(); }, 20000));
    // After the loss the list, the tree, the path box and the progress bar are all cleared.
    QVERIFY(f->waitUntil([&] { return f->captions().isEmpty(); }));
    QCOMPARE(f->ui()->MFtpTreeView1->nodes()->rowCount(), 0);
    QVERIFY2(f->tabStatus().startsWith(QStringLiteral("Disconnected")), qPrintable(f->tabStatus()));
    QVERIFY(f->ui()->edtPath->text().isEmpty());
    QVERIFY(!f->ui()->ProgressBar1->isVisible());
}

QTEST_MAIN(TestFtpPanelSftp)
#include "tst_ftp_panel_sftp.moc"
