// The Ftp tab against a real vsftpd on loopback whose root is laid out like a receiver's.
#include "ftp_panel_fixture.h"
#include "ftp_messenger.h"
#include "ftp_tree_view.h"
#include "permissions_dialog.h"
#include "remote_editor.h"
#include "setup_tab.h"
#include "receiver_commands.h"
#include "test_peers.h"

#include <QClipboard>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProgressBar>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QStandardItemModel>

// Drives the Ftp tab through a fixture against a live FTP peer on loopback and checks what its
// list, tree, editor, log and status bar show, plus the files left in the peer's root.
// initTestCase starts the peer once. init rebuilds the same folder layout and a fresh fixture
// before every test, and cleanup disconnects, drops the fixture and wipes the root. Most tests go
// through loginAt and then act on widgets or hooks of the fixture, such as dialog callbacks and
// prepared answers. They then wait on visible state, using settle so the client is idle before the
// next step.
class TestFtpPanelVsftpd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listTreeAndLog();
    void selectionInEveryView_data();
    void selectionInEveryView();
    void downloadSeveral();
    void passiveSetting_data();
    void passiveSetting();
    void editCrLfFileSavedWithLf();
    void editorRefusals();
    void createDirectoryAndDelete();
    void permissions_data();
    void permissions();
    void viewAndColumnsRemembered();
    void renameFromContextMenu();
    void copyLocation();
    void dropThreeFiles();
    void disconnectClearsViews();
    void treePreloadedFromCache();

private:
    void makeFile(const QString &path, const QByteArray &content);
    QByteArray remote(const QString &path) const;
    void loginAt(const QString &folder);
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
    std::unique_ptr<FtpTabFixture> f;
};

// The start result and its reason are kept for init, so an unreachable peer stops each test there
// instead of failing it midway.
void TestFtpPanelVsftpd::initTestCase() { m_up = m_peer.start(&m_why); }

// Creates a file under the peer root, making each missing parent folder first; every folder level,
// not only the file, goes through giveToUser.
void TestFtpPanelVsftpd::makeFile(const QString &path, const QByteArray &content)
{
    const QString full = m_peer.root() + path;
    QString made = m_peer.root();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Stops one short of the last part, which is the file name. For "/etc/tuxbox/satellites.xml"
    // this makes root/etc and then root/etc/tuxbox.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        made += QLatin1Char('/') + parts[i];
        QDir().mkpath(made);
        m_peer.giveToUser(made);
    }
    QFile file(full);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    m_peer.giveToUser(full);
}

// Reads a file straight from the peer's disk, bypassing the client, so tests can check what the
// server really stored.
QByteArray TestFtpPanelVsftpd::remote(const QString &path) const
{
    QFile file(m_peer.root() + path);
    // An unreadable or absent file yields "<missing>" rather than an empty array, so a comparison
    // against empty content (as for empty.bin) only passes when the file exists and is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestFtpPanelVsftpd::init()
{
    // initTestCase recorded why the peer did not start; that reason goes to the macro instead of
    // letting the test hit a dead server.
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // A receiver's layout, fresh for each test.
    makeFile(QStringLiteral("/etc/tuxbox/satellites.xml"), "<satellites>\n</satellites>\n");
    QDir().mkpath(m_peer.root() + QStringLiteral("/etc/enigma2"));
    m_peer.giveToUser(m_peer.root() + QStringLiteral("/etc/enigma2"));
    // Stored with CRLF line ends and no trailing LF handling on the server side, so the editor
    // test can see the conversion.
    makeFile(QStringLiteral("/usr/keys/newcamd.list"), "CWS = 10.0.0.1 10000 user pass\r\nCWS = 10.0.0.2 10001 u p\r\n");
    makeFile(QStringLiteral("/files/empty.bin"), "");
    makeFile(QStringLiteral("/files/small.txt"), QByteArray(300, 'a'));
    makeFile(QStringLiteral("/files/two.dat"), QByteArray(2048, 'b'));
    // 2,469,134 bytes, big enough that the listed size needs a thousands separator.
    makeFile(QStringLiteral("/files/big.dat"), QByteArray(1234567 * 2, 'c'));
    // Created after the files exist, so a fixture never sees a half-built root.
    f = std::make_unique<FtpTabFixture>();
}

void TestFtpPanelVsftpd::cleanup()
{
    // The session is closed before the fixture is destroyed, so no transfer is running on the
    // client when its owner goes away.
    if (f)
        f->ftp().Disconnect();
    f.reset();
    // Removing and recreating the root gives the next init an empty tree. The recreated root must
    // go through giveToUser again, since it is a new folder.
    QDir(m_peer.root()).removeRecursively();
    QDir().mkpath(m_peer.root());
    m_peer.giveToUser(m_peer.root());
}

// Logs in and leaves the list showing the given folder, with at least one row, and the client
// idle.
void TestFtpPanelVsftpd::loginAt(const QString &folder)
{
    bool loggedIn = false;
    // The callback is set before login so the logged-in signal cannot arrive unobserved; on
    // timeout the whole session log is printed.
    f->ftp().OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    f->login(m_peer.port(), peers::FtpPeer::user(), peers::FtpPeer::password());
    QVERIFY2(f->waitUntil([&] { return loggedIn; }), qPrintable(f->ui()->MFtpMessenger1->Lines().join('\n')));
    QVERIFY(f->settle());
    // The root is already current after login, so no CWD is sent and the views are refreshed
    // directly instead. Any other folder is entered and waited on by its full path.
    if (folder != QLatin1String("/")) {
        f->ftp().ChangeDirectory(folder);
        QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == folder; }));
    } else {
        f->tab().refreshRemoteViews();
    }
    QVERIFY(f->settle());
    // A non-empty model shows that the listing of the target folder has arrived, not just that the
    // directory changed.
    QVERIFY(f->waitUntil([&] { return f->list()->model()->rowCount() > 0; }));
}

