// The one-click exchange against a real vsftpd laid out like a receiver, through the engine and through
// sarvento-cli receiver.
#include "ftp.h"
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "receiver_root.h"
#include "scripted_webif.h"
#include "../console/scripted_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiver_root;

// initTestCase starts one FTP peer for all tests. init then lays the receiver out afresh and makes
// a new, empty work folder before each test, so no test sees another's files.
class TestReceiverExchange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void getXml();
    void failedGetLeavesLocalCopy();
    void wrongPasswordThenConnect();
    void putXmlWithBackup_data();
    void putXmlWithBackup();
    void failedBackupStopsUpload();
    void editCardSharing();
    void allThreeAfterOneLogin();
    void overrideInEnigma2_data();
    void overrideInEnigma2();
    void cli_data();
    void cli();
    void cliOverrideAndReload();
    void cliRestartFallsBackToTelnet();

private:
    ReceiverLogin login(const QString &password = peers::FtpPeer::password()) const;
    QStringList lines(const QByteArray &bytes) const;
    QString local(const QString &name) const { return m_work->filePath(name); }
    QByteArray localBytes(const QString &name) const;
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
    // Held by pointer so init can replace it for each test; the previous folder is removed when it
    // is replaced.
    std::unique_ptr<QTemporaryDir> m_work;
};

// Everything the exchange said, in order, for the failure messages.
struct ExchangeLog {
    // Turns each exchange signal into one event text, in arrival order. xmlReceived records its
    // line count, as in "xml 6", and keeps the lines for comparison.
    explicit ExchangeLog(ReceiverExchange &x)
    {
        QObject::connect(&x, &ReceiverExchange::xmlReceived, [this](const QStringList &l) { events << "xml " + QString::number(l.size()); xml = l; });
        QObject::connect(&x, &ReceiverExchange::cardSharingReceived, [this](const QString &) { events << "card"; });
        QObject::connect(&x, &ReceiverExchange::xmlStored, [this] { events << "stored"; });
        QObject::connect(&x, &ReceiverExchange::requestFailed, [this](const QString &m) { events << "failed " + m; });
        QObject::connect(&x, &ReceiverExchange::finished, [this] { events << "finished"; });
    }
    // Spins the event loop in 20 ms steps until "finished" shows up or ms pass. It reports whether
    // it did, so callers can print the log on a timeout.
    bool waitFinished(int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!events.contains("finished") && !deadline.hasExpired())
            QTest::qWait(20);
        return events.contains("finished");
    }
    QString text() const { return events.join('\n'); }
    QStringList events;
    QStringList xml;
};

// A failed start is kept in m_up and m_why; init turns it into a skip for every test.
void TestReceiverExchange::initTestCase() { m_up = m_peer.start(&m_why); }

void TestReceiverExchange::init()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // The default layout, which includes satellites.xml; tests that need another layout call
    // layOut again.
    layOut(m_peer);
    m_work = std::make_unique<QTemporaryDir>();
}

// Logs in to the loopback peer as its test user; only the password varies between tests.
ReceiverLogin TestReceiverExchange::login(const QString &password) const
{
    ReceiverLogin l;
    l.host = QStringLiteral("127.0.0.1");
    l.port = m_peer.port();
    l.user = peers::FtpPeer::user();
    l.password = password;
    l.account = QStringLiteral("/etc/enigma2/");
    return l;
}

