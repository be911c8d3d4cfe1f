// Servers that misbehave: each case is a fault a real server (or one in the way) has shown, played
// by the scripted server, with short limits so no case waits longer than it must.
#include "ftp.h"
#include "ftp_recorder.h"
#include "ftp_script_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using R = FtpRecorder;
using S = FtpScriptServer;

class TestFtpMisbehaving : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void earlyConnectAnd125_data();
    void earlyConnectAnd125();
    void secondDataConnection_data();
    void secondDataConnection();
    void finalReplyWhileUploading_data();
    void finalReplyWhileUploading();
    void earlyRefusalInABatch();
    void spuriousReplyIsDropped();
    void abortConsumesTheOwedReplies();
    void limits_data();
    void limits();
    void cliReplyLimit_data();
    void cliReplyLimit();
    void floodingServer_data();
    void floodingServer();
    void newLoginStopsTheRetryWait();
    void sessionEndsMidTransfer_data();
    void sessionEndsMidTransfer();

private:
    bool login(TMFtp &ftp, R &rec, S &server, bool passive)
    {
        pointAtLoopback(ftp, server.port());
        ftp.Passive = passive;
        ftp.Login();
        return rec.waitFor(QStringLiteral("loggedIn"));
    }
    QString writeLocal(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray pattern(qsizetype n)
    {
        QByteArray b(n, '\0');
        for (qsizetype i = 0; i < n; ++i)
            b[i] = char((i * 7) ^ (i >> 9));
        return b;
    }
    QTemporaryDir m_dir;
};

// Active mode against a server that connects as soon as it gets PORT and answers 125: uploads
// and downloads both arrive whole.
void TestFtpMisbehaving::earlyConnectAnd125_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFtpMisbehaving::earlyConnectAnd125()
{
    QFETCH(bool, upload);
    S server;
    server.setConnectAtPort(true);
    S::Transfer t;
    t.opening = "125 Data connection already open. Transfer starting.\r\n";
    const QByteArray content = pattern(300 * 1000);
    t.pieces = {content};
    server.onTransfer(upload ? QStringLiteral("STOR") : QStringLiteral("RETR"), t, upload);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, false));
    const QString local = upload ? writeLocal(QStringLiteral("early.bin"), content) : m_dir.filePath(QStringLiteral("early-down.bin"));
    if (upload)
        ftp.PutFile(local, QStringLiteral("early.bin"));
    else
        ftp.GetFile(QStringLiteral("early.bin"), local);
    QVERIFY(rec.waitFor(upload ? QStringLiteral("fileStored") : QStringLiteral("fileReceived")));
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QCOMPARE(upload ? server.uploaded().size() : readFile(local).size(), content.size());
    QVERIFY((upload ? server.uploaded() : readFile(local)) == content);
}

// Once the data connection is accepted, nobody else gets in: neither a second caller from the
// server's own address (its bytes would land in the file) nor one from elsewhere (it would cut the
// live connection and truncate the upload).
void TestFtpMisbehaving::secondDataConnection_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QByteArray>("from");
    QTest::newRow("download, second caller from the server's address") << false << QByteArray("127.0.0.1");
    QTest::newRow("upload, second caller from another address") << true << QByteArray("127.0.0.2");
}

void TestFtpMisbehaving::secondDataConnection()
{
    QFETCH(bool, upload);
    QFETCH(QByteArray, from);
    S server;
    S::Transfer t;
    const QByteArray content = upload ? pattern(24 * 1024 * 1024) : QByteArray();
    if (!upload) {
        t.pieces = {"first half|", "second half"};
        t.gapMs = 300;
    }
    t.secondFrom = from;
    t.readDelayMs = upload ? 400 : 0;
    server.onTransfer(upload ? QStringLiteral("STOR") : QStringLiteral("RETR"), t, upload);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, false));
    const QString local = upload ? writeLocal(QStringLiteral("big-up.bin"), content) : m_dir.filePath(QStringLiteral("second.bin"));
    if (upload)
        ftp.PutFile(local, QStringLiteral("big-up.bin"));
    else
        ftp.GetFile(QStringLiteral("f"), local);
    QVERIFY(rec.waitFor(upload ? QStringLiteral("fileStored") : QStringLiteral("fileReceived"), 10000));
    // Whether the kernel completed the second caller's handshake before the listener closed depends
    // on timing; what counts is that nothing of it reached the transfer.
    QVERIFY(server.secondTried());
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join(QLatin1Char('\n'))));
    if (upload)
        QVERIFY(server.uploaded() == content);
    else
        QCOMPARE(readFile(local), QByteArray("first half|second half"));
}