void TestFtpPanelVsftpd::listTreeAndLog()
{
    loginAt(QStringLiteral("/"));
    // The root has no parent row; folders come first.
    QCOMPARE(f->captions(), (QStringList{"etc", "files", "usr"}));

    // A click on a folder opens it; the parent row leads the list there.
    f->select({"files"});
    f->panel().MFtpListView1Click();
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/files"); }));
    QVERIFY(f->settle());
    // Five rows: the parent row plus the four files that init creates in /files.
    QVERIFY(f->waitUntil([&] { return f->captions().size() == 5; }));
    QCOMPARE(f->captions(), (QStringList{"Parent Directory", "big.dat", "empty.bin", "small.txt", "two.dat"}));
    QCOMPARE(f->cell("empty.bin", FtpListModel::Size), QStringLiteral("0KB"));
    // 300 bytes is shown as 1KB while 0 bytes stays 0KB. 2048 bytes shows as 2KB, and 2,469,134 /
    // 1024 ≈ 2411.26 shows as 2,411KB.
    QCOMPARE(f->cell("small.txt", FtpListModel::Size), QStringLiteral("1KB"));
    QCOMPARE(f->cell("two.dat", FtpListModel::Size), QStringLiteral("2KB"));
    QCOMPARE(f->cell("big.dat", FtpListModel::Size), QStringLiteral("2,411KB"));
    QCOMPARE(f->cell("Parent Directory", FtpListModel::Size), QString());

    // Details view; type-ahead finds an entry, never the parent row.
    f->panel().LargeIcons1Click(f->form->findChild<QAction *>(QStringLiteral("Details1")));
    QCOMPARE(f->list()->ViewStyle(), vsReport);
    QAbstractItemView *view = f->list()->currentView();
    // The search starts from row 0, the parent row. "sm" must land on small.txt at row 3, after
    // the parent row, big.dat and empty.bin.
    view->setCurrentIndex(f->list()->model()->index(0, 0));
    view->keyboardSearch(QStringLiteral("sm"));
    QCOMPARE(view->currentIndex().row(), 3);

    // Into /etc/tuxbox through the tree, then the parent row back up.
    f->select({"Parent Directory"});
    f->panel().MFtpListView1Click();
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/"); }));
    QVERIFY(f->settle());
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("etc")); }));
    f->select({"etc"});
    f->panel().MFtpListView1Click();
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/etc"); }));
    QVERIFY(f->settle());
    TMFtpTreeView *tree = f->ui()->MFtpTreeView1;
    QStandardItemModel *nodes = tree->nodes();
    // The tree holds one root node for the host, and its text carries no port.
    QCOMPARE(nodes->rowCount(), 1);
    QStandardItem *root = nodes->item(0);
    QCOMPARE(root->text(), QStringLiteral("ftp://127.0.0.1/"));
    QStringList top;
    for (int r = 0; r < root->rowCount(); ++r)
        top << root->child(r)->text();
    QCOMPARE(top, (QStringList{"etc", "files", "usr"}));
    QStandardItem *etc = root->child(0);
    // The /etc children appear only once the /etc listing has been read, so this waits instead of
    // checking at once.
    QVERIFY(f->waitUntil([&] { return etc->rowCount() == 2; }));
    QCOMPARE(etc->child(0)->text(), QStringLiteral("enigma2"));
    QCOMPARE(etc->child(1)->text(), QStringLiteral("tuxbox"));
    QCOMPARE(tree->currentNode(), etc);
    QCOMPARE(tree->NodePath(etc->child(1)), QStringLiteral("ftp://127.0.0.1/etc/tuxbox/"));
    // A click on the tuxbox node, not the list, changes the remote folder and moves the tree's
    // current node.
    tree->clicked(etc->child(1)->index());
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/etc/tuxbox"); }));
    QVERIFY(f->settle());
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("satellites.xml")); }));
    QCOMPARE(tree->currentNode(), etc->child(1));

    // The session log: status, commands and replies with their prefixes.
    const QStringList log = f->ui()->MFtpMessenger1->Lines();
    QVERIFY2(log.contains(QStringLiteral("STATUS:>    Connected to 127.0.0.1, waiting for welcome message")),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains(QStringLiteral("COMMAND:>   USER ") + peers::FtpPeer::user()));
    // The password is masked in the log, and the check below ensures it never appears anywhere in
    // the joined text.
    QVERIFY(log.contains(QStringLiteral("COMMAND:>   PASS (want to know) :-P")));
    QVERIFY(!log.join('\n').contains(peers::FtpPeer::password()));
    QVERIFY(log.contains(QStringLiteral("STATUS:>    Login successful")));
    QVERIFY(log.contains(QStringLiteral("COMMAND:>   CWD etc")));
    // Server replies are logged with a twelve-space indent; 230 is the FTP reply code for a
    // completed login.
    QVERIFY(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(QStringLiteral("            230")); }));
    // Ready hides the progress bar and lets the list take drops.
    QVERIFY(!f->ui()->ProgressBar1->isVisible());
    QVERIFY(f->list()->Accept());
}

