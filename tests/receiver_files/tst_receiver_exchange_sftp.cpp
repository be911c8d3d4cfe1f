// The one-click exchange over SFTP: OpenSSH's sshd (and dropbear) on loopback, laid out like a receiver under
// the peer's own folder (the servers are not chrooted), through the engine and through sarvento-cli receiver.
#include "receiver_exchange.h"
#include "receiver_root.h"
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "../ssh/stall_proxy.h"

#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using receiver_root::kNewcamdList;
using receiver_root::kSatellitesXml;

// Fixture for one sshd peer shared by every test: initTestCase starts the peer once, and init
// rebuilds its tree and gives each test a fresh working folder.
class TestReceiverExchangeSftp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void getXmlAndCardSharing();
    void putXml_data();
    void putXml();
    void refusedLogin_data();
    void refusedLogin();
    void serverStopsAnswering();
    void dropbear();
    void cli_data();
    void cli();

private:
    // Accept installs a handler that says yes to any host key. Refuse installs none, and
    // refusedLogin expects that to end in the "host key is not known yet" login failure.
    enum class HostKey { Accept, Refuse };
    ReceiverLogin login(const peers::SshPeerBase &peer, const QString &password, HostKey key = HostKey::Accept) const;
    void configure(ReceiverExchange &x, const QString &root) const;
    // The working folder is the one handed to ReceiverExchange, so local copies and backups land
    // here.
    QString local(const QString &name) const { return m_work->filePath(name); }
    static QByteArray bytes(const QString &file);
    static void write(const QString &file, const QByteArray &content);
    static void layOut(const peers::SshPeerBase &peer, bool withXml = true);
    peers::SshPeer m_peer;
    // Set once in initTestCase. When the peer could not start, init skips every test with the
    // reason kept in m_why.
    bool m_up = false;
    QString m_why;
    // Recreated in init, so known_hosts starts empty in each test and every first connection meets
    // an unknown host key.
    std::unique_ptr<QTemporaryDir> m_work;
};

// Everything the exchange said, in order.
struct SftpExchangeLog {
    // Turns each signal into a short tag appended in arrival order, so tests can compare the whole
    // sequence. "xml N" carries the size of the received list, and failure tags carry the message.
    explicit SftpExchangeLog(ReceiverExchange &x)
    {
        QObject::connect(&x, &ReceiverExchange::xmlReceived, [this](const QStringList &l) { events << "xml " + QString::number(l.size()); });
        QObject::connect(&x, &ReceiverExchange::cardSharingReceived, [this](const QString &) { events << "card"; });
        QObject::connect(&x, &ReceiverExchange::xmlStored, [this] { events << "stored"; });
        QObject::connect(&x, &ReceiverExchange::uploadCancelled, [this] { events << "cancelled"; });
        QObject::connect(&x, &ReceiverExchange::requestFailed, [this](const QString &m) { events << "failed " + m; });
        QObject::connect(&x, &ReceiverExchange::loginFailed, [this](const QString &m) { events << "login " + m; });
        QObject::connect(&x, &ReceiverExchange::finished, [this] { events << "finished"; });
    }
    // Polls every 20 ms through qWait, which keeps the event loop and so the exchange's network
    // work running. Returns whether any event with this prefix was seen by the deadline.
    bool waitFor(const QString &prefix, int ms = 30000)
    {
        const auto seen = [&] { return std::any_of(events.cbegin(), events.cend(), [&](const QString &e) { return e.startsWith(prefix); }); };
        QDeadlineTimer deadline(ms);
        while (!seen() && !deadline.hasExpired())
            QTest::qWait(20);
        return seen();
    }
    QString text() const { return events.join('\n'); }
    QStringList events;
};

// A failed start is recorded, not fatal, so the tests are skipped rather than failed.
void TestReceiverExchangeSftp::initTestCase() { m_up = m_peer.start(&m_why); }

void TestReceiverExchangeSftp::init()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // Re-laid before every test so files uploaded by an earlier test never leak into the next.
    layOut(m_peer);
    m_work = std::make_unique<QTemporaryDir>();
}