// Splits bytes the way the exchange reports lines: CRLF becomes LF, one trailing newline is
// dropped, and empty text gives no lines. For example, a, CRLF, b, CRLF yields the two lines a and
// b.
QStringList TestReceiverExchange::lines(const QByteArray &bytes) const
{
    QString text = QString::fromLatin1(bytes);
    text.replace("\r\n", "\n");
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// An absent file reads as "<missing>", which tells it apart from an empty file; the cli rows rely
// on this for out.xml.
QByteArray TestReceiverExchange::localBytes(const QString &name) const
{
    QFile f(local(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// No retries, a TimeOut of 5 and caching off, so each test talks to the server and a failure shows
// at once.
static void prepare(TMFtp &ftp)
{
    ftp.Retries = 0;
    ftp.TimeOut = 5;
    ftp.Cache = false;
}

void TestReceiverExchange::getXml()
{
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    x.getXml(login());
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    // kSatellitesXml has six lines, hence "xml 6", and no failure comes before finished.
    QCOMPARE(log.events, QStringList({"xml 6", "finished"}));
    QCOMPARE(log.xml, lines(kSatellitesXml));
    // Each request that has been served clears its pending flag.
    QVERIFY(!x.PendingGetXml);
    // The FTP session is left in the folder that holds satellites.xml.
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/etc/tuxbox"));
}

// A receiver without satellites.xml: the refused download neither reaches the pane nor touches the local copy.
void TestReceiverExchange::failedGetLeavesLocalCopy()
{
    // Laid out again without satellites.xml, so the server refuses the download.
    layOut(m_peer, false);
    // A local copy that the refused download must leave as it is.
    QFile old(local("satellites.xml"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<satellites>local</satellites>\n");
    old.close();
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    x.getXml(login());
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    // Exactly one failure, then finished, so nothing reaches xmlReceived.
    QCOMPARE(log.events.size(), 2);
    QVERIFY2(log.events[0].startsWith("failed satellites.xml could not be fetched"), qPrintable(log.text()));
    QCOMPARE(localBytes("satellites.xml"), QByteArray("<satellites>local</satellites>\n"));
}

// A wrong password ends the login at once with a message of its own, and drops the armed get: the next
// login, as the Connect button makes it, fetches nothing.
void TestReceiverExchange::wrongPasswordThenConnect()
{
    TMFtp ftp;
    prepare(ftp);
    // Three retries are allowed, so the single PASS counted below shows that a refused login is
    // not retried.
    ftp.Retries = 3;
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    QStringList failed;
    connect(&x, &ReceiverExchange::loginFailed, this, [&](const QString &t) { failed << t; });
    QStringList sent;
    // Collects each outgoing PASS line from the trace, to count login attempts.
    ftp.AddInfoListener([&](TMFtp *, FtpInfo info, const QString &text) {
        if (info == ftpTraceOut && text.startsWith(QLatin1String("PASS")))
            sent << text;
    });
    x.getXml(login(QStringLiteral("wrong")));
    QTRY_COMPARE_WITH_TIMEOUT(failed, QStringList{"Login refused by 127.0.0.1: wrong user name or password"}, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!ftp.Connected(), 5000);
    // Leaves time for any retry to go out before counting.
    QTest::qWait(300);
    QCOMPARE(sent.size(), 1); // no retry of a refused password
    // loginFailed is not part of the log, and an empty log also means no finished followed the
    // refused login.
    QVERIFY(log.events.isEmpty());
    QVERIFY(!x.PendingGetXml);
    QVERIFY(!QFile::exists(local("satellites.xml")));

    // A plain login with nothing armed must end without fetching, since the failed attempt cleared
    // the pending get.
    x.logIn(login());
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    QVERIFY(log.xml.isEmpty());
    QVERIFY(!QFile::exists(local("satellites.xml")));
    QCOMPARE(failed.size(), 1);
}

void TestReceiverExchange::putXmlWithBackup_data()
{
    QTest::addColumn<bool>("receiverHasXml");
    QTest::addColumn<QStringList>("pane");
    QTest::newRow("replaced, old copy kept") << true << QStringList{"<satellites>", "\t<sat name=\"new\"/>", "</satellites>"};
    QTest::newRow("receiver without satellites.xml") << false << QStringList{"<satellites>", "</satellites>"};
    // An empty pane builds empty expected bytes, so the receiver's file must end up empty.
    QTest::newRow("empty pane stores an empty file") << true << QStringList();
}

void TestReceiverExchange::putXmlWithBackup()
{
    QFETCH(bool, receiverHasXml);
    QFETCH(QStringList, pane);
    layOut(m_peer, receiverHasXml);
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    // A fixed clock makes the timestamp in the backup name known in advance.
    x.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    ExchangeLog log(x);
    QString error;
    // putXml only accepts the request; the outcome comes through the signals waited for next.
    QVERIFY(x.putXml(login(), pane, &error));
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    QCOMPARE(log.events, QStringList({"stored", "finished"}));
    QByteArray expected;
    // Each pane line goes up as Latin-1 followed by LF, so three pane lines give three newlines.
    for (const QString &l : pane)
        expected += l.toLatin1() + '\n';
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), expected);
    QVERIFY(!x.PendingPutXml);
    const QString backup = local("satellites.xml.bak-20260102-030405");
    // A backup exists only when the receiver had a file to copy; otherwise lastBackupPath is empty
    // and no file is made.
    if (receiverHasXml) {
        QCOMPARE(x.lastBackupPath(), backup);
        QCOMPARE(localBytes("satellites.xml.bak-20260102-030405"), kSatellitesXml);
    } else {
        QVERIFY(x.lastBackupPath().isEmpty());
        QVERIFY(!QFile::exists(backup));
    }
}

// The receiver's copy cannot be read: no backup, so nothing is uploaded and the receiver keeps its file.
void TestReceiverExchange::failedBackupStopsUpload()
{
    // Stripping every permission makes the file unreadable, so the download for the backup fails.
    QVERIFY(QFile::setPermissions(path(m_peer, "/etc/tuxbox/satellites.xml"), QFileDevice::Permissions()));
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    QString error;
    QVERIFY(x.putXml(login(), {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    QCOMPARE(log.events.size(), 2);
    QVERIFY2(log.events[0].startsWith("failed The backup of the receiver's /etc/tuxbox/satellites.xml failed"), qPrintable(log.text()));
    QVERIFY(!x.PendingPutXml);
    // Owner read and write come back, so the file can be compared and the next layOut can remove
    // it.
    QFile::setPermissions(path(m_peer, "/etc/tuxbox/satellites.xml"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), kSatellitesXml);
    // The work folder holds only satellites.xml, which shows the failed backup left no .bak file
    // behind.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList({"satellites.xml"}));
}

// An old local copy goes first; the receiver's list arrives whole.
void TestReceiverExchange::editCardSharing()
{
    // A stale local copy that the fetched list must replace entirely.
    QFile stale(local("newcamd.list"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale copy\n");
    stale.close();
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    QString received;
    connect(&x, &ReceiverExchange::cardSharingReceived, [&](const QString &p) { received = p; });
    x.editCardSharing(login());
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    QCOMPARE(log.events, QStringList({"card", "finished"}));
    // The signal carries the local path the list was saved to.
    QCOMPARE(received, local("newcamd.list"));
    QCOMPARE(localBytes("newcamd.list"), kNewcamdList);
    QVERIFY(!x.PendingCardSharing);
}

// Requests armed together are served after one login in the order get, card sharing, put.
void TestReceiverExchange::allThreeAfterOneLogin()
{
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    ExchangeLog log(x);
    // Two requests are armed through their flags; putXml arms the third and starts the single
    // login.
    x.PendingGetXml = true;
    x.PendingCardSharing = true;
    QString error;
    QVERIFY(x.putXml(login(), {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    // The get ran before the put, so it still saw the original six-line file.
    QCOMPARE(log.events, QStringList({"xml 6", "card", "stored", "finished"}));
    QCOMPARE(log.xml, lines(kSatellitesXml)); // fetched before the upload replaced it
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), QByteArray("<satellites>\n</satellites>\n"));
    QVERIFY(!x.PendingGetXml && !x.PendingCardSharing && !x.PendingPutXml);
}

// /etc/enigma2/satellites.xml wins over the settings' folder on the receiver: asked, then both, one or none replaced.
void TestReceiverExchange::overrideInEnigma2_data()
{
    QTest::addColumn<bool>("enigma2HasXml");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("backups");
    using C = ReceiverExchange::OverrideChoice;
    const QStringList stored{"stored", "finished"};
    // With no override, askOverride is never called, so the row's Cancel is unused and one backup
    // is made.
    QTest::newRow("no override: not asked") << false << int(C::Cancel) << stored
                                            << QStringList{"satellites.xml.bak-20260102-030405"};
    QTest::newRow("replace both") << true << int(C::ReplaceBoth) << stored
                                  << QStringList{"satellites.xml.bak-20260102-030405",
                                                 "satellites.xml.etc-enigma2.bak-20260102-030405"};
    // Only the settings folder's copy is replaced; overrideLeft names the file that stays, and it
    // comes before stored.
    QTest::newRow("only the settings' folder") << true << int(C::OnlySettingsFolder)
                                               << QStringList{"left /etc/enigma2/satellites.xml", "stored", "finished"}
                                               << QStringList{"satellites.xml.bak-20260102-030405"};
    // A Cancel with an override present stores nothing and makes no backup, so only finished is
    // reported.
    QTest::newRow("cancel") << true << int(C::Cancel) << QStringList{"finished"} << QStringList();
}

void TestReceiverExchange::overrideInEnigma2()
{
    QFETCH(bool, enigma2HasXml);
    QFETCH(int, choice);
    QFETCH(QStringList, events);
    QFETCH(QStringList, backups);
    const QByteArray override = "<satellites><!-- enigma2's own --></satellites>\n";
    if (enigma2HasXml) {
        write(m_peer, "/etc/enigma2/satellites.xml", override);
        // Hands the folder to the test user again, since the new file was written after layOut.
        m_peer.giveToUser(path(m_peer, "/etc/enigma2"));
    }
    TMFtp ftp;
    prepare(ftp);
    ReceiverExchange x(ftp, m_work->path());
    x.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    ExchangeLog log(x);
    // overrideLeft joins the same event list, so its order relative to stored is checked too.
    connect(&x, &ReceiverExchange::overrideLeft, [&](const QStringList &f) { log.events << "left " + f.join(','); });
    QStringList asked;
    // Records which files were offered and answers with the row's choice.
    x.askOverride = [&](const QStringList &files) {
        asked << files;
        return ReceiverExchange::OverrideChoice(choice);
    };
    const QByteArray fresh = "<satellites>\n</satellites>\n";
    QString error;
    QVERIFY(x.putXml(login(), {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFinished(), qPrintable(log.text()));
    QCOMPARE(log.events, events);
    QCOMPARE(asked, enigma2HasXml ? QStringList{"/etc/enigma2/satellites.xml"} : QStringList());
    // Only a Cancel that was actually asked, with an override present, leaves
    // /etc/tuxbox/satellites.xml as laid out.
    const bool cancelled = choice == int(ReceiverExchange::OverrideChoice::Cancel) && enigma2HasXml;
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), cancelled ? kSatellitesXml : fresh);
    if (enigma2HasXml)
        QCOMPARE(read(m_peer, "/etc/enigma2/satellites.xml"),
                 choice == int(ReceiverExchange::OverrideChoice::ReplaceBoth) ? fresh : override);
    QStringList expectedPaths;
    for (const QString &b : backups)
        expectedPaths << local(b);
    // Backups come in this order: the settings folder's copy first, then the one from
    // /etc/enigma2.
    QCOMPARE(x.lastBackupPaths(), expectedPaths);
    // With two backups, the second must hold enigma2's own file.
    if (backups.size() == 2)
        QCOMPARE(localBytes(backups[1]), override);
}

// Each row: the command's arguments, the local file to give it, the password, then the exit code, a text
// that stderr must hold and what the receiver's satellites.xml must be afterwards.
void TestReceiverExchange::cli_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input"); // written to in.xml first
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<QByteArray>("fetched"); // out.xml afterwards
    const QByteArray fresh = "<satellites>\n\t<sat name=\"cli\"/>\n</satellites>\n";
    const QString pw = peers::FtpPeer::password();
    QTest::newRow("get-xml") << QStringList{"get-xml", "--xml", "out.xml"} << QByteArray() << pw << 0 << ""
                             << kSatellitesXml << kSatellitesXml;
    // CRLF input is sent with LF line ends, as fresh shows.
    QTest::newRow("put-xml") << QStringList{"put-xml", "--xml", "in.xml"} << QByteArray(fresh).replace("\n", "\r\n")
                             << pw << 0 << "" << fresh << QByteArray("<missing>");
    QTest::newRow("put-xml refuses an empty file") << QStringList{"put-xml", "--xml", "in.xml"} << QByteArray() << pw
                                                   << 1 << "is empty" << kSatellitesXml << QByteArray("<missing>");
    // A root other than satellites is refused, and the message points to --force.
    QTest::newRow("put-xml refuses another root") << QStringList{"put-xml", "--xml", "in.xml"} << QByteArray("<a/>\n")
                                                  << pw << 1 << "--force" << kSatellitesXml << QByteArray("<missing>");
    // Read as the receiver reads it: the second element at 13.0E would take the place of the first's transponder.
    const QByteArray twice = "<satellites>\n<sat name=\"A\" position=\"130\">\n<transponder frequency=\"10719000\" "
                             "symbol_rate=\"27500000\" polarization=\"1\"/>\n</sat>\n<sat name=\"B\" position=\"130\">\n"
                             "</sat>\n</satellites>\n";
    QTest::newRow("put-xml refuses a file that loses data") << QStringList{"put-xml", "--xml", "in.xml"} << twice << pw << 1
                                                           << "13.0E B: a second satellite at this position"
                                                           << kSatellitesXml << QByteArray("<missing>");
    QTest::newRow("put-xml --force sends it") << QStringList{"put-xml", "--xml", "in.xml", "--force"} << twice << pw << 0
                                              << "" << twice << QByteArray("<missing>");
    // --force lets even an empty file through, which leaves the receiver's file empty.
    QTest::newRow("put-xml --force") << QStringList{"put-xml", "--xml", "in.xml", "--force"} << QByteArray() << pw
                                     << 0 << "" << QByteArray() << QByteArray("<missing>");
    // The server's 530 reply reaches stderr, and the receiver keeps its file.
    QTest::newRow("wrong password") << QStringList{"get-xml", "--xml", "out.xml"} << QByteArray() << "wrong" << 1
                                    << "530" << kSatellitesXml << QByteArray("<missing>");
}

void TestReceiverExchange::cli()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QByteArray, remote);
    QFETCH(QByteArray, fetched);
    QFile in(local("in.xml"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(input);
    in.close();
    // Relative .xml names become paths in the work folder; "--xml" itself does not end in .xml and
    // stays as it is.
    for (QString &a : args)
        if (a.endsWith(".xml"))
            a = local(a);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment rather than the command line.
    env.insert("SARVENTO_PASSWORD", password);
    env.insert("XDG_CONFIG_HOME", m_work->filePath("config")); // the settings' defaults, not this machine's
    env.insert("XDG_CACHE_HOME", m_work->filePath("cache"));
    p.setProcessEnvironment(env);
    // Connection options come before the receiver subcommand's own arguments.
    p.start(SARVENTO_CLI, QStringList{"--workdir", m_work->filePath("work"), "receiver", "--host", "127.0.0.1", "--port",
                                      QString::number(m_peer.port()), "--user", peers::FtpPeer::user()}
                              + args);
    // A blocking wait works here because the FTP peer runs in its own process, so nothing in this
    // process has to answer meanwhile.
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString errText = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == code, qPrintable(out + errText));
    QVERIFY2(errText.contains(err), qPrintable(errText));
    // Refused runs must leave the receiver's file as it was laid out.
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), remote);
    QCOMPARE(localBytes("out.xml"), fetched);
    // A successful put names its backup, which holds the receiver's former copy.
    if (code == 0 && args.first() == "put-xml") {
        QVERIFY2(out.startsWith("backup: "), qPrintable(out));
        // The path follows the eight-character prefix "backup: " and is trimmed of its line end.
        QFile backup(out.mid(8).trimmed());
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), kSatellitesXml);
    }
}

// put-xml with an override on the receiver: a note without --both; --both --reload --restart replaces both
// files and asks the scripted web interface to reload and restart.
void TestReceiverExchange::cliOverrideAndReload()
{
    // An override in /etc/enigma2, given to the test user so the upload may replace it.
    write(m_peer, "/etc/enigma2/satellites.xml", "<satellites/>\n");
    m_peer.giveToUser(path(m_peer, "/etc/enigma2"));
    ScriptedWebif webif;
    // Reload requests get a success result; every other request, the restart included, gets a
    // power state that is not in standby.
    webif.script = [](const QByteArray &head) {
        if (head.startsWith("GET /web/servicelistreload?mode=3 "))
            return ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "reloaded services"));
        return ScriptedWebif::reply(200, "<e2powerstate><e2instandby>false</e2instandby></e2powerstate>");
    };
    QVERIFY(webif.listen());
    const QByteArray fresh = "<satellites>\n</satellites>\n";
    QFile in(local("in.xml"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(fresh);
    in.close();
    const auto run = [&](const QStringList &extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SARVENTO_PASSWORD", peers::FtpPeer::password());
        env.insert("XDG_CONFIG_HOME", m_work->filePath("config"));
        env.insert("XDG_CACHE_HOME", m_work->filePath("cache"));
        p.setProcessEnvironment(env);
        p.start(SARVENTO_CLI, QStringList{"--workdir", m_work->filePath("work"), "receiver", "--host", "127.0.0.1",
                                          "--port", QString::number(m_peer.port()), "--user", peers::FtpPeer::user(),
                                          "--web-port", QString::number(webif.port()), "put-xml", "--xml", local("in.xml")}
                                  + extra);
        // The scripted web interface answers from this process's event loop.
        QDeadlineTimer deadline(30000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    // Without flags, one line of stderr notes the override, /etc/enigma2 keeps its file and no web
    // request is made.
    auto [code, out, err] = run({});
    QVERIFY2(code == 0, qPrintable(out + err));
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("the receiver reads /etc/enigma2/satellites.xml"), qPrintable(err));
    QCOMPARE(read(m_peer, "/etc/enigma2/satellites.xml"), QByteArray("<satellites/>\n"));
    QVERIFY(webif.requests.isEmpty());

    // With all three flags both files are replaced, each with its own backup, and the web
    // interface sees the reload and then the restart.
    std::tie(code, out, err) = run({"--both", "--reload", "--restart"});
    QVERIFY2(code == 0, qPrintable(out + err));
    QCOMPARE(read(m_peer, "/etc/tuxbox/satellites.xml"), fresh);
    QCOMPARE(read(m_peer, "/etc/enigma2/satellites.xml"), fresh);
    QVERIFY2(out.contains("reload: reloaded services"), qPrintable(out));
    QCOMPARE(out.count("backup: "), 2);
    // Exactly two web requests, since the first run sent none.
    QCOMPARE(webif.requests.size(), 2);
    QVERIFY(webif.requests[0].startsWith("GET /web/servicelistreload?mode=3 "));
    QVERIFY(webif.requests[1].startsWith("GET /web/powerstate?newstate=3 "));
}

// No web interface answers: --reload says so and --restart logs in on the scripted Telnet service and types "killall enigma2".
void TestReceiverExchange::cliRestartFallsBackToTelnet()
{
    // Takes a free port and closes it again, so connections to the web port are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 webPort = closed.serverPort();
    closed.close();
    ScriptedServer telnet;
    telnet.setGreeting("dreambox login: ");
    // Matches on the end of everything received so far: the user name line gets a password prompt,
    // and the password line gets a shell prompt.
    telnet.setOnReceived([&] {
        const QByteArray got = telnet.received();
        if (got.endsWith(peers::FtpPeer::user().toLatin1() + "\r\n") && !got.contains("Password"))
            telnet.send("Password: ");
        else if (got.endsWith(peers::FtpPeer::password().toLatin1() + "\r\n"))
            telnet.send("\r\nroot@dm800:~# ");
    });
    QFile in(local("in.xml"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write("<satellites>\n</satellites>\n");
    in.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SARVENTO_PASSWORD", peers::FtpPeer::password());
    env.insert("XDG_CONFIG_HOME", m_work->filePath("config"));
    env.insert("XDG_CACHE_HOME", m_work->filePath("cache"));
    p.setProcessEnvironment(env);
    p.start(SARVENTO_CLI, {"--workdir", m_work->filePath("work"), "receiver", "--host", "127.0.0.1", "--port",
                           QString::number(m_peer.port()), "--user", peers::FtpPeer::user(), "--web-port",
                           QString::number(webPort), "--telnet-port", QString::number(telnet.port()), "put-xml",
                           "--xml", local("in.xml"), "--reload", "--restart"});
    // Polled rather than blocked, since the scripted Telnet service answers from this process's
    // event loop.
    QDeadlineTimer deadline(30000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
    // The unreachable web port is reported, and the restart falls back to Telnet.
    QVERIFY2(err.contains("not reachable") && err.contains("through Telnet"), qPrintable(err));
    // The restart command itself must have been typed, ending in a carriage return.
    QVERIFY2(telnet.received().contains("killall enigma2\r"), telnet.received().constData());
    QVERIFY2(out.contains("restart: \"killall enigma2\" sent through Telnet"), qPrintable(out));
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestReceiverExchange)
#include "tst_receiver_exchange.moc"