void TestFtpPanelVsftpd::editCrLfFileSavedWithLf()
{
    loginAt(QStringLiteral("/usr/keys"));
    // The double click downloads the file and loads it into the editor pane. The wait is for text
    // from the file's first line.
    f->clickRow(QStringLiteral("newcamd.list"), Qt::NoModifier, true); // a double click opens the file in the editor
    QVERIFY(f->waitUntil([&] { return f->tab().editorText().startsWith(QStringLiteral("CWS = 10.0.0.1")); }));
    // The local copy is the editor's own, never in the working folder.
    const QString local = f->ui()->Label7->text();
    // Label7 holds the local copy's path, which must lie outside the fixture's working folder.
    QVERIFY2(local.endsWith(QStringLiteral("/newcamd.list")) && !local.startsWith(f->workdir()), qPrintable(local));
    // CRLF pairs become LF and the final line end is not shown in the editor.
    QCOMPARE(f->tab().editorText(), QStringLiteral("CWS = 10.0.0.1 10000 user pass\nCWS = 10.0.0.2 10001 u p"));
    QVERIFY(f->settle());

    // The label names the file on the receiver; Save waits for a change, which the label marks.
    QVERIFY(f->waitUntil([&] { return f->ui()->lblEditorFile->text() == QLatin1String("/usr/keys/newcamd.list"); }));
    // BitBtn11 is the Save button and stays disabled until the text differs from what was loaded.
    QVERIFY(!f->ui()->BitBtn11->isEnabled());
    f->tab().setEditorText(QStringLiteral("CWS = 10.0.0.9 10000 user pass\nCWS = 10.0.0.2 10001 u p"));
    QVERIFY(f->waitUntil([&] { return f->ui()->BitBtn11->isEnabled(); }));
    QCOMPARE(f->ui()->lblEditorFile->text(), QStringLiteral("/usr/keys/newcamd.list *"));
    f->ui()->BitBtn11->click();
    QVERIFY(f->waitUntil([&] { return remote(QStringLiteral("/usr/keys/newcamd.list")).startsWith("CWS = 10.0.0.9"); }));
    QVERIFY(f->settle());
    // The stored file has LF line ends and a final LF added back, so the CRLF pairs are not
    // restored.
    QCOMPARE(remote(QStringLiteral("/usr/keys/newcamd.list")), QByteArray("CWS = 10.0.0.9 10000 user pass\nCWS = 10.0.0.2 10001 u p\n"));
    // Stored and confirmed: the pane and the local copy go.
    QVERIFY(f->waitUntil([&] { return f->tab().editorText().isEmpty(); }));
    // After the server confirms the save, the local copy is deleted as well as the pane cleared.
    QVERIFY(!QFile::exists(local));
    QCOMPARE(f->messages, QStringList());
}