// A final reply to STOR while the data connection is still open ends the upload once: one ready,
// one completion, and the next command gets its own reply.
void TestFtpMisbehaving::finalReplyWhileUploading_data()
{
    QTest::addColumn<QByteArray>("final");
    QTest::addColumn<QString>("error");
    QTest::newRow("552 quota") << QByteArray("552 Quota exceeded\r\n")
                               << R::error(ftpPermissionDenied, "Access denied or file not found");
    QTest::newRow("early 226") << QByteArray("226 Transfer complete\r\n")
                               << R::error(ftpDataError, "The server ended the upload before all data was sent");
}

void TestFtpMisbehaving::finalReplyWhileUploading()
{
    QFETCH(QByteArray, final);
    QFETCH(QString, error);
    S server;
    S::Transfer t;
    t.final = final;
    t.finalEarly = true;
    t.readDelayMs = 300;
    server.onTransfer(QStringLiteral("STOR"), t, true);
    server.on("CWD", S::text("250 \"/etc\" is the current directory\r\n"));
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    ftp.PutFile(writeLocal(QStringLiteral("quota.bin"), pattern(24 * 1024 * 1024)), QStringLiteral("quota.bin"));
    QVERIFY(rec.waitFor(QStringLiteral("fileStored"), 10000));
    QTest::qWait(600); // the data connection's close comes after the reply
    rec.events.removeAll(R::info(ftpTransferDone, ""));
    QCOMPARE(rec.events, QStringList({"busy", error, "ready", "fileStored"}));
    QVERIFY(!ftp.LastTransferOk());
    QVERIFY(!ftp.Busy());
    const qsizetype before = server.commands().size();
    ftp.ChangeDirectory(QStringLiteral("/etc"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc"));
    QCOMPARE(server.commands().mid(before), QStringList({"CWD /etc"}));
}

// In a batch, the refused first file does not start the others at once: each goes in turn.
void TestFtpMisbehaving::earlyRefusalInABatch()
{
    S server;
    server.onTransfer(QStringLiteral("STOR"), S::Transfer{}, true);
    S::Transfer refused;
    refused.final = "552 Quota exceeded\r\n";
    refused.finalEarly = true;
    refused.readDelayMs = 300;
    server.onTransfer(QStringLiteral("STOR b0"), refused, true);
    QStringList locals, remotes;
    for (int i = 0; i < 3; ++i) {
        locals << writeLocal(QStringLiteral("b%1.bin").arg(i), i == 0 ? pattern(24 * 1024 * 1024) : pattern(1000 + i));
        remotes << QStringLiteral("b%1.bin").arg(i);
    }
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    ftp.PutFiles(locals, remotes);
    QVERIFY(rec.waitFor(QStringLiteral("fileStored"), 10000));
    QTest::qWait(600);
    QCOMPARE(rec.events.count(QStringLiteral("ready")), 1);
    QCOMPARE(rec.events.count(QStringLiteral("fileStored")), 1);
    QVERIFY(!ftp.LastTransferOk());
    QCOMPARE(server.uploadedAs(QStringLiteral("STOR b1.bin")), pattern(1001));
    QCOMPARE(server.uploadedAs(QStringLiteral("STOR b2.bin")), pattern(1002));
    QStringList stors;
    for (const QString &c : server.commands())
        if (c.startsWith(QLatin1String("STOR")))
            stors << c;
    QCOMPARE(stors, QStringList({"STOR b0.bin", "STOR b1.bin", "STOR b2.bin"}));
}

// "230" and an unasked "200" in one write: the extra reply is dropped, not paired with SYST.
void TestFtpMisbehaving::spuriousReplyIsDropped()
{
    S server;
    server.on("PASS", S::text("230 Logged in\r\n200 Nobody asked for this\r\n"));
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/home/user"));
    QCOMPARE(int(ftp.ServerType), int(ftpstUNIX));
    QVERIFY(ftp.ResumeSupported());
    QVERIFY(rec.events.contains(R::info(ftpDebug, "Dropped a reply no command was waiting for: 200 Nobody asked for this")));
    ftp.ChangeDirectory(QStringLiteral("/x"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/home/user"));
}

// The aborted RETR's reply and the ABOR's reply, however late, are both taken before the next
// command goes out, and no stray byte follows the ABOR.
void TestFtpMisbehaving::abortConsumesTheOwedReplies()
{
    S server;
    S::Transfer t;
    t.pieces = {QByteArray(3000, 'x')};
    t.stall = true;
    server.onTransfer(QStringLiteral("RETR"), t);
    server.on("ABOR", S::split({"426 Transfer aborted\r\n", "226 ABOR successful\r\n"}, 300));
    server.on("CWD", S::text("250 \"/etc\" is the current directory\r\n"));
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, false));
    const QString local = m_dir.filePath(QStringLiteral("aborted.bin"));
    rec.events.clear();
    ftp.GetFile(QStringLiteral("big.bin"), local);
    QTRY_VERIFY(ftp.BytesTransferred() >= 3000);
    const qsizetype before = server.raw().size();
    const qsizetype commandsBefore = server.commands().size();
    ftp.Abort();
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QCOMPARE(server.raw().mid(before), QByteArray("\xFF\xF4\xFF\xF2" "ABOR\r\n"));
    QVERIFY(!ftp.LastTransferOk());
    rec.events.removeAll(R::info(ftpTransferDone, ""));
    QCOMPARE(rec.events, QStringList({"busy", "ready", "fileReceived"}));
    ftp.ChangeDirectory(QStringLiteral("/etc"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc"));
    QCOMPARE(server.commands().mid(commandsBefore), QStringList({"ABOR", "CWD /etc"}));
}

// A reply that never completes and a data connection that stays silent each end the session with
// a clear error once their limit has passed.
void TestFtpMisbehaving::limits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("continuation lines trickling in")
        << "cwd" << R::error(ftpTimeOut, "No complete reply to CWD from 127.0.0.1 within 0.5 s");
    QTest::newRow("silent data connection")
        << "get" << R::error(ftpTimeOut, "The data connection was silent for 0.5 s");
}

void TestFtpMisbehaving::limits()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    S server;
    QList<QByteArray> trickle;
    for (int i = 0; i < 60; ++i)
        trickle << "250-still working\r\n";
    server.on("CWD", S::split(trickle, 100));
    S::Transfer silent;
    silent.stall = true;
    server.onTransfer(QStringLiteral("RETR"), silent);
    TMFtp ftp;
    R rec(ftp);
    ftp.ReplyLimitMs = 500;
    ftp.DataSilenceLimitMs = 500;
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    const QString local = m_dir.filePath(QStringLiteral("silent.bin"));
    QElapsedTimer clock;
    clock.start();
    if (operation == QLatin1String("cwd"))
        ftp.ChangeDirectory(QStringLiteral("/slow"));
    else
        ftp.GetFile(QStringLiteral("f"), local);
    QVERIFY(rec.waitFor(QStringLiteral("quit"), 5000));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(rec.events.contains(error), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QVERIFY(!ftp.Connected());
    QVERIFY(!ftp.Busy());
    QVERIFY(!QFileInfo::exists(local));
}

// The command line's limits (the option of ftp, the setting for receiver): a reply that trickles in
// ends the command with the engine's own text instead of keeping it waiting.
void TestFtpMisbehaving::cliReplyLimit_data()
{
    QTest::addColumn<QStringList>("setting");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ftp option") << QStringList()
                                << QStringList{"ftp", "--reply-limit-ms", "500", "--cd", "/slow", "pwd"}
                                << "No complete reply to CWD from 127.0.0.1 within 0.5 s";
    QTest::newRow("receiver setting") << QStringList{"settings", "set", "ftp_reply_limit_ms", "1000"}
                                      << QStringList{"receiver", "get-xml"}
                                      << "The connection to 127.0.0.1 ended: No complete reply to CWD from 127.0.0.1 within 1 s.";
}

void TestFtpMisbehaving::cliReplyLimit()
{
    QFETCH(QStringList, setting);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    S server;
    QList<QByteArray> trickle;
    for (int i = 0; i < 60; ++i)
        trickle << "250-still working\r\n";
    server.on("CWD", S::split(trickle, 100));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SARVENTO_PASSWORD"), QStringLiteral("secret-pw"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (!setting.isEmpty()) {
        QProcess set;
        set.setProcessEnvironment(env);
        set.start(QStringLiteral(SARVENTO_CLI), setting);
        QVERIFY(set.waitForFinished(10000));
        QCOMPARE(set.exitCode(), 0);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    // The login options go right after the command's name.
    args.insert(1, QStringLiteral("--host"));
    args.insert(2, QStringLiteral("127.0.0.1"));
    args.insert(3, QStringLiteral("--port"));
    args.insert(4, QString::number(server.port()));
    args.insert(5, QStringLiteral("--user"));
    args.insert(6, QStringLiteral("user"));
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(SARVENTO_CLI), args);
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 10000); // the server here needs the event loop
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(expected), qPrintable(err));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

// A server (a thread here, so it never waits for the client) that floods the control connection
// with continuation lines: the greeting ends in an error within seconds and the event loop keeps
// running meanwhile.
class FloodServer
{
public:
    explicit FloodServer(bool endless)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(m_fd, 1) != 0)
            return;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
        m_thread = std::thread([this, endless] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray block;
            for (int i = 0; i < 1000; ++i)
                block += "220-The server floods this line to the client\r\n";
            for (int sent = 0; !m_stop && (endless || sent < 30); ++sent)
                if (::send(c, block.constData(), size_t(block.size()), MSG_NOSIGNAL) < 0)
                    break;
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(c);
        });
    }
    ~FloodServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    quint16 port = 0;

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void TestFtpMisbehaving::floodingServer_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("30 000 greeting lines") << false;
    QTest::newRow("endless greeting") << true;
}

