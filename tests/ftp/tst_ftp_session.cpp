// The session's exact sequences against a scripted loopback server.
#include "ftp.h"
#include "ftp_recorder.h"
#include "ftp_script_server.h"
#include "listing_cache.h"
#include "test_peers.h"

#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using R = FtpRecorder;
using S = FtpScriptServer;

class TestFtpSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); } // never the user's own cache
    void loginSequenceAndPasswordMasked();
    void threeLineBanner();
    void splitAndBareLineFeedReplies();
    void refusedPasswordRetries();
    void wrongPasswordEndsAtOnce_data();
    void wrongPasswordEndsAtOnce();
    void refusedConnectIsOneError();
    void abortDuringRetryWait();
    void refusedCwdOrder();
    void directoryCommands_data();
    void directoryCommands();
    void removedFolderLeavesTheCache();
    void rename_data();
    void rename();
    void changeModeRefused();
    void changeModeKeepsTheSessionBusy();
    void cwdWithoutQuotesAsksPwd();
    void notConnected();
    void busyRefusesSecondOperation();
    void synchronousParentDirectory();
    void systVariants_data();
    void systVariants();
    void proxyLogins_data();
    void proxyLogins();
    void initialDirectory();
    void openUrlOnSameSession();
    void openUrlLogsIn();
    void openUrlBadAddress();
    void serverClosesAfterLogin();
    void welcomeRefusedIsServerDown();
    void keepAliveNoop();
    void connectTimeOutAndAbortWhileConnecting();
    void overlongHostName();
    void listenerSlots();
    void everyEndingFreesTheClient_data();
    void everyEndingFreesTheClient();
};

// A loopback port whose listen queue is full, so that a further connect hangs unanswered.
class StalledListener
{
public:
    StalledListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(m_fd, 0) != 0)
            return;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
        for (int i = 0; i < 3; ++i) {
            auto *s = new QTcpSocket;
            s->connectToHost(QHostAddress::LocalHost, port);
            s->waitForConnected(300);
            m_fillers.emplace_back(s);
        }
    }
    ~StalledListener() { ::close(m_fd); }
    quint16 port = 0;

private:
    int m_fd = -1;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

static bool loginTo(TMFtp &ftp, FtpRecorder &rec)
{
    ftp.Login();
    return rec.waitFor(QStringLiteral("loggedIn"));
}

void TestFtpSession::loginSequenceAndPasswordMasked()
{
    S server;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(server.commands(),
             QStringList({"USER user", "PASS secret-pw", "SYST", "REST 100", "REST 0", "PWD"}));
    QVERIFY(rec.traceOut.contains(QStringLiteral("PASS (want to know) :-P\r\n")));
    QVERIFY(rec.traceOut.contains(QStringLiteral("USER user\r\n")));
    for (const QString &t : rec.traceOut)
        QVERIFY(!t.contains(QStringLiteral("secret-pw")));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/home/user"));
    QCOMPARE(int(ftp.ServerType), int(ftpstUNIX));
    QVERIFY(ftp.ResumeSupported());
    QVERIFY(ftp.LoggedIn());
    QVERIFY(!ftp.Busy());
    QCOMPARE(rec.withoutProgress(),
             QStringList({R::info(ftpLoggedIn, "Logged in"), "ready", "loggedIn"}));
}

void TestFtpSession::threeLineBanner()
{
    S server;
    server.setGreeting(S::text("220-A\r\n220-B\r\n220 C\r\n"));
    TMFtp ftp;
    R rec(ftp);
    QStringList replies;
    ftp.OnReply = [&](TMFtp *, const QString &line) { replies << line; };
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(ftp.BannerLines(), QStringList({"220-A", "220-B", "220 C"}));
    QCOMPARE(rec.events.count(R::info(ftpBannerAvailable, "")), 1);
    QCOMPARE(replies.first(), QStringLiteral("220 C")); // the welcome handler sees the last line
}