void TestFtpPanelVsftpd::editorRefusals()
{
    makeFile(QStringLiteral("/files/locked.txt"), "secret");
    // Only owner write is left, so the server cannot read the file and its download is refused.
    QFile::setPermissions(m_peer.root() + QStringLiteral("/files/locked.txt"), QFileDevice::WriteOwner);
    // The name contains a backslash, which the editor must reject as a path separator. Both files
    // are made before login so they are in the first listing.
    makeFile(QStringLiteral("/files/back\\slash.txt"), "x");
    loginAt(QStringLiteral("/files"));

    // A remote name with a path separator is never made into a local path.
    f->select({"back\\slash.txt"});
    // BitBtn10 opens the selected file in the editor. Here it must fail before any local file or
    // scratch folder is made.
    f->ui()->BitBtn10->click();
    QCOMPARE(f->messages.size(), 1);
    QVERIFY(f->messages.first().contains(QStringLiteral("path separator")));
    QCOMPARE(f->ui()->Label7->text(), QStringLiteral("-"));
    QVERIFY(!QDir(f->tab().panel().editor().scratchRoot).exists());

    // A refused download leaves the pane as it was.
    f->tab().setEditorText(QStringLiteral("keep me"));
    f->select({"locked.txt"});
    f->ui()->BitBtn10->click();
    QVERIFY(f->settle());
    // Gives a late reply time to arrive, so a pane change after the refusal would still be caught.
    QTest::qWait(100);
    QVERIFY(!f->ftp().LastTransferOk());
    QCOMPARE(f->tab().editorText(), QStringLiteral("keep me"));
    // and says which file failed.
    QCOMPARE(f->errors.size(), 1);
    QVERIFY2(f->errors.first().startsWith(QStringLiteral("Cannot open /files/locked.txt")), qPrintable(f->errors.first()));

    // Save while the client is busy keeps the text and the local copy, and says so.
    f->select({"small.txt"});
    f->ui()->BitBtn10->click();
    QVERIFY(f->waitUntil([&] { return f->tab().editorText() == QString(300, 'a'); }));
    QVERIFY(f->settle());
    f->tab().setEditorText(QStringLiteral("edited"));
    f->messages.clear();
    // Starting a listing makes the client busy at once, so Save meets a busy client
    // deterministically.
    f->panel().ToolButton13Click(); // a listing: the client is busy at once
    QVERIFY(f->ftp().Busy());
    f->ui()->BitBtn11->click();
    QCOMPARE(f->messages.size(), 1);
    QVERIFY(f->messages.first().contains(QStringLiteral("busy")));
    QCOMPARE(f->tab().editorText(), QStringLiteral("edited"));
    // The local copy from the earlier open still exists, so the edit could be saved later.
    QVERIFY(QFile::exists(f->ui()->Label7->text()));
    QCOMPARE(remote(QStringLiteral("/files/small.txt")), QByteArray(300, 'a'));
}

void TestFtpPanelVsftpd::createDirectoryAndDelete()
{
    loginAt(QStringLiteral("/files"));
    // inputAnswer supplies the name that the fixture's input prompt returns; the space in it
    // checks that names are not split.
    f->inputAnswer = QStringLiteral("new dir");
    f->ui()->ToolButton11->click();
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("new dir")); }));
    QVERIFY(QFileInfo(m_peer.root() + QStringLiteral("/files/new dir")).isDir());
    QVERIFY(f->settle());

    // Delete asks first, naming what goes and where; No removes nothing.
    f->select({"Parent Directory", "new dir", "two.dat", "small.txt"});
    f->yes = false;
    f->ui()->ToolButton6->click();
    QCOMPARE(f->questions.size(), 1);
    const QString asked = f->questions.first();
    QVERIFY2(asked.contains(QStringLiteral("127.0.0.1 in /files")) && asked.contains(QStringLiteral("two.dat"))
                 && asked.contains(QStringLiteral("small.txt")) && asked.contains(QStringLiteral("new dir/ (folder)"))
                 && !asked.contains(QStringLiteral("Parent Directory")),
             qPrintable(asked));
    // With No answered, any delete that ran anyway would have had time to remove the file before
    // this check.
    QTest::qWait(200);
    QVERIFY(QFileInfo::exists(m_peer.root() + QStringLiteral("/files/two.dat")));

    // Yes: every selected file and folder goes, one after the other; the parent row never counts.
    f->yes = true;
    f->ui()->ToolButton6->click();
    QVERIFY(f->waitUntil([&] { return !f->captions().contains(QStringLiteral("new dir")) && !f->captions().contains(QStringLiteral("two.dat"))
                                       && !f->captions().contains(QStringLiteral("small.txt")); }));
    for (const char *gone : {"/files/new dir", "/files/two.dat", "/files/small.txt"})
        QVERIFY2(!QFileInfo::exists(m_peer.root() + QLatin1String(gone)), gone);
    // An unselected file and the root itself must survive, so deleting a folder does not reach
    // past the selection.
    QVERIFY(QFileInfo::exists(m_peer.root() + QStringLiteral("/files/big.dat")));
    QVERIFY(QFileInfo(m_peer.root()).isDir());
    QVERIFY(f->settle());

    // An upload over a file of the folder asks too; No sends nothing.
    QDir().mkpath(f->workdir());
    QFile local(f->workdir() + QStringLiteral("/empty.bin"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("new content");
    local.close();
    // openAnswer is what the fixture's file chooser returns. The local empty.bin clashes with the
    // remote empty.bin, so the upload asks before overwriting.
    f->openAnswer = {local.fileName()};
    f->questions.clear();
    f->yes = false;
    f->ui()->ToolButton5->click();
    QCOMPARE(f->questions.size(), 1);
    QVERIFY2(f->questions.first().contains(QStringLiteral("empty.bin")), qPrintable(f->questions.first()));
    QTest::qWait(300);
    // Empty, not "<missing>": the remote file is still there and untouched.
    QCOMPARE(remote(QStringLiteral("/files/empty.bin")), QByteArray());
    f->yes = true;
    f->ui()->ToolButton5->click();
    QVERIFY(f->waitUntil([&] { return remote(QStringLiteral("/files/empty.bin")) == "new content"; }));
    QCOMPARE(f->errors, QStringList());
}

void TestFtpPanelVsftpd::permissions_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("attributes");
    // The boxes read owner, group, others: 6 6 4 keeps the owner's write access.
    QTest::newRow("664") << 0664 << "SITE CHMOD 664 small.txt" << "-rw-rw-r--";
    QTest::newRow("755") << 0755 << "SITE CHMOD 755 small.txt" << "-rwxr-xr-x";
}

