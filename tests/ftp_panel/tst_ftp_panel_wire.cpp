// The Ftp tab against the scripted FTP server: exact commands, multi-line replies and odd sizes.
#include "frm_banner.h"
#include "ftp_messenger.h"
#include "ftp_panel_fixture.h"
#include "ftp_script_server.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>

using S = FtpScriptServer;

class TestFtpPanelWire : public QObject
{
    Q_OBJECT
private slots:
    void bannerForMultiLineReplies();
    void commandsOnTheWire();
    void filterAndMessageShow();
    void progressSizes();
    void largeFolderSortedInBackground();

private:
    // Logs in to the scripted server and waits for the listing of its folder.
    void loginTo(FtpTabFixture &f, S &server);
};

namespace {
S::Transfer listing()
{
    S::Transfer t;
    t.pieces = {"drwxr-xr-x 2 root root 4096 Jan 5 2009 keys\r\n"
                "-rw-r--r-- 1 root root 300 Jan 5 2009 newcamd.list\r\n"
                "-rw-r--r-- 1 root root 2048 Jan 5 2009 camd.log\r\n"
                "-rw-r--r-- 1 root root 10 Jan 5 2009 readme.txt\r\n"};
    return t;
}
} // namespace

void TestFtpPanelWire::loginTo(FtpTabFixture &f, S &server)
{
    server.on("PWD", S::text("257 \"/usr\" is the current directory\r\n"));
    server.onTransfer(QStringLiteral("LIST"), listing());
    bool loggedIn = false;
    f.ftp().OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    f.ftp().Passive = true;
    f.login(server.port(), QStringLiteral("user"), QStringLiteral("pw"));
    QVERIFY2(f.waitUntil([&] { return loggedIn; }), qPrintable(server.commands().join('\n')));
    QVERIFY(f.settle());
    f.ftp().Passive = true;
    f.tab().refreshRemoteViews();
    QVERIFY(f.settle());
    QVERIFY2(f.waitUntil([&] { return f.list()->model()->rowCount() > 0; }), qPrintable(server.commands().join('\n')));
}

void TestFtpPanelWire::bannerForMultiLineReplies()
{
    {
        // A single-line greeting opens nothing.
        FtpTabFixture f;
        S server;
        loginTo(f, server);
        QVERIFY(!f.panel().banner());
    }
    FtpTabFixture f;
    S server;
    server.setGreeting(S::text("220-Welcome to the box\r\n220-Be nice\r\n220 ready\r\n"));
    server.on("CWD", S::text("250-Now in keys\r\n250-Mind the list\r\n250 ok\r\n"));
    loginTo(f, server);
    TfrmBanner *banner = f.panel().banner();
    QVERIFY(banner);
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->windowTitle(), QStringLiteral("FTP"));
    QVERIFY(banner->Text().contains(QStringLiteral("Welcome to the box")));
    QVERIFY(banner->Text().contains(QStringLiteral("Be nice")));
    // The second multi-line reply replaces the text in the same window.
    f.ftp().ChangeDirectory(QStringLiteral("keys"));
    QVERIFY(f.waitUntil([&] { return banner->Text().contains(QStringLiteral("Mind the list")); }));
    QCOMPARE(f.panel().banner(), banner);
    QVERIFY(!banner->Text().contains(QStringLiteral("Be nice")));
    banner->Button1->click();
    QVERIFY(!banner->isVisible());
}

void TestFtpPanelWire::commandsOnTheWire()
{
    FtpTabFixture f;
    S server;
    loginTo(f, server);
    // Permissions: the dialog's mode goes out as its digits; once the server confirms, the folder is listed
    // again so that the entry shows its new attributes.
    f.panel().dialogs.permissions = [](const QString &, int &mode) {
        mode = 0123;
        return true;
    };
    f.select({"newcamd.list"});
    const qsizetype listings = server.commands().filter(QStringLiteral("LIST")).size();
    f.ui()->BitBtn12->click();
    QVERIFY(f.waitUntil([&] { return server.commands().contains(QStringLiteral("SITE CHMOD 123 newcamd.list")); }));
    // SITE CHMOD leaves the client idle: wait for its reply before the next command.
    QVERIFY(f.waitUntil([&] {
        return f.ui()->MFtpMessenger1->Lines().contains(QStringLiteral("            200 SITE command ok"));
    }));
    QVERIFY(f.waitUntil([&] { return server.commands().filter(QStringLiteral("LIST")).size() > listings; }));
    QVERIFY(f.waitUntil([&] { return f.tabStatus() == QLatin1String("/usr: 1 folder(s), 3 file(s)"); }));
    QVERIFY(f.settle());
    // Permissions on a folder alone sends nothing.
    f.select({"keys"});
    f.ui()->BitBtn12->click();
    // An empty directory name is sent as typed; the refusal shows in the log.
    server.on("MKD", S::text("550 Create directory operation failed.\r\n"));
    f.inputAnswer = QString();
    f.ui()->ToolButton11->click();
    QVERIFY(f.waitUntil([&] { return server.commands().contains(QStringLiteral("MKD ")); }));
    QVERIFY(f.waitUntil([&] {
        return f.ui()->MFtpMessenger1->Lines().contains(QStringLiteral("            550 Create directory operation failed."));
    }));
    QVERIFY(f.settle());
    // A cancelled input box sends nothing; Download with no file selected shows no progress bar.
    f.inputConfirmed = false;
    f.ui()->ToolButton11->click();
    f.list()->selectionModel()->clearSelection();
    f.ui()->ToolButton4->click();
    QTest::qWait(100);
    QCOMPARE(server.commands().filter(QStringLiteral("MKD")).size(), 1);
    QCOMPARE(server.commands().filter(QStringLiteral("SITE")).size(), 1);
    QVERIFY(!f.ui()->ProgressBar1->isVisible());
}