QByteArray TestReceiverExchangeSftp::bytes(const QString &file)
{
    QFile f(file);
    // "<missing>" lets comparisons tell an absent file from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestReceiverExchangeSftp::write(const QString &file, const QByteArray &content)
{
    QFile f(file);
    // A failing QVERIFY only returns from this helper; the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void TestReceiverExchangeSftp::layOut(const peers::SshPeerBase &peer, bool withXml)
{
    const QString root = peer.root();
    // Both trees are removed first so that leftovers from an earlier layout or upload are gone.
    for (const char *folder : {"/etc", "/usr"})
        QDir(root + folder).removeRecursively();
    for (const char *folder : {"/etc/tuxbox", "/etc/enigma2", "/usr/keys"})
        QDir().mkpath(root + folder);
    // withXml false leaves /etc/tuxbox empty, for the putXml row whose receiver has no
    // satellites.xml.
    if (withXml)
        write(root + "/etc/tuxbox/satellites.xml", kSatellitesXml);
    write(root + "/usr/keys/newcamd.list", kNewcamdList);
    // Runs after all files are written, so it covers the whole new tree.
    peer.giveToUser(root + "/etc");
    peer.giveToUser(root + "/usr");
}

ReceiverLogin TestReceiverExchangeSftp::login(const peers::SshPeerBase &peer, const QString &password, HostKey key) const
{
    ReceiverLogin l;
    // The outer fields and l.remote are kept equal. serverStopsAnswering later changes the port on
    // both together to route through the proxy.
    l.host = l.remote.host = QStringLiteral("127.0.0.1");
    l.port = l.remote.port = peer.port();
    l.user = l.remote.user = peer.user();
    l.password = l.remote.password = password;
    const QString knownHosts = m_work->filePath("known_hosts");
    // The factory captures the known-hosts path and the key mode by value, so it can outlive this
    // call. Each call builds a new SftpRemoteFiles.
    l.remoteFiles = [knownHosts, key]() -> std::unique_ptr<RemoteFiles> {
        auto files = std::make_unique<SftpRemoteFiles>();
        files->setKnownHostsFile(knownHosts);
        if (key == HostKey::Accept)
            files->setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
        return files;
    };
    return l;
}

void TestReceiverExchangeSftp::configure(ReceiverExchange &x, const QString &root) const
{
    x.xmlFolder = root + "/etc/tuxbox/";
    x.bouquetFolder = x.overrideFolder = root + "/etc/enigma2/";
    x.keysFolder = root + "/usr/keys";
    // A fixed clock, so the dated backup names are the same on every run.
    x.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
}

// Both fetches after one login; the local copies are whole.
void TestReceiverExchangeSftp::getXmlAndCardSharing()
{
    ReceiverExchange x(m_work->path());
    configure(x, m_peer.root());
    SftpExchangeLog log(x);
    // A stale local copy proves the fetched list replaces the file whole instead of adding to it.
    write(local("newcamd.list"), "stale copy\n");
    // Arming the card-sharing fetch before getXml lets one login serve both, in the order xml then
    // card.
    x.PendingCardSharing = true;
    x.getXml(login(m_peer, m_peer.password()));
    QVERIFY2(log.waitFor("finished"), qPrintable(log.text()));
    // The received list from kSatellitesXml has six entries.
    QCOMPARE(log.events, QStringList({"xml 6", "card", "finished"}));
    QCOMPARE(bytes(local("satellites.xml")), kSatellitesXml);
    QCOMPARE(bytes(local("newcamd.list")), kNewcamdList);
    // Both armed requests are cleared once served.
    QVERIFY(!x.PendingGetXml && !x.PendingCardSharing);
}

// The receiver's copies are backed up before anything is replaced; the override question and the upload
// question decide what goes.
void TestReceiverExchangeSftp::putXml_data()
{
    QTest::addColumn<bool>("tuxboxHasXml");
    QTest::addColumn<bool>("enigma2HasXml");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("answer"); // to the upload question
    QTest::addColumn<QStringList>("events");
    // Expected number of backups, checked both in lastBackupPaths and as files in the working
    // folder.
    QTest::addColumn<int>("backups");
    using C = ReceiverExchange::OverrideChoice;
    const QStringList stored{"stored", "finished"};
    // Rows without an enigma2 copy pass Cancel as the choice, but it is never used, because the
    // override question is not asked (see the overrideAsked check).
    QTest::newRow("backed up, then replaced") << true << false << int(C::Cancel) << true << stored << 1;
    QTest::newRow("receiver without satellites.xml") << false << false << int(C::Cancel) << true << stored << 0;
    QTest::newRow("override: replace both") << true << true << int(C::ReplaceBoth) << true << stored << 2;
    QTest::newRow("override: only the settings' folder") << true << true << int(C::OnlySettingsFolder) << true << stored << 1;
    // Cancel at the override question ends the request before the upload question: no stored event
    // and no backup.
    QTest::newRow("override: cancel") << true << true << int(C::Cancel) << true << QStringList{"finished"} << 0;
    QTest::newRow("upload question: cancel") << true << false << int(C::Cancel) << false
                                             << QStringList{"cancelled", "finished"} << 0;
}

void TestReceiverExchangeSftp::putXml()
{
    QFETCH(bool, tuxboxHasXml);
    QFETCH(bool, enigma2HasXml);
    QFETCH(int, choice);
    QFETCH(bool, answer);
    QFETCH(QStringList, events);
    QFETCH(int, backups);
    const QString root = m_peer.root();
    layOut(m_peer, tuxboxHasXml);
    // Different from kSatellitesXml, so later checks can tell which copy a backup or the receiver
    // holds.
    const QByteArray override = "<satellites><!-- enigma2's own --></satellites>\n";
    if (enigma2HasXml) {
        write(root + "/etc/enigma2/satellites.xml", override);
        // Handed to the server's user so the upload may overwrite it.
        m_peer.giveToUser(root + "/etc/enigma2/satellites.xml");
    }
    ReceiverExchange x(m_work->path());
    configure(x, root);
    SftpExchangeLog log(x);
    QStringList overrideAsked;
    x.askOverride = [&](const QStringList &files) {
        overrideAsked << files;
        // The row's int is cast back to the enum it was stored from.
        return ReceiverExchange::OverrideChoice(choice);
    };
    QStringList uploadAsked;
    x.askUpload = [&](const receiver_files::UploadSummary &summary) {
        uploadAsked << summary.text();
        return answer;
    };
    QString error;
    // Only the acceptance of the request is checked here. Its outcome arrives later as signals.
    QVERIFY(x.putXml(login(m_peer, m_peer.password()), {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFor("finished"), qPrintable(log.text()));
    QCOMPARE(log.events, events);
    QCOMPARE(overrideAsked, enigma2HasXml ? QStringList{root + "/etc/enigma2/satellites.xml"} : QStringList());
    const bool sent = events.contains("stored");
    // The two lines sent, each ending in LF, including the last.
    const QByteArray fresh = "<satellites>\n</satellites>\n";
    // Sent means the fresh text. Otherwise the original stays if there was one, else the file is
    // still absent.
    QCOMPARE(bytes(root + "/etc/tuxbox/satellites.xml"), sent ? fresh : tuxboxHasXml ? kSatellitesXml : "<missing>");
    // Only ReplaceBoth touches the enigma2 copy; OnlySettingsFolder and Cancel leave it as it was.
    if (enigma2HasXml)
        QCOMPARE(bytes(root + "/etc/enigma2/satellites.xml"),
                 choice == int(ReceiverExchange::OverrideChoice::ReplaceBoth) ? fresh : override);
    if (!overrideAsked.isEmpty() && choice == int(ReceiverExchange::OverrideChoice::Cancel))
        QVERIFY(uploadAsked.isEmpty());
    else
        QVERIFY2(uploadAsked.size() == 1 && uploadAsked[0].contains(root + "/etc/tuxbox/satellites.xml"),
                 qPrintable(uploadAsked.join('\n')));
    // The first backup is the tuxbox copy's (kSatellitesXml) and the second is the enigma2 copy's
    // (override).
    QCOMPARE(x.lastBackupPaths().size(), backups);
    if (backups > 0)
        QCOMPARE(bytes(x.lastBackupPath()), kSatellitesXml);
    if (backups > 1)
        QCOMPARE(bytes(x.lastBackupPaths()[1]), override);
    // A cancelled upload keeps no backup.
    QCOMPARE(QDir(m_work->path()).entryList({"satellites.xml.*"}, QDir::Files).size(), backups);
}

// A refused login or an unknown host key names the receiver and why; nothing is fetched and the armed
// request is dropped.
void TestReceiverExchangeSftp::refusedLogin_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("message");
    // The expected messages name the receiver as host:port.
    const QString at = QStringLiteral("127.0.0.1:%1").arg(m_peer.port());
    QTest::newRow("wrong password") << true << "Login refused by " + at;
    QTest::newRow("unknown host key") << false << "The host key of " + at + " is not known yet";
}

void TestReceiverExchangeSftp::refusedLogin()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, message);
    ReceiverExchange x(m_work->path());
    configure(x, m_peer.root());
    SftpExchangeLog log(x);
    // The wrong password goes with Accept, so only the password fails. The right password goes
    // with Refuse, so only the host key fails.
    x.getXml(login(m_peer, wrongPassword ? QStringLiteral("wrong") : m_peer.password(),
                   wrongPassword ? HostKey::Accept : HostKey::Refuse));
    QVERIFY2(log.waitFor("login "), qPrintable(log.text()));
    // The pause catches any late event; exactly one event means the failure was not followed by
    // "finished".
    QTest::qWait(200);
    QCOMPARE(log.events.size(), 1);
    QVERIFY2(log.events[0].contains(message), qPrintable(log.text()));
    if (!wrongPassword)
        QVERIFY2(log.events[0].contains(m_peer.hostKeyFingerprint()), qPrintable(log.text()));
    QVERIFY(!x.PendingGetXml);
    QVERIFY(!QFile::exists(local("satellites.xml")));
    // The next request opens a session of its own again.
    x.getXml(login(m_peer, m_peer.password()));
    QVERIFY2(log.waitFor("finished"), qPrintable(log.text()));
    // mid(1) skips the earlier login failure. The same exchange object serves the new request with
    // a new login.
    QCOMPARE(log.events.mid(1), QStringList({"xml 6", "finished"}));
}

// The receiver stops answering during the upload: it ends at its deadline with an error naming the file and
// the backup (the receiver's copy may be cut short), and the next request gets a session of its own.
void TestReceiverExchangeSftp::serverStopsAnswering()
{
    // The proxy sits in front of the server's port. The stall is armed from inside the upload
    // question, so the login and the fetch of the receiver's copy pass before traffic stops.
    StallProxy proxy(m_peer.port());
    ReceiverExchange x(m_work->path());
    configure(x, m_peer.root());
    SftpExchangeLog log(x);
    x.askUpload = [&](const receiver_files::UploadSummary &) {
        proxy.stallAfter(0);
        return true;
    };
    ReceiverLogin l = login(m_peer, m_peer.password());
    l.port = l.remote.port = proxy.port();
    // Two-second timeouts let the failure arrive well inside the 20 s wait below.
    l.remote.replyTimeoutMs = l.remote.dataTimeoutMs = 2000;
    QString error;
    QVERIFY(x.putXml(l, {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFor("finished", 20000), qPrintable(log.text()));
    // Exactly two events: the failure, then "finished".
    QCOMPARE(log.events.size(), 2);
    QVERIFY2(log.events[0].startsWith("failed " + m_peer.root() + "/etc/tuxbox/satellites.xml could not be uploaded: "),
             qPrintable(log.text()));
    QVERIFY(!x.PendingPutXml);
    // The message ends with the backup path, and that backup still holds the receiver's former
    // copy.
    QVERIFY2(log.events[0].endsWith("its former copy is kept in " + x.lastBackupPath()), qPrintable(log.text()));
    QCOMPARE(bytes(x.lastBackupPath()), kSatellitesXml);

    // This login goes straight to the server, not through the stalled proxy. Seeing "xml " is
    // enough to show a new session works.
    x.getXml(login(m_peer, m_peer.password()));
    QVERIFY2(log.waitFor("xml "), qPrintable(log.text()));
}

// The server receivers run: all three requests after one login.
void TestReceiverExchangeSftp::dropbear()
{
    // A second server, started just for this test and skipped when it cannot run.
    peers::DropbearPeer peer;
    QString why;
    if (!peer.start(&why))
        SARVENTO_PEER_UNAVAILABLE(why);
    layOut(peer);
    ReceiverExchange x(m_work->path());
    configure(x, peer.root());
    SftpExchangeLog log(x);
    // With both fetches armed before putXml, the expected order shows the fetches are served
    // before the upload is stored.
    x.PendingGetXml = x.PendingCardSharing = true;
    QString error;
    QVERIFY(x.putXml(login(peer, peer.password()), {"<satellites>", "</satellites>"}, &error));
    QVERIFY2(log.waitFor("finished"), qPrintable(log.text()));
    QCOMPARE(log.events, QStringList({"xml 6", "card", "stored", "finished"}));
    QCOMPARE(bytes(peer.root() + "/etc/tuxbox/satellites.xml"), QByteArray("<satellites>\n</satellites>\n"));
    QCOMPARE(bytes(x.lastBackupPath()), kSatellitesXml);
    QCOMPARE(bytes(local("newcamd.list")), kNewcamdList);
}

// sarvento-cli receiver over SFTP: the same output and exit statuses as over FTP. Each row: the arguments
// after the login options, the password, the exit code, a text stderr must hold, the receiver's file after.
void TestReceiverExchangeSftp::cli_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("remote");
    // Must match the bytes cli() writes to in.xml.
    const QByteArray fresh = "<satellites>\n\t<sat name=\"cli\"/>\n</satellites>\n";
    const QString pw = m_peer.password();
    const QString at = QStringLiteral("127.0.0.1:%1").arg(m_peer.port());
    // Without --protocol the stored setting (sftp here) decides.
    QTest::newRow("get-xml, protocol from the settings") << QStringList{"--accept-new-host-key", "get-xml", "--xml", "out.xml"}
                                                         << pw << 0 << "" << kSatellitesXml;
    QTest::newRow("put-xml") << QStringList{"--protocol", "sftp", "--accept-new-host-key", "put-xml", "--xml", "in.xml"}
                             << pw << 0 << "" << fresh;
    QTest::newRow("wrong password") << QStringList{"--protocol", "sftp", "--accept-new-host-key", "get-xml"} << "wrong" << 1
                                    << "Login refused by " + at << kSatellitesXml;
    // Without --accept-new-host-key the command fails, stderr names the option, and the receiver's
    // file stays unchanged.
    QTest::newRow("unknown host key") << QStringList{"--protocol", "sftp", "put-xml", "--xml", "in.xml"} << pw << 1
                                      << "--accept-new-host-key" << kSatellitesXml;
    // No web interface: the restart falls back to "killall enigma2" over SSH, which finds no enigma2 here.
    QTest::newRow("put-xml --restart over SSH") << QStringList{"--protocol", "sftp", "--accept-new-host-key", "put-xml", "--xml",
                                                               "in.xml", "--restart", "--web-port", "WEBPORT"}
                                                << pw << 1 << "\"killall enigma2\" failed on 127.0.0.1" << fresh;
    // about asks the web interface whatever the protocol, and takes the SSH options.
    QTest::newRow("about") << QStringList{"--protocol", "sftp", "--accept-new-host-key", "about", "--web-port", "WEBPORT"} << pw
                           << 1 << "web interface is not reachable" << kSatellitesXml;
}

void TestReceiverExchangeSftp::cli()
{
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QByteArray, remote);
    // The same text as fresh in cli_data, so an upload leaves exactly this on the receiver.
    write(local("in.xml"), "<satellites>\n\t<sat name=\"cli\"/>\n</satellites>\n");
    // Listening on port 0 picks a free port, and closing it at once leaves nothing answering
    // there: an unreachable web interface.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString webPort = QString::number(closed.serverPort());
    closed.close();
    // Names ending in .xml become paths in the working folder, and the WEBPORT placeholder becomes
    // the closed port.
    for (QString &a : args) {
        if (a.endsWith(".xml"))
            a = local(a);
        if (a == "WEBPORT")
            a = webPort;
    }
    {
        // Scoped so QSettings is destroyed, and its values written, before the CLI starts. The
        // file sits under the XDG_CONFIG_HOME set below.
        QSettings settings(m_work->filePath("config/Sarvento/Sarvento.ini"), QSettings::IniFormat);
        settings.setValue("sat", m_peer.root() + "/etc/tuxbox/");
        settings.setValue("bo", m_peer.root() + "/etc/enigma2/");
        settings.setValue("protocol", "sftp");
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, not the argument list.
    env.insert("SARVENTO_PASSWORD", password);
    env.insert("XDG_CONFIG_HOME", m_work->filePath("config")); // the known hosts too, not this machine's
    env.insert("XDG_CACHE_HOME", m_work->filePath("cache"));
    p.setProcessEnvironment(env);
    // The login options come first, then the row's own arguments.
    p.start(SARVENTO_CLI, QStringList{"--workdir", m_work->filePath("work"), "receiver", "--host", "127.0.0.1", "--port",
                                      QString::number(m_peer.port()), "--user", m_peer.user()}
                              + args);
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString errText = QString::fromUtf8(p.readAllStandardError());
    // On a wrong exit code the message shows both stdout and stderr.
    QVERIFY2(p.exitCode() == code, qPrintable(out + errText));
    QVERIFY2(errText.contains(err), qPrintable(errText));
    QCOMPARE(bytes(m_peer.root() + "/etc/tuxbox/satellites.xml"), remote);
    // out.xml is compared only after a successful get-xml.
    if (args.contains("get-xml") && code == 0)
        QCOMPARE(bytes(local("out.xml")), kSatellitesXml);
    // A stored upload names its backup, which holds the receiver's former copy.
    if (remote != kSatellitesXml) {
        // A file that changed on the receiver means an upload was stored. In "backup: /path\n",
        // mid(8) drops the eight characters of "backup: " and section keeps the first line as the
        // backup's path.
        QVERIFY2(out.startsWith("backup: "), qPrintable(out));
        QCOMPARE(bytes(out.mid(8).section('\n', 0, 0).trimmed()), kSatellitesXml);
    }
}

QTEST_GUILESS_MAIN(TestReceiverExchangeSftp)
#include "tst_receiver_exchange_sftp.moc"