void TestFtpSession::splitAndBareLineFeedReplies()
{
    S server;
    server.setGreeting(S::split({"220-one\n220-tw", "o\n2", "20 three\n"}));
    server.on("PASS", S::split({"230-Hello\r", "\n230 Logged in\r\n"}));
    server.on("PWD", S::split({"257 \"/sp", "lit\"\n"}));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/split"));
    QCOMPARE(ftp.BannerLines(), QStringList({"230-Hello", "230 Logged in"}));
    QCOMPARE(rec.events.count(R::info(ftpBannerAvailable, "")), 2);
}

// A refusal that may pass (the server is full) is tried again; a wrong password is not (below).
void TestFtpSession::refusedPasswordRetries()
{
    S server;
    server.on("PASS", S::text("421 Too many users, try later\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.Retries = 3;
    ftp.Login();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QTest::qWait(200);
    QCOMPARE(server.connections(), 4);
    const QString refused = R::error(ftpAccessDenied);
    const QString retrying = R::info(ftpRetrying, "Retrying...");
    QCOMPARE(rec.withoutProgress(),
             QStringList({refused, retrying, refused, retrying, refused, retrying, refused,
                          R::info(ftpRetryFinished, "Retry Finished"), R::info(ftpServerDisconnected, "Disconnected"),
                          "quit", "ready"}));
    QVERIFY(!ftp.Connected());
    QVERIFY(!ftp.LoggedIn());
}

// A 530 to the user name, the password or the account ends the login at once, whatever Retries says.
void TestFtpSession::wrongPasswordEndsAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("user") << "USER" << QStringList{"USER user"};
    QTest::newRow("pass") << "PASS" << QStringList{"USER user", "PASS secret-pw"};
    QTest::newRow("acct") << "ACCT" << QStringList{"USER user", "PASS secret-pw", "ACCT acc"};
}

void TestFtpSession::wrongPasswordEndsAtOnce()
{
    QFETCH(QString, command);
    QFETCH(QStringList, sent);
    S server;
    if (command == QLatin1String("ACCT"))
        server.on("PASS", S::text("332 Account please\r\n"));
    server.on(command, S::text("530 Login incorrect\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.Account = QStringLiteral("acc");
    ftp.Retries = 3;
    ftp.Login();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QTest::qWait(150); // longer than the retry interval: no second attempt comes
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.commands(), sent);
    QCOMPARE(rec.withoutProgress(),
             QStringList({R::error(ftpLoginRefused, "Login refused by 127.0.0.1: wrong user name or password (530 Login incorrect)"),
                          R::info(ftpServerDisconnected, "Disconnected"), "quit", "ready"}));
    QVERIFY(!ftp.LoggedIn());
    QVERIFY(!ftp.Connected());
}

void TestFtpSession::refusedConnectIsOneError()
{
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, peers::freePort());
    ftp.Login();
    QVERIFY(rec.waitFor(R::error(ftpConnectionRefused, "Connection Refused")));
    QTest::qWait(300);
    QCOMPARE(rec.withoutProgress(), QStringList({R::error(ftpConnectionRefused, "Connection Refused")}));
}

void TestFtpSession::abortDuringRetryWait()
{
    S server;
    server.on("PASS", S::text("421 Too many users, try later\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.RetryIntervalMs = 1000;
    ftp.Login();
    QVERIFY(rec.waitFor(R::info(ftpRetrying, "Retrying...")));
    ftp.Abort();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QTest::qWait(1300);
    QCOMPARE(server.connections(), 1);
    QCOMPARE(rec.withoutProgress(),
             QStringList({R::error(ftpAccessDenied), R::info(ftpRetrying, "Retrying..."), "aborted",
                          R::info(ftpServerDisconnected, "Disconnected"), "quit", "ready"}));
}

void TestFtpSession::refusedCwdOrder()
{
    S server;
    server.on("CWD", S::text("550 No such directory\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    ftp.ChangeDirectory(QStringLiteral("/nope"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(rec.events, QStringList({"busy", R::error(ftpPermissionDenied, "Access denied or file not found"),
                                      "ready", "directoryChanged"}));
    QCOMPARE(ftp.CurrentDirectory(), QString());
}

// Each directory command: the command sent, the server's answer, and what the owner hears.
void TestFtpSession::directoryCommands_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("directory");
    const QString denied = R::error(ftpPermissionDenied, "Access denied or file not found");
    QTest::newRow("cwd quoted") << "cwd" << QByteArray("250 \"/usr/keys\" is current\r\n") << "CWD keys"
                                << QStringList{"busy", "ready", "directoryChanged"} << "/usr/keys";
    QTest::newRow("cdup") << "cdup" << QByteArray("200 \"/usr\"\r\n") << "CDUP"
                          << QStringList{"busy", "ready", "directoryChanged"} << "/usr";
    QTest::newRow("mkd") << "mkd" << QByteArray("257 \"x\" created\r\n") << "MKD x"
                         << QStringList{"busy", "ready", "directoryCreated"} << "/home/user";
    QTest::newRow("mkd refused") << "mkd" << QByteArray("550 exists\r\n") << "MKD x"
                                 << QStringList{"busy", denied, "ready", "directoryCreated"} << "/home/user";
    QTest::newRow("rmd") << "rmd" << QByteArray("250 gone\r\n") << "RMD x"
                         << QStringList{"busy", "ready", "directoryDeleted"} << "/home/user";
    QTest::newRow("rmd refused") << "rmd" << QByteArray("550 not empty\r\n") << "RMD x"
                                 << QStringList{"busy", denied, "ready", "directoryDeleted"} << "/home/user";
    QTest::newRow("dele") << "dele" << QByteArray("250 deleted\r\n") << "DELE x"
                          << QStringList{"busy", "ready", "fileDeleted"} << "/home/user";
    QTest::newRow("dele refused") << "dele" << QByteArray("450 busy\r\n") << "DELE x"
                                  << QStringList{"busy", denied, "ready", "fileDeleted"} << "/home/user";
}

void TestFtpSession::directoryCommands()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, reply);
    QFETCH(QString, command);
    QFETCH(QStringList, events);
    QFETCH(QString, directory);
    S server;
    server.on(command.section(QLatin1Char(' '), 0, 0), S::text(reply));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    if (operation == QLatin1String("cwd"))
        ftp.ChangeDirectory(QStringLiteral("keys"));
    else if (operation == QLatin1String("cdup"))
        ftp.ChangeToParentDirectory();
    else if (operation == QLatin1String("mkd"))
        ftp.CreateDirectory(QStringLiteral("x"));
    else if (operation == QLatin1String("rmd"))
        ftp.RemoveDirectory(QStringLiteral(" x "));
    else
        ftp.DeleteFile(QStringLiteral("x"));
    QVERIFY(rec.waitFor(events.last()));
    QCOMPARE(rec.events, events);
    QVERIFY(server.commands().last().startsWith(command.section(QLatin1Char(' '), 0, 0)));
    QCOMPARE(ftp.CurrentDirectory(), directory);
}