void TestFtpPanelWire::filterAndMessageShow()
{
    FtpTabFixture f;
    S server;
    TMFtpMessenger *log = f.ui()->MFtpMessenger1;
    log->OnMessageShow = [](TMFtpMessenger *, FtpInfo info, bool &show) { show = info != ftpTraceIn; };
    f.list()->Filter = QStringList{QStringLiteral("*.list"), QStringLiteral("new*")};
    loginTo(f, server);
    // Two masks match newcamd.list: listed once; folders always show.
    QCOMPARE(f.captions(), (QStringList{"Parent Directory", "keys", "newcamd.list"}));
    // Replies suppressed, commands still logged.
    QVERIFY(log->Lines().contains(QStringLiteral("COMMAND:>   USER user")));
    for (const QString &line : log->Lines())
        QVERIFY2(!line.contains(QStringLiteral("230 Logged in")), qPrintable(line));
}

void TestFtpPanelWire::progressSizes()
{
    FtpTabFixture f;
    QProgressBar *bar = f.ui()->ProgressBar1;
    bar->show();
    const auto size = [&](const QString &text) { f.ftp().OnFtpInfo(&f.ftp(), ftpFileSize, text); };
    size(QStringLiteral("5000"));
    QCOMPARE(bar->maximum(), 5000);
    size(QStringLiteral("n/a")); // an odd text leaves the bar as it was
    QCOMPARE(bar->maximum(), 5000);
    size(QStringLiteral("6000000000")); // beyond the bar's int range: scaled down, never negative
    QVERIFY(bar->maximum() > 0 && bar->maximum() <= std::numeric_limits<int>::max());
    QCOMPARE(qint64(bar->maximum()), 6000000000LL / 4);
}

void TestFtpPanelWire::largeFolderSortedInBackground()
{
    // Enough entries for the worker-thread sort; sizes fall as names rise.
    const int n = TMFtpListView::kSortInBackground + 500;
    QByteArray lines;
    for (int i = 0; i < n; ++i)
        lines += "-rw-r--r-- 1 root root " + QByteArray::number(n - i) + " Jan 5 2009 f" + QByteArray::number(100000 + i) + "\r\n";
    FtpTabFixture f;
    S server;
    server.on("PWD", S::text("257 \"/big\" is the current directory\r\n"));
    S::Transfer t;
    t.pieces = {lines};
    server.onTransfer(QStringLiteral("LIST"), t);
    bool loggedIn = false;
    f.ftp().OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    f.login(server.port(), QStringLiteral("user"), QStringLiteral("pw"));
    QVERIFY(f.waitUntil([&] { return loggedIn; }));
    QVERIFY(f.settle());
    f.ftp().Passive = true;
    f.list()->Ascending = false;
    f.tab().refreshRemoteViews();
    QVERIFY(f.waitUntil([&] { return f.list()->model()->rowCount() == n + 1; }));
    QCOMPARE(f.list()->model()->caption(1), QStringLiteral("f%1").arg(100000 + n - 1));
    // Two refreshes in a row: only the newer one's order stands.
    QSignalSpy refreshed(f.list(), &TMFtpListView::refreshed);
    f.list()->SortType = stSize;
    f.list()->Ascending = true;
    f.list()->RefreshView();
    f.list()->SortType = stName;
    f.list()->RefreshView();
    QVERIFY(refreshed.wait(5000));
    QTest::qWait(200);
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(f.list()->model()->caption(1), QStringLiteral("f100000"));
    QCOMPARE(f.list()->model()->caption(n), QStringLiteral("f%1").arg(100000 + n - 1));
}

QTEST_MAIN(TestFtpPanelWire)
#include "tst_ftp_panel_wire.moc"
