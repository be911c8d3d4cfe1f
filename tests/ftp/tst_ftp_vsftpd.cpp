// The session and sarvento-cli ftp against a real vsftpd on a loopback port.
#include "ftp.h"
#include "ftp_recorder.h"
#include "test_peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using R = FtpRecorder;

// Every slot first checks m_up and, if the server did not start, skips with m_why as the reason.
// The engine slots drive TMFtp directly; the CLI slots run the command-line binary as a child
// process against the same server.
class TestFtpVsftpd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void engineDirectoryCommands();
    void engineWrongPassword();
    void cliCommands_data();
    void cliCommands();
    void cliWrongPasswordAndRefusedCommand();

private:
    // One CLI run: its exit code, plus standard output and standard error, both decoded as UTF-8.
    struct CliResult {
        int code;
        QString out, err;
    };
    // Runs the CLI's ftp command against the peer, with args appended after the host, port and
    // user options.
    CliResult cli(const QStringList &args, const QString &password = peers::FtpPeer::password());
    // The content defaults to a single "x".
    void makeFile(const QString &name, const QByteArray &content = "x");
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
};

// m_up stays false when start fails, and m_why then holds the reason shown when slots skip.
void TestFtpVsftpd::initTestCase() { m_up = m_peer.start(&m_why); }

void TestFtpVsftpd::makeFile(const QString &name, const QByteArray &content)
{
    QFile f(m_peer.root() + QLatin1Char('/') + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Each file goes to giveToUser before any FTP command touches it, because the slots delete and
    // chmod these files through the server.
    m_peer.giveToUser(f.fileName());
}

void TestFtpVsftpd::engineDirectoryCommands()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    makeFile(QStringLiteral("doomed.txt"));
    makeFile(QStringLiteral("script.sh"));
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, m_peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = peers::FtpPeer::password();
    ftp.Login();
    QVERIFY2(rec.waitFor(QStringLiteral("loggedIn")), qPrintable(rec.events.join(QLatin1Char('\n'))));
    // After login the session sits in "/", has detected a UNIX server and reports resume support.
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/"));
    QCOMPARE(int(ftp.ServerType), int(ftpstUNIX));
    QVERIFY(ftp.ResumeSupported());

    // Each step waits for its completion; none may report an error.
    const auto step = [&](const std::function<void()> &call, const QString &completion) {
        rec.events.clear();
        call();
        // On a timeout the whole event list is printed.
        QVERIFY2(rec.waitFor(completion), qPrintable(rec.events.join(QLatin1Char('\n'))));
        for (const QString &e : rec.events)
            QVERIFY2(!e.startsWith(QLatin1String("error")), qPrintable(e));
    };
    step([&] { ftp.CreateDirectory(QStringLiteral("newdir")); }, QStringLiteral("directoryCreated"));
    // Each step is also checked on disk under the peer root, not only in the client's own state.
    QVERIFY(QFileInfo(m_peer.root() + QStringLiteral("/newdir")).isDir());
    step([&] { ftp.ChangeDirectory(QStringLiteral("newdir")); }, QStringLiteral("directoryChanged"));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/newdir"));
    step([&] { ftp.ChangeToParentDirectory(); }, QStringLiteral("directoryChanged"));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/"));
    step([&] { ftp.RemoveDirectory(QStringLiteral("newdir")); }, QStringLiteral("directoryDeleted"));
    QVERIFY(!QFileInfo::exists(m_peer.root() + QStringLiteral("/newdir")));
    step([&] { ftp.DeleteFile(QStringLiteral("doomed.txt")); }, QStringLiteral("fileDeleted"));
    QVERIFY(!QFileInfo::exists(m_peer.root() + QStringLiteral("/doomed.txt")));

    rec.events.clear();
    // Of the nine flags, the check below looks only at the three execute bits, which must all end
    // up set.
    ftp.ChangeMode(QStringLiteral("script.sh"), true, true, true, true, false, true, true, false, true);
    // QTRY is needed because SITE CHMOD gives no completion event to wait for.
    QTRY_COMPARE(QFileInfo(m_peer.root() + QStringLiteral("/script.sh")).permissions()
                     & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // SITE CHMOD does not make the session busy: its reply must be in before the next command.
    QTRY_VERIFY(ftp.LastReply().startsWith(QLatin1String("200 SITE CHMOD")));

    rec.events.clear();
    ftp.ChangeDirectory(QStringLiteral("no-such-dir"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    // A failed change of folder still ends with ready and directoryChanged, after a
    // permission-denied error.
    QCOMPARE(rec.events, QStringList({"busy", R::error(ftpPermissionDenied, "Access denied or file not found"),
                                      "ready", "directoryChanged"}));
    ftp.Disconnect();
    QVERIFY(rec.waitFor(QStringLiteral("quit")));
}

void TestFtpVsftpd::engineWrongPassword()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, m_peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = QStringLiteral("wrong");
    // Retries is 1, so a retry would be allowed; the counts below show that none was made.
    ftp.Retries = 1;
    ftp.Login();
    // The wait allows up to 10 seconds for quit, since the refused login ends the session.
    QVERIFY(rec.waitFor(QStringLiteral("quit"), 10000));
    // Refused at once: a second attempt would send the same wrong password again.
    QCOMPARE(rec.events.count(R::error(ftpLoginRefused, "Login refused by 127.0.0.1: wrong user name or password (530 Login incorrect.)")), 1);
    QCOMPARE(rec.events.count(R::info(ftpRetrying, "Retrying...")), 0);
    QVERIFY(ftp.LastReply().startsWith(QLatin1String("530")));
    QVERIFY(!ftp.LoggedIn());
}

TestFtpVsftpd::CliResult TestFtpVsftpd::cli(const QStringList &args, const QString &password)
{
    QProcess p;
    // The password travels in the environment, so it never appears on the child's command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SARVENTO_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SARVENTO_CLI),
            QStringList{QStringLiteral("ftp"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(m_peer.port()), QStringLiteral("--user"),
                        peers::FtpPeer::user()}
                + args);
    // After 20 seconds the process is killed, and the result then holds whatever it had written so
    // far.
    if (!p.waitForFinished(20000))
        p.kill();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Each row: setup (files to make, "name/" for a folder), the command line, and what must hold after.
void TestFtpVsftpd::cliCommands_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("gone");  // path that must not exist afterwards
    QTest::addColumn<QString>("there"); // path that must exist afterwards
    QTest::newRow("pwd") << QStringList() << QStringList{"pwd"} << "/\n" << "" << "";
    QTest::newRow("pwd after cd") << QStringList{"sub/"} << QStringList{"--cd", "sub", "pwd"} << "/sub\n" << ""
                                  << "";
    QTest::newRow("mkdir") << QStringList() << QStringList{"mkdir", "made"} << "" << "" << "made";
    // Two nested folders are made; after --cd /a, rmdir b must remove a/b and leave a in place.
    QTest::newRow("rmdir in cd") << QStringList{"a/", "a/b/"} << QStringList{"--cd", "/a", "rmdir", "b"} << ""
                                 << "a/b" << "a";
    QTest::newRow("rm") << QStringList{"f.txt"} << QStringList{"rm", "f.txt"} << "" << "f.txt" << "";
    // --passive and --retries only change how the session runs, so the output matches the plain
    // pwd row.
    QTest::newRow("passive flag, retries") << QStringList() << QStringList{"--passive", "--retries", "1", "pwd"}
                                           << "/\n" << "" << "";
}

void TestFtpVsftpd::cliCommands()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, gone);
    QFETCH(QString, there);
    // Entries ending in "/" become folders made with mkpath; all others become files with the
    // content "x".
    for (const QString &s : setup) {
        if (s.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(m_peer.root() + QLatin1Char('/') + s));
            m_peer.giveToUser(m_peer.root() + QLatin1Char('/') + s);
        } else {
            makeFile(s);
        }
    }
    const CliResult r = cli(args);
    // A nonzero exit code makes the failure print the CLI's standard error.
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, out);
    // An empty gone or there skips that check.
    if (!gone.isEmpty())
        QVERIFY(!QFileInfo::exists(m_peer.root() + QLatin1Char('/') + gone));
    if (!there.isEmpty())
        QVERIFY(QFileInfo::exists(m_peer.root() + QLatin1Char('/') + there));
}