void TestFtpSession::removedFolderLeavesTheCache()
{
    S server;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    TMFtpFileInfoList list;
    list.AddEntry(QStringLiteral("old"), QString(), QString(), QString(), QString(), QString(), QString(), QString());
    const QString dirsFile = CacheFileName(ftp.Server(), ftp.Username, QStringLiteral("/home/user/x"), true, ftp.Port());
    const QString filesFile = CacheFileName(ftp.Server(), ftp.Username, QStringLiteral("/home/user/x"), false, ftp.Port());
    const QString otherFile = CacheFileName(ftp.Server(), ftp.Username, QStringLiteral("/home/user"), false, ftp.Port());
    QVERIFY(SaveListToCache(dirsFile, list) && SaveListToCache(filesFile, list) && SaveListToCache(otherFile, list));
    QVERIFY(loginTo(ftp, rec));
    ftp.RemoveDirectory(QStringLiteral("x"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryDeleted")));
    QVERIFY(!QFileInfo::exists(dirsFile));
    QVERIFY(!QFileInfo::exists(filesFile));
    QVERIFY(QFileInfo::exists(otherFile));
}

// RNFR then RNTO: OnFileRenamed only when the server confirmed both; a name holding a line break
// never reaches the server.
void TestFtpSession::rename_data()
{
    QTest::addColumn<QByteArray>("rnfr");
    QTest::addColumn<QByteArray>("rnto");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("renamed") << QByteArray("350 Ready for RNTO\r\n") << QByteArray("250 Rename successful\r\n") << "b.txt"
                             << QStringList{"RNFR a.txt", "RNTO b.txt"} << QStringList{"busy", "ready", "fileRenamed"};
    QTest::newRow("source missing")
        << QByteArray("550 No such file\r\n") << QByteArray("250 Rename successful\r\n") << "b.txt"
        << QStringList{"RNFR a.txt"}
        << QStringList{"busy", R::error(ftpPermissionDenied, "Cannot rename: 550 No such file"), "ready"};
    QTest::newRow("target refused")
        << QByteArray("350 Ready for RNTO\r\n") << QByteArray("553 Not allowed\r\n") << "b.txt"
        << QStringList{"RNFR a.txt", "RNTO b.txt"}
        << QStringList{"busy", R::error(ftpPermissionDenied, "Cannot rename to b.txt: 553 Not allowed"), "ready"};
    QTest::newRow("line break in the name")
        << QByteArray("350 Ready for RNTO\r\n") << QByteArray("250 Rename successful\r\n") << "b\r\nDELE c"
        << QStringList{"RNFR a.txt"}
        << QStringList{"busy", R::error(ftpProtocolError, "Refused to send a command holding a line break: RNTO"),
                       "ready"};
}

void TestFtpSession::rename()
{
    QFETCH(QByteArray, rnfr);
    QFETCH(QByteArray, rnto);
    QFETCH(QString, to);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, events);
    S server;
    server.on("RNFR", S::text(rnfr));
    server.on("RNTO", S::text(rnto));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    const qsizetype before = server.commands().size();
    rec.events.clear();
    ftp.Rename(QStringLiteral("a.txt"), to);
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QTest::qWait(50);
    QCOMPARE(rec.events, events);
    QCOMPARE(server.commands().mid(before), sent);
    QVERIFY(!ftp.Busy());
}

void TestFtpSession::changeModeRefused()
{
    S server;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    ftp.ChangeMode(QStringLiteral("a.sh"), true, true, true, true, false, true, true, false, true);
    QTRY_COMPARE(server.commands().last(), QStringLiteral("SITE CHMOD 755 a.sh"));
    QTRY_COMPARE(ftp.LastReply(), QStringLiteral("200 SITE command ok"));
    QTest::qWait(50);
    QCOMPARE(rec.events, QStringList()); // accepted: no event at all
    server.on("SITE", S::text("550 Permission denied\r\n"));
    ftp.ChangeMode(QStringLiteral("b"), true, true, false, true, false, false, true, false, false);
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QCOMPARE(server.commands().last(), QStringLiteral("SITE CHMOD 644 b"));
    QCOMPARE(rec.events, QStringList({R::error(ftpAccessDenied), "ready"}));
}

// Until the SITE CHMOD's reply is in, the session is busy: nothing else goes out in between.
void TestFtpSession::changeModeKeepsTheSessionBusy()
{
    S server;
    server.on("SITE", S::split({"200-Changing\r\n", "200 SITE command ok\r\n"}, 200));
    server.on("CWD", S::text("250 \"/etc\" is the current directory\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    ftp.ChangeMode(QStringLiteral("a.sh"), true, true, true, true, false, true, true, false, true);
    QVERIFY(ftp.Busy());
    ftp.ChangeDirectory(QStringLiteral("/etc"));
    QCOMPARE(rec.events, QStringList({R::info(ftpAlreadyBusy, "The component is busy doing something")}));
    QTRY_VERIFY(!ftp.Busy());
    QCOMPARE(ftp.LastReply(), QStringLiteral("200 SITE command ok"));
    QVERIFY(!server.commands().contains(QStringLiteral("CWD /etc")));
    rec.events.clear();
    ftp.ChangeDirectory(QStringLiteral("/etc"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(rec.events, QStringList({"busy", "ready", "directoryChanged"}));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc"));
}

void TestFtpSession::cwdWithoutQuotesAsksPwd()
{
    S server;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    server.on("PWD", S::text("257 \"/etc/tuxbox\"\r\n"));
    ftp.ChangeDirectory(QStringLiteral("/etc/tuxbox"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(server.commands().mid(server.commands().size() - 2), QStringList({"CWD /etc/tuxbox", "PWD"}));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc/tuxbox"));
}

void TestFtpSession::notConnected()
{
    TMFtp ftp;
    R rec(ftp);
    ftp.ChangeDirectory(QStringLiteral("/"));
    QTest::qWait(50);
    QCOMPARE(rec.events, QStringList({R::info(ftpServerDisconnected, "Not connected to the server")}));
}

void TestFtpSession::busyRefusesSecondOperation()
{
    S server;
    server.on("MKD", S::split({"", "257 \"x\"\r\n"}, 200));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    ftp.CreateDirectory(QStringLiteral("x"));
    ftp.DeleteFile(QStringLiteral("y"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryCreated")));
    QCOMPARE(rec.events, QStringList({"busy", R::info(ftpAlreadyBusy, "The component is busy doing something"),
                                      "ready", "directoryCreated"}));
    QVERIFY(!server.commands().contains(QStringLiteral("DELE y")));
}

void TestFtpSession::synchronousParentDirectory()
{
    S server;
    server.on("CDUP", S::split({"", "250 \"/home\"\r\n"}, 100));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    ftp.SetAsynchronous(false);
    ftp.ChangeToParentDirectory();
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/home"));
    QVERIFY(!ftp.Busy());
}

void TestFtpSession::systVariants_data()
{
    QTest::addColumn<QByteArray>("welcome");
    QTest::addColumn<QByteArray>("syst");
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("systSent");
    QTest::newRow("unix") << QByteArray("220 hi\r\n") << QByteArray("215 UNIX Type: L8\r\n") << int(ftpstAutoDetect)
                          << int(ftpstUNIX) << true;
    QTest::newRow("Windows_NT") << QByteArray("220 hi\r\n") << QByteArray("215 Windows_NT\r\n")
                                << int(ftpstAutoDetect) << int(ftpstDefault) << true;
    QTest::newRow("refused") << QByteArray("220 hi\r\n") << QByteArray("502 no\r\n") << int(ftpstAutoDetect)
                             << int(ftpstDefault) << true;
    QTest::newRow("NetTerm welcome") << QByteArray("220 NetTerm FTP server ready\r\n")
                                     << QByteArray("215 UNIX\r\n") << int(ftpstAutoDetect) << int(ftpstNetTerm)
                                     << false;
    QTest::newRow("preset type sends no SYST") << QByteArray("220 hi\r\n") << QByteArray("215 UNIX\r\n")
                                               << int(ftpstVM) << int(ftpstVM) << false;
}

void TestFtpSession::systVariants()
{
    QFETCH(QByteArray, welcome);
    QFETCH(QByteArray, syst);
    QFETCH(int, preset);
    QFETCH(int, type);
    QFETCH(bool, systSent);
    S server;
    server.setGreeting(S::text(welcome));
    server.on("SYST", S::text(syst));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.ServerType = TMFtpServerType(preset);
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(int(ftp.ServerType), type);
    QCOMPARE(server.commands().contains(QStringLiteral("SYST")), systSent);
}

void TestFtpSession::proxyLogins_data()
{
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<QStringList>("commands");
    const QStringList tail{"SYST", "REST 100", "REST 0", "PWD"};
    QTest::newRow("host") << int(proxyHost) << QStringList({"HOST 127.0.0.1", "USER user", "PASS secret-pw"}) + tail;
    QTest::newRow("host user") << int(proxyHostUser)
                               << QStringList({"USER 127.0.0.1:2121!user", "PASS secret-pw"}) + tail;
    QTest::newRow("open") << int(proxyOpen) << QStringList({"OPEN 127.0.0.1", "USER user", "PASS secret-pw"}) + tail;
    QTest::newRow("site") << int(proxySite)
                          << QStringList({"USER proxyman", "PASS proxy-pw", "SITE 127.0.0.1", "USER user",
                                          "PASS secret-pw"}) + tail;
    QTest::newRow("user site") << int(proxyUserSite)
                               << QStringList({"USER user@127.0.0.1:2121", "PASS secret-pw"}) + tail;
}

void TestFtpSession::proxyLogins()
{
    QFETCH(int, proxyType);
    QFETCH(QStringList, commands);
    S proxy;
    proxy.on("HOST", S::text("331 host ok, send USER\r\n"));
    proxy.on("OPEN", S::text("220 connected\r\n"));
    proxy.on("USER proxyman", S::text("331 proxy password\r\n"));
    proxy.on("PASS proxy-pw", S::text("230 proxy ok\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, 2121); // the real server: only named to the proxy, never contacted
    ftp.ProxyType = TMFtpProxyType(proxyType);
    ftp.ProxyServer = QStringLiteral("127.0.0.1");
    ftp.ProxyPort = proxy.port();
    ftp.ProxyUsername = QStringLiteral("proxyman");
    ftp.ProxyPassword = QStringLiteral("proxy-pw");
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(proxy.commands(), commands);
    QCOMPARE(ftp.Port(), quint16(2121)); // restored after the proxy's welcome
}

void TestFtpSession::initialDirectory()
{
    S server;
    server.on("CWD", S::text("250 \"/etc/tuxbox\" ok\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.InitialDirectory = QStringLiteral("/etc/tuxbox");
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(server.commands().mid(5), QStringList({"CWD /etc/tuxbox"}));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc/tuxbox"));
}

void TestFtpSession::openUrlOnSameSession()
{
    S server;
    server.on("CWD", S::text("250 \"/pub\" is current\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    const qsizetype before = server.commands().size();
    rec.events.clear();
    ftp.OpenUrl(QStringLiteral("ftp://user:secret-pw@127.0.0.1:%1/pub").arg(server.port()));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(server.commands().mid(before), QStringList({"CWD /pub"}));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/pub"));
    QCOMPARE(rec.events, QStringList({"busy", "ready", "directoryChanged"}));
    QCOMPARE(ftp.GetLocation(), QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
}

void TestFtpSession::openUrlLogsIn()
{
    S server;
    server.on("CWD", S::text("250 \"/usr/keys\" is current\r\n"));
    TMFtp ftp;
    R rec(ftp);
    ftp.RetryIntervalMs = 50;
    ftp.OpenUrl(QStringLiteral("ftp://bob:pw%21@127.0.0.1:%1/usr/keys/").arg(server.port()));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(server.commands(), QStringList({"USER bob", "PASS pw!", "SYST", "REST 100", "REST 0", "CWD /usr/keys/"}));
    QVERIFY(ftp.LoggedIn());
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/usr/keys"));
    QVERIFY(rec.events.contains(R::info(ftpLoggedIn, "Logged in")));
}

void TestFtpSession::openUrlBadAddress()
{
    TMFtp ftp;
    R rec(ftp);
    ftp.OpenUrl(QStringLiteral("http://127.0.0.1/"));
    QCOMPARE(rec.events, QStringList({R::error(ftpBadURL, "The protocol is not supported")}));
    QVERIFY(!ftp.Busy());
}

void TestFtpSession::serverClosesAfterLogin()
{
    S server;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    server.closeConnection();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QCOMPARE(rec.events, QStringList({R::info(ftpServerDisconnected, "Disconnected"), "quit", "ready"}));
    QVERIFY(!ftp.Connected());
    QVERIFY(!ftp.LoggedIn());
}

void TestFtpSession::welcomeRefusedIsServerDown()
{
    S server;
    server.setGreeting(S::text("421 Too many users\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.Retries = 0;
    ftp.Login();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QCOMPARE(rec.withoutProgress(),
             QStringList({R::error(ftpServerDown), R::info(ftpRetryFinished, "Retry Finished"),
                          R::info(ftpServerDisconnected, "Disconnected"), "quit", "ready"}));
}

void TestFtpSession::keepAliveNoop()
{
    S server;
    server.on("NOOP", S::text("500 NOOP unknown\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.SetNoopInterval(1);
    QVERIFY(loginTo(ftp, rec));
    rec.events.clear();
    QTRY_VERIFY_WITH_TIMEOUT(server.commands().contains(QStringLiteral("NOOP")), 3000);
    QTest::qWait(2500); // a server that refused NOOP gets no second one
    QCOMPARE(server.commands().count(QStringLiteral("NOOP")), 1);
    QVERIFY(!ftp.Busy());
    QCOMPARE(rec.events, QStringList()); // the keep-alive raises nothing
}

void TestFtpSession::connectTimeOutAndAbortWhileConnecting()
{
    StalledListener stalled;
    QVERIFY(stalled.port != 0);
    {
        TMFtp ftp;
        R rec(ftp);
        pointAtLoopback(ftp, stalled.port);
        ftp.TimeOut = 1;
        ftp.Login();
        QVERIFY(rec.waitFor(R::error(ftpConnectTimeOut, "Connection timed out"), 4000));
        QTest::qWait(300);
        QCOMPARE(rec.withoutProgress(), QStringList({R::error(ftpConnectTimeOut, "Connection timed out")}));
    }
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, stalled.port);
    ftp.Login();
    QTest::qWait(100);
    ftp.Abort();
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QCOMPARE(rec.withoutProgress(),
             QStringList({R::info(ftpRetryFinished, "Retry Finished"), R::info(ftpServerDisconnected, "Disconnected"),
                          "aborted", "quit", "ready"}));
}

void TestFtpSession::overlongHostName()
{
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, 21);
    ftp.SetServer(QString(68, QLatin1Char('h')));
    ftp.Login();
    QVERIFY(rec.waitFor(R::error(ftpAddressResolutionError, "Address resolution error")));
    QTest::qWait(100);
    QCOMPARE(rec.withoutProgress(), QStringList({R::error(ftpAddressResolutionError, "Address resolution error")}));
    QCOMPARE(rec.events.first(), R::info(ftpResolvingAddress, QString(68, QLatin1Char('h'))));
}

void TestFtpSession::listenerSlots()
{
    S server;
    TMFtp ftp;
    QStringList calls;
    ftp.OnFtpReady = [&](TMFtp *) { calls << QStringLiteral("published"); };
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(ftp.AddNotifyListener(ntFtpReady, [&calls, i](TMFtp *) { calls << QString::number(i); }), i);
    QCOMPARE(ftp.AddNotifyListener(ntFtpReady, [](TMFtp *) {}), -1);
    QCOMPARE(ftp.AddNotifyListener(ntFtpReady, nullptr), -1);
    ftp.RemoveNotifyListener(ntFtpReady, 2);
    QStringList infos;
    const int infoSlot = ftp.AddInfoListener([&](TMFtp *, FtpInfo k, const QString &) {
        if (k == ftpLoggedIn)
            infos << QStringLiteral("listener");
    });
    QCOMPARE(infoSlot, 1);
    int loggedIn = 0;
    QCOMPARE(ftp.AddNotifyListener(ntLoggedIn, [&](TMFtp *) { ++loggedIn; }), 1);
    pointAtLoopback(ftp, server.port());
    ftp.Login();
    QTRY_COMPARE(loggedIn, 1);
    QCOMPARE(calls, QStringList({"published", "1", "3", "4"}));
    QCOMPARE(infos, QStringList({"listener"}));
    ftp.RemoveInfoListener(infoSlot);
    QCOMPARE(ftp.AddInfoListener([](TMFtp *, FtpInfo, const QString &) {}), 1);
}

// However a session ends, once its events are raised nothing of it is left running: the client is
// not busy, a listing comes from a fresh cache as usual, and a new login works.
void TestFtpSession::everyEndingFreesTheClient_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QStringList>("events"); // what the ending raises
    const QString refused = R::error(ftpConnectionRefused, "Connection Refused");
    const QString finished = R::info(ftpRetryFinished, "Retry Finished");
    const QString disconnected = R::info(ftpServerDisconnected, "Disconnected");
    const QString cut = R::error(ftpPrematureDisconnect, "The connection to 127.0.0.1 ended before the login was complete");
    QTest::newRow("refused connect") << "refused" << 0 << QStringList{refused};
    QTest::newRow("refused connect, retries left") << "refused" << 3 << QStringList{refused};
    QTest::newRow("connect time-out") << "time-out" << 3
                                      << QStringList{R::error(ftpConnectTimeOut, "Connection timed out")};
    QTest::newRow("login refused")
        << "530" << 3
        << QStringList{R::error(ftpLoginRefused, "Login refused by 127.0.0.1: wrong user name or password (530 Login incorrect)"),
                       disconnected, "quit", "ready"};
    QTest::newRow("server closes during the login, once retried")
        << "close" << 1
        << QStringList{cut, R::info(ftpRetrying, "Retrying..."), cut, finished, disconnected, "quit", "ready"};
    QTest::newRow("abort during the login")
        << "abort" << 3 << QStringList{finished, disconnected, "aborted", "quit", "ready"};
    QTest::newRow("abort during the retry wait")
        << "abort, retry wait" << 3
        << QStringList{R::error(ftpAccessDenied), R::info(ftpRetrying, "Retrying..."), "aborted", disconnected, "quit", "ready"};
    QTest::newRow("fatal error during a download")
        << "download" << 0
        << QStringList{"busy", R::error(ftpTimeOut, "The data connection was silent for 0.3 s"), finished,
                       disconnected, "quit", "ready", "fileReceived"};
}

void TestFtpSession::everyEndingFreesTheClient()
{
    QFETCH(QString, ending);
    QFETCH(int, retries);
    QFETCH(QStringList, events);
    S server;
    server.on("PASS", ending == QLatin1String("530")     ? S::text("530 Login incorrect\r\n")
                      : ending == QLatin1String("close") ? S::Reply{{}, 0, true}
                      : ending == QLatin1String("abort") ? S::Reply{}
                      : ending.startsWith(QLatin1String("abort")) ? S::text("421 Too many users, try later\r\n")
                                                                  : S::text("230 Logged in\r\n"));
    S::Transfer silent;
    silent.stall = true;
    server.onTransfer(QStringLiteral("RETR"), silent);
    std::optional<StalledListener> stalled;
    if (ending == QLatin1String("time-out"))
        stalled.emplace();
    const quint16 port = ending == QLatin1String("refused") ? peers::freePort()
                         : stalled                                   ? stalled->port
                                                                     : server.port();
    QTemporaryDir dir;
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, port);
    ftp.Retries = retries;
    if (ending == QLatin1String("abort, retry wait"))
        ftp.RetryIntervalMs = 2000; // outlasts the checks below: only the abort can end the wait
    ftp.TimeOut = 1;
    ftp.DataSilenceLimitMs = 300;
    if (ending == QLatin1String("download")) {
        QVERIFY(loginTo(ftp, rec));
        rec.events.clear();
        ftp.Passive = true;
        ftp.GetFile(QStringLiteral("f"), dir.filePath(QStringLiteral("f")));
    } else {
        ftp.Login();
    }
    if (ending == QLatin1String("abort")) {
        QTRY_VERIFY(server.commands().contains(QStringLiteral("PASS secret-pw")));
        ftp.Abort();
    } else if (ending == QLatin1String("abort, retry wait")) {
        QVERIFY(rec.waitFor(R::info(ftpRetrying, "Retrying...")));
        ftp.Abort();
    }
    QVERIFY(rec.waitFor(events.last(), 4000));
    QTest::qWait(200); // anything still to come arrives now
    QCOMPARE(rec.withoutProgress(), events);
    QVERIFY(!ftp.Busy());

    TMFtpFileInfoList list;
    list.AddEntry(QStringLiteral("cached"), QString(), QString(), QString(), QString(), QString(), QString(), QString());
    for (bool folders : {true, false})
        QVERIFY(SaveListToCache(CacheFileName(ftp.Server(), ftp.Username, ftp.CurrentDirectory(), folders, ftp.Port()), list));
    rec.events.clear();
    ftp.Refresh();
    QVERIFY(rec.waitFor(QStringLiteral("listingDone")));
    QCOMPARE(rec.events, QStringList({"ready", "listingDone"}));
    QVERIFY(ftp.ListingFromCache());

    S fresh;
    ftp.SetPortProperty(fresh.port());
    rec.events.clear();
    QVERIFY(loginTo(ftp, rec));
    QCOMPARE(fresh.connections(), 1);
}

QTEST_GUILESS_MAIN(TestFtpSession)
#include "tst_ftp_session.moc"