void TestFtpPanelVsftpd::permissions()
{
    QFETCH(int, chosen);
    QFETCH(QString, command);
    QFETCH(QString, attributes);
    const QString path = m_peer.root() + QStringLiteral("/files/small.txt");
    // Starts the file at mode 644 so the dialog's initial value can be checked independently of
    // the chosen one.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);
    loginAt(QStringLiteral("/files"));
    // The dialog starts from the entry's listed attributes.
    QString askedFor;
    int offered = -1;
    // Replaces the permissions dialog. It records the name and offered mode, then writes the row's
    // mode back through the reference and returns true as if OK were pressed.
    f->panel().dialogs.permissions = [&](const QString &name, int &mode) {
        askedFor = name;
        offered = mode;
        mode = chosen;
        return true;
    };
    f->clickRow(QStringLiteral("small.txt"));
    f->ui()->BitBtn12->click();
    QCOMPARE(askedFor, QStringLiteral("small.txt"));
    // The offered mode comes from the listed attributes, which reflect the 644 set above.
    QCOMPARE(QString::number(offered, 8), QStringLiteral("644"));
    QVERIFY(f->waitUntil([&] {
        return f->ui()->MFtpMessenger1->Lines().contains(QStringLiteral("COMMAND:>   ") + command);
    }));
    // Confirmed by the server: the entry is listed again and shows the new mode.
    QVERIFY2(f->waitUntil([&] { return f->cell("small.txt", FtpListModel::Attributes) == attributes; }),
             qPrintable(f->cell("small.txt", FtpListModel::Attributes)));
    const int p = int(QFile::permissions(path));
    // Qt keeps owner bits at 0x7000, group bits at 0x70 and other bits at 0x7, with user bits
    // between that are skipped here. For 644 that is 0x6000 → 6, 0x40 → 4 and 0x4 → 4, rebuilt as
    // 6<<6 | 4<<3 | 4 = 0644.
    QCOMPARE(QString::number(((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7), 8), QString::number(chosen, 8));
    // The parent row counts as neither a folder nor a file: /files holds just the four files from
    // init.
    QCOMPARE(f->tabStatus(), QStringLiteral("/files: 0 folder(s), 4 file(s)"));

    // Cancelled, or nothing selected: nothing sent.
    QVERIFY(f->settle());
    // First a cancelled dialog, then an accepted one with nothing selected. In both cases no line
    // may reach the log.
    f->panel().dialogs.permissions = [](const QString &, int &) { return false; };
    const qsizetype lines = f->ui()->MFtpMessenger1->Lines().size();
    f->ui()->BitBtn12->click();
    f->list()->selectionModel()->clearSelection();
    f->panel().dialogs.permissions = [](const QString &, int &) { return true; };
    f->ui()->BitBtn12->click();
    // Lets any command that was wrongly queued appear in the log before the line count is
    // compared.
    QTest::qWait(100);
    QCOMPARE(f->ui()->MFtpMessenger1->Lines().size(), lines);
}

void TestFtpPanelVsftpd::selectionInEveryView_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("large icons") << "LargeIcons1";
    QTest::newRow("small icons") << "SmallIcons1";
    QTest::newRow("list") << "List1";
    QTest::newRow("details") << "Details1";
}