void TestFtpVsftpd::cliWrongPasswordAndRefusedCommand()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // A wrong password ends with exit code 1 and the server's 530 in standard error.
    CliResult r = cli({QStringLiteral("pwd")}, QStringLiteral("wrong"));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("530")), qPrintable(r.err));

    // Removing a missing folder fails with the client's access-denied text.
    r = cli({QStringLiteral("rmdir"), QStringLiteral("not-there")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("Access denied or file not found")), qPrintable(r.err));

    // A --cd to a missing folder fails before pwd runs.
    r = cli({QStringLiteral("--cd"), QStringLiteral("/missing"), QStringLiteral("pwd")});
    QCOMPARE(r.code, 1);

    makeFile(QStringLiteral("m.sh"));
    // -v makes the CLI write its session log to standard error, which the checks below read.
    r = cli({QStringLiteral("-v"), QStringLiteral("chmod"), QStringLiteral("750"), QStringLiteral("m.sh")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // 0x7077 keeps Qt's Owner, Group and Other permission bits and drops the User bits, which
    // describe the current user rather than the file's mode. Mode 750 must then read as rwx for
    // owner, r-x for group and nothing for others.
    const auto ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    QCOMPARE(QFileInfo(m_peer.root() + QStringLiteral("/m.sh")).permissions() & ownerGroupOther,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                 | QFileDevice::ExeGroup);
    // The session log shows commands and replies, never the password.
    QVERIFY2(r.err.contains(QLatin1String("USER sarvftp")), qPrintable(r.err));
    // The PASS line shows a fixed text in place of the password.
    QVERIFY(r.err.contains(QLatin1String("PASS (want to know) :-P")));
    QVERIFY(r.err.contains(QLatin1String("SITE CHMOD 750 m.sh")));
    QVERIFY(r.err.contains(QLatin1String("230 Login successful")));
    QVERIFY(!r.err.contains(peers::FtpPeer::password()));

    // chmod on a missing file exits with 1, and standard error starts with the server's 550 reply.
    r = cli({QStringLiteral("chmod"), QStringLiteral("644"), QStringLiteral("absent")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(QLatin1String("550")), qPrintable(r.err));

    // Nothing listens there: the system's text.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SARVENTO_PASSWORD"), QStringLiteral("unused"));
    p.setProcessEnvironment(env);
    // freePort supplies a port with no listener, and the CLI must print only "Connection Refused".
    p.start(QStringLiteral(SARVENTO_CLI), {QStringLiteral("ftp"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("--port"), QString::number(peers::freePort()),
                                           QStringLiteral("--user"), QStringLiteral("nobody"), QStringLiteral("pwd")});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), QStringLiteral("Connection Refused"));
}

QTEST_GUILESS_MAIN(TestFtpVsftpd)
#include "tst_ftp_vsftpd.moc"