void TestFtpMisbehaving::floodingServer()
{
    QFETCH(bool, endless);
    FloodServer flood(endless);
    QVERIFY(flood.port != 0);
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, flood.port);
    ftp.Retries = 0;
    QElapsedTimer clock, step;
    qint64 longestStep = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStep = std::max(longestStep, step.restart());
    });
    clock.start();
    step.start();
    ticker.start();
    ftp.Login();
    QVERIFY(rec.waitFor(QStringLiteral("ready"), 8000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(longestStep < 1000, qPrintable(QString::number(longestStep)));
    QVERIFY2(rec.events.contains(R::error(ftpProtocolError, "The reply from 127.0.0.1 is longer than 10000 lines")),
             qPrintable(rec.withoutProgress().join(QLatin1Char('\n'))));
    QVERIFY(!ftp.Connected());
}

// Connect again during the wait before a retry: the new session is not ended by the old timer.
void TestFtpMisbehaving::newLoginStopsTheRetryWait()
{
    S server;
    server.on("PASS", S::text("421 Too many users, try later\r\n"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    ftp.RetryIntervalMs = 300;
    ftp.Retries = 3;
    ftp.Login();
    QVERIFY(rec.waitFor(R::info(ftpRetrying, "Retrying...")));
    server.on("PASS", S::text("230 Logged in\r\n"));
    rec.events.clear();
    ftp.Login();
    QVERIFY(rec.waitFor(QStringLiteral("loggedIn")));
    QTest::qWait(600); // past the old timer
    QCOMPARE(server.connections(), 2);
    QVERIFY(ftp.Connected());
    QVERIFY(ftp.LoggedIn());
    QVERIFY(!rec.events.contains(R::info(ftpServerDisconnected, "Disconnected")));
    ftp.ChangeDirectory(QStringLiteral("/"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
}

// The control connection closes while a file is on its way: the transfer ends, once, with its
// completion and a failure, and a batch sends no further file.
void TestFtpMisbehaving::sessionEndsMidTransfer_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("completion");
    QTest::newRow("download") << "get" << "fileReceived";
    QTest::newRow("upload") << "put" << "fileStored";
    QTest::newRow("batch") << "batch" << "fileStored";
}

void TestFtpMisbehaving::sessionEndsMidTransfer()
{
    QFETCH(QString, operation);
    QFETCH(QString, completion);
    S server;
    S::Transfer download;
    download.pieces = {QByteArray(3000, 'x')};
    download.stall = true;
    server.onTransfer(QStringLiteral("RETR"), download);
    S::Transfer upload;
    upload.readDelayMs = 5000; // the client's sends block: the file is still on its way
    server.onTransfer(QStringLiteral("STOR"), upload, true);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    const QString big = writeLocal(QStringLiteral("big.bin"), pattern(24 * 1024 * 1024));
    const QString remote = operation == QLatin1String("get") ? QStringLiteral("big.bin") : QStringLiteral("up.bin");
    if (operation == QLatin1String("get"))
        ftp.GetFile(remote, m_dir.filePath(QStringLiteral("cut.bin")));
    else if (operation == QLatin1String("put"))
        ftp.PutFile(big, remote);
    else
        ftp.PutFiles({big, writeLocal(QStringLiteral("small.bin"), "small")}, {remote, QStringLiteral("small.bin")});
    QTRY_VERIFY(ftp.BytesTransferred() >= 3000);
    server.closeConnection();
    QVERIFY(rec.waitFor(completion));
    QTest::qWait(300);
    const QString cutError = R::error(ftpPrematureDisconnect,
                                      QStringLiteral("The connection to 127.0.0.1 ended before %1 was transferred").arg(remote));
    QVERIFY2(rec.events.contains(cutError), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QCOMPARE(rec.events.count(completion), 1);
    QCOMPARE(rec.events.count(QStringLiteral("ready")), 1);
    QVERIFY(rec.events.indexOf(QStringLiteral("quit")) < rec.events.indexOf(QStringLiteral("ready")));
    QCOMPARE(rec.events.last(), completion);
    QVERIFY(!ftp.LastTransferOk());
    QVERIFY(!ftp.Busy());
    QVERIFY(!ftp.Connected());
    QVERIFY(!server.commands().contains(QStringLiteral("STOR small.bin")));
}

QTEST_GUILESS_MAIN(TestFtpMisbehaving)
#include "tst_ftp_misbehaving.moc"