void TestFtpPanelVsftpd::selectionInEveryView()
{
    QFETCH(QString, view);
    makeFile(QStringLiteral("/files/sub/inner.txt"), "x");
    loginAt(QStringLiteral("/files"));
    // Each data row picks a view by its action's object name, so the same clicks run in every view
    // style.
    f->form->findChild<QAction *>(view)->trigger();
    QApplication::processEvents();

    // A single click selects a folder without opening it, so Delete and Permissions can reach it.
    f->clickRow(QStringLiteral("sub"));
    QTest::qWait(150);
    QCOMPARE(f->ftp().CurrentDirectory(), QStringLiteral("/files"));
    QCOMPARE(f->list()->SelectedDirectories(), QStringList{QStringLiteral("sub")});
    QCOMPARE(f->list()->SelectedFiles(), QStringList());
    // Ctrl adds rows, Shift takes a range.
    f->clickRow(QStringLiteral("two.dat"), Qt::ControlModifier);
    QCOMPARE(f->list()->SelectedFiles(), QStringList{QStringLiteral("two.dat")});
    QCOMPARE(f->list()->SelectedDirectories(), QStringList{QStringLiteral("sub")});
    // A plain click resets the selection, and the Shift click then extends it in list order:
    // big.dat, empty.bin, small.txt. The folder drops out of the selection.
    f->clickRow(QStringLiteral("big.dat"));
    f->clickRow(QStringLiteral("small.txt"), Qt::ShiftModifier);
    QCOMPARE(f->list()->SelectedFiles(), (QStringList{"big.dat", "empty.bin", "small.txt"}));
    QCOMPARE(f->list()->SelectedDirectories(), QStringList());

    // A double click on a file opens it in the editor; Enter on a folder opens the folder.
    f->clickRow(QStringLiteral("small.txt"), Qt::NoModifier, true);
    QVERIFY(f->waitUntil([&] { return f->tab().editorText() == QString(300, QLatin1Char('a')); }));
    QVERIFY(f->settle());
    f->clickRow(QStringLiteral("sub"));
    QTest::keyClick(f->list()->currentView(), Qt::Key_Return);
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/files/sub"); }));
    QVERIFY(f->settle());
    QVERIFY(f->waitUntil([&] { return f->captions() == QStringList({"Parent Directory", "inner.txt"}); }));
    QCOMPARE(f->ui()->edtPath->text(), QStringLiteral("/files/sub"));
    // The parent row opens the folder above.
    f->clickRow(QStringLiteral("Parent Directory"), Qt::NoModifier, true);
    QVERIFY(f->waitUntil([&] { return f->ftp().CurrentDirectory() == QLatin1String("/files"); }));
    QVERIFY(f->settle());
    // The path bar takes a folder typed into it.
    f->ui()->edtPath->setText(QStringLiteral("/etc/tuxbox"));
    QTest::keyClick(f->ui()->edtPath, Qt::Key_Return);
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("satellites.xml")); }));
    QCOMPARE(f->messages, QStringList());
}

void TestFtpPanelVsftpd::downloadSeveral()
{
    loginAt(QStringLiteral("/files"));
    QTemporaryDir into;
    int asked = 0;
    // Replaces the folder chooser and counts calls, so one download of two files asks exactly
    // once.
    f->panel().dialogs.downloadFolder = [&] {
        ++asked;
        return into.path();
    };
    f->clickRow(QStringLiteral("small.txt"));
    f->clickRow(QStringLiteral("two.dat"), Qt::ControlModifier);
    f->ui()->ToolButton4->click();
    QCOMPARE(asked, 1);
    QVERIFY(f->waitUntil([&] {
        return QFileInfo(into.filePath(QStringLiteral("small.txt"))).size() == 300
               && QFileInfo(into.filePath(QStringLiteral("two.dat"))).size() == 2048;
    }, 15000));
    QVERIFY(f->settle());
    // No steps may be left in the panel's queue once both files have arrived.
    QCOMPARE(f->panel().queuedSteps(), 0);
}

void TestFtpPanelVsftpd::passiveSetting_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("command");
    QTest::newRow("passive, the default") << true << "COMMAND:>   PASV";
    QTest::newRow("active") << false << "COMMAND:>   PORT";
}

void TestFtpPanelVsftpd::passiveSetting()
{
    QFETCH(bool, passive);
    QFETCH(QString, command);
    // On by default, stored as it changes, and used by the window's own logins.
    QVERIFY(f->ui()->chkPassive->isChecked());
    // Toggling away and back makes the box emit a change even when the wanted state equals the
    // default.
    f->ui()->chkPassive->setChecked(!passive);
    f->ui()->chkPassive->setChecked(passive);
    QString error;
    QCOMPARE(SettingsStore().read(QStringLiteral("passive"), &error).value_or(QString()),
             passive ? QStringLiteral("1") : QStringLiteral("0"));
    // The default passed is the opposite value, so a match proves the setting was stored rather
    // than defaulted.
    QCOMPARE(SettingsStore().flag(SettingsStore::kPassive, !passive), passive);
    f->ui()->Edit1->setText(QStringLiteral("127.0.0.1"));
    f->ui()->Edit2->setText(peers::FtpPeer::user());
    f->ui()->Edit3->setText(peers::FtpPeer::password());
    // The window's own Connect path reads host and credentials from Edit1 to Edit3 and the port
    // from the receiver.
    f->form->receiver()->ftpPort = m_peer.port();
    f->ui()->BitBtn9->click(); // Connect
    QVERIFY(f->waitUntil([&] { return f->ftp().LoggedIn(); }));
    QCOMPARE(f->ftp().Passive, passive);
    QVERIFY(f->settle());
    f->tab().refreshRemoteViews();
    QVERIFY(f->settle());
    QVERIFY(f->waitUntil([&] { return f->list()->model()->rowCount() > 0; }));
    const QStringList log = f->ui()->MFtpMessenger1->Lines();
    // A PASV line shows passive mode; a PORT line shows active mode for the listing's data
    // connection.
    QVERIFY2(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(command); }),
             qPrintable(log.join('\n')));

    // The status bar: each tab shows its own state.
    QVERIFY(f->tabStatus().startsWith(QStringLiteral("/: ")));
    // Panel 0 shows the Ftp tab's status only while that page is current; on the Telnet page,
    // panel 2 shows that page's own state.
    QCOMPARE(f->form->shownStatusPanel(0), f->tabStatus());
    f->ui()->PageControl1->setCurrentIndex(TForm1::TelnetPage);
    QCOMPARE(f->form->shownStatusPanel(0), QString());
    QCOMPARE(f->form->shownStatusPanel(2), QStringLiteral("Disconnected"));
    f->ui()->PageControl1->setCurrentIndex(TForm1::FtpPage);
    QCOMPARE(f->form->shownStatusPanel(0), f->tabStatus());
    QCOMPARE(f->form->shownStatusPanel(2), QString());
    f->ui()->ToolButton2->click(); // Disconnect
    QVERIFY(f->waitUntil([&] { return f->tabStatus() == QLatin1String("Disconnected"); }));
}

void TestFtpPanelVsftpd::renameFromContextMenu()
{
    loginAt(QStringLiteral("/files"));
    QAction *rename = f->form->findChild<QAction *>(QStringLiteral("Rename1"));
    QVERIFY(rename);
    f->clickRow(QStringLiteral("two.dat"));
    f->inputAnswer = QStringLiteral("three.dat");
    rename->trigger();
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("three.dat")); }));
    QVERIFY(!f->captions().contains(QStringLiteral("two.dat")));
    // A size of 2048 bytes shows the renamed file still has the content of two.dat.
    QCOMPARE(QFileInfo(m_peer.root() + QStringLiteral("/files/three.dat")).size(), 2048);
    QVERIFY(f->settle());
    // A path is no name: nothing is sent.
    f->clickRow(QStringLiteral("small.txt"));
    // A relative path as the new name is refused with one message, and the file stays where it
    // was.
    f->inputAnswer = QStringLiteral("../small.txt");
    rename->trigger();
    QCOMPARE(f->messages.size(), 1);
    QVERIFY(QFileInfo::exists(m_peer.root() + QStringLiteral("/files/small.txt")));
}

void TestFtpPanelVsftpd::viewAndColumnsRemembered()
{
    f->form->findChild<QAction *>(QStringLiteral("Details1"))->trigger();
    // No login is needed: view style and column widths come from local settings.
    f->list()->detailView()->header()->resizeSection(FtpListModel::Size, 140);
    QTest::qWait(700); // widths are written once the dragging stops
    // A second fixture on the same config folder reads the stored view and width as a new window
    // would.
    FtpTabFixture next(f->home.filePath(QStringLiteral("config"))); // a new window on the same settings
    QCOMPARE(next.list()->ViewStyle(), vsReport);
    QVERIFY(next.form->findChild<QAction *>(QStringLiteral("Details1"))->isChecked());
    QCOMPARE(next.list()->detailView()->header()->sectionSize(FtpListModel::Size), 140);
}

void TestFtpPanelVsftpd::copyLocation()
{
    loginAt(QStringLiteral("/etc/tuxbox"));
    // Copied locations include the port, unlike the tree node's text.
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/etc/tuxbox/").arg(m_peer.port());
    f->select({"satellites.xml"});
    f->form->findChild<QAction *>(QStringLiteral("CopyLocation1"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), base + QStringLiteral("satellites.xml"));
    // Only the parent row: nothing to copy, the clipboard keeps its text.
    f->select({"Parent Directory"});
    // Only the parent row gives no location, so the action leaves the clipboard unchanged.
    QCOMPARE(f->panel().LocationText(), QString());
    f->form->findChild<QAction *>(QStringLiteral("CopyLocation1"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), base + QStringLiteral("satellites.xml"));

    f->ftp().ChangeToParentDirectory();
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("tuxbox")); }));
    QVERIFY(f->settle());
    // The parent row is ignored, so a single real entry still yields its location. A folder's
    // location ends with a slash.
    f->select({"Parent Directory", "tuxbox"});
    QCOMPARE(f->panel().LocationText(), QStringLiteral("ftp://127.0.0.1:%1/etc/tuxbox/").arg(m_peer.port()));
    // Two real entries give no location at all.
    f->select({"enigma2", "tuxbox"});
    QCOMPARE(f->panel().LocationText(), QString());
}

void TestFtpPanelVsftpd::dropThreeFiles()
{
    loginAt(QStringLiteral("/etc/enigma2"));
    QDir().mkpath(f->workdir() + QStringLiteral("/drop"));
    QList<QUrl> urls;
    const QStringList names{"bouquets.tv", "lamedb", "userbouquet.favourites.tv"};
    for (const QString &n : names) {
        QFile file(f->workdir() + QStringLiteral("/drop/") + n);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(n.toUtf8() + "\n");
        file.close();
        urls << QUrl::fromLocalFile(file.fileName());
    }
    QMimeData mime;
    mime.setUrls(urls);
    // The drop as the widget gets it from the desktop (straight to the widget: no drag is running here).
    const auto dropOnList = [&] {
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the widget's event handler, since no real drag session exists in the
        // test.
        static_cast<QObject *>(f->list())->event(&drop);
    };
    // While the client is busy the list takes no drops.
    f->panel().ToolButton13Click();
    QVERIFY(!f->list()->Accept());
    dropOnList();
    QVERIFY(f->list()->DroppedFiles().isEmpty());
    QVERIFY(f->settle());
    QVERIFY(f->list()->Accept());
    dropOnList();
    QCOMPARE(f->list()->DroppedFiles().size(), 3);
    // Four rows: the parent row plus the three dropped files, uploaded in turn within 15 seconds.
    QVERIFY(f->waitUntil([&] { return f->captions().size() == 4; }, 15000));
    for (const QString &n : names)
        QCOMPARE(remote(QStringLiteral("/etc/enigma2/") + n), n.toUtf8() + "\n");
}

void TestFtpPanelVsftpd::disconnectClearsViews()
{
    loginAt(QStringLiteral("/etc"));
    // A login builds the tree's single host node; disconnecting must empty both the list and the
    // tree.
    QVERIFY(f->ui()->MFtpTreeView1->nodes()->rowCount() == 1);
    f->ui()->ToolButton2->click();
    QVERIFY(f->waitUntil([&] { return f->list()->model()->rowCount() == 0; }));
    QCOMPARE(f->ui()->MFtpTreeView1->nodes()->rowCount(), 0);
    QVERIFY(!f->ftp().Connected());
}

void TestFtpPanelVsftpd::treePreloadedFromCache()
{
    // A first session lists / and /etc, so both are in the listing cache.
    loginAt(QStringLiteral("/"));
    // A relative change from the root, so /etc is listed and stored in the listing cache alongside
    // /.
    f->ftp().ChangeDirectory(QStringLiteral("etc"));
    QVERIFY(f->waitUntil([&] { return f->captions().contains(QStringLiteral("tuxbox")); }));
    QVERIFY(f->settle());
    f->ui()->ToolButton2->click();
    QVERIFY(f->waitUntil([&] { return f->ui()->MFtpTreeView1->nodes()->rowCount() == 0; }));

    // The next login builds the tree from the cache before anything is listed.
    QStringList sent;
    // Collects outgoing command lines only from the second session, since the listener is added
    // after the first one ended.
    f->ftp().AddInfoListener([&](TMFtp *, FtpInfo info, const QString &text) {
        if (info == ftpTraceOut)
            sent << text.trimmed();
    });
    bool loggedIn = false;
    f->ftp().OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    f->login(m_peer.port(), peers::FtpPeer::user(), peers::FtpPeer::password());
    QVERIFY(f->waitUntil([&] { return loggedIn; }));
    QStandardItemModel *nodes = f->ui()->MFtpTreeView1->nodes();
    QCOMPARE(nodes->rowCount(), 1);
    QStandardItem *root = nodes->item(0);
    QStringList top;
    for (int r = 0; r < root->rowCount(); ++r)
        top << root->child(r)->text();
    QCOMPARE(top, (QStringList{"etc", "files", "usr"}));
    // The /etc node already has its two children from the cache, with tuxbox second.
    QCOMPARE(root->child(0)->rowCount(), 2);
    QCOMPARE(root->child(0)->child(1)->text(), QStringLiteral("tuxbox"));
    // No LIST has been sent by the time the tree is filled, so the nodes can only have come from
    // the cache.
    QVERIFY2(sent.filter(QStringLiteral("LIST")).isEmpty(), qPrintable(sent.join('\n')));
}

QTEST_MAIN(TestFtpPanelVsftpd)
#include "tst_ftp_panel_vsftpd.moc"
