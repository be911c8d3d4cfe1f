// Listings and file transfers against a real vsftpd on a loopback port, in active and passive mode.
#include "ftp.h"
#include "ftp_recorder.h"
#include "test_peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using R = FtpRecorder;

class TestFtpTransferVsftpd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listingThenCachedListing_data() { modes(); }
    void listingThenCachedListing();
    void roundTrip_data();
    void roundTrip();
    void resumeDownload_data() { modes(); }
    void resumeDownload();
    void resumeUpload_data() { modes(); }
    void resumeUpload();
    void overwriteLongerLocalFile_data() { modes(); }
    void overwriteLongerLocalFile();
    void refusedRetrAndStor_data() { modes(); }
    void refusedRetrAndStor();
    void batchUploadOfThree_data() { modes(); }
    void batchUploadOfThree();
    void abortStopsTheTransfer_data() { modes(); }
    void abortStopsTheTransfer();
    void cliTransfers();

private:
    void modes();
    bool login(TMFtp &ftp, R &rec, bool passive);
    QString remote(const QString &name) const { return m_peer.root() + QLatin1Char('/') + name; }
    QString local(const QString &name) const { return m_local.filePath(name); }
    void writeFile(const QString &path, const QByteArray &content, bool remoteFile);
    static QByteArray readFile(const QString &path);
    static QByteArray randomBytes(qsizetype n);
    QString m_answer; // the reply to the overwrite question
    peers::FtpPeer m_peer;
    QTemporaryDir m_local;
    bool m_up = false;
    QString m_why;
};

void TestFtpTransferVsftpd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true); // never the user's own listing cache
    m_up = m_peer.start(&m_why);
}

void TestFtpTransferVsftpd::modes()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("active") << false;
    QTest::newRow("passive") << true;
}

bool TestFtpTransferVsftpd::login(TMFtp &ftp, R &rec, bool passive)
{
    pointAtLoopback(ftp, m_peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = peers::FtpPeer::password();
    ftp.Passive = passive;
    ftp.OnFtpNeedInfo = [this](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niOverwrite)
            value = m_answer;
    };
    ftp.Login();
    return rec.waitFor(QStringLiteral("loggedIn"));
}

void TestFtpTransferVsftpd::writeFile(const QString &path, const QByteArray &content, bool remoteFile)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
    f.close();
    if (remoteFile)
        m_peer.giveToUser(path);
}

QByteArray TestFtpTransferVsftpd::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray TestFtpTransferVsftpd::randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

#define NEED_PEER()                                                                                          \
    if (!m_up)                                                                                               \
    SARVENTO_PEER_UNAVAILABLE(m_why)

void TestFtpTransferVsftpd::listingThenCachedListing()
{
    NEED_PEER();
    QFETCH(bool, passive);
    const QString dir = passive ? QStringLiteral("listp") : QStringLiteral("lista");
    QVERIFY(QDir().mkpath(remote(dir + QStringLiteral("/sub"))));
    writeFile(remote(dir + QStringLiteral("/a.txt")), "hello", true);
    m_peer.giveToUser(remote(dir));
    TMFtp ftp;
    R rec(ftp);
    ftp.FileMask = QStringLiteral("-a"); // as the window lists: "." and ".." come and must be dropped
    QVERIFY(login(ftp, rec, passive));
    ftp.ChangeDirectory(dir);
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    rec.events.clear();
    ftp.Refresh();
    QVERIFY2(rec.waitFor(QStringLiteral("listingDone")), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QVERIFY(!ftp.ListingFromCache());
    QCOMPARE(ftp.Files().Count(), 1);
    QCOMPARE(ftp.Files().GetInfo(0).name, QStringLiteral("a.txt"));
    QCOMPARE(ftp.Files().GetInfo(0).size, QStringLiteral("5"));
    QCOMPARE(ftp.Directories().Count(), 1);
    QCOMPARE(ftp.Directories().GetInfo(0).name, QStringLiteral("sub"));
    QVERIFY(rec.traceOut.contains(passive ? QStringLiteral("PASV\r\n") : QStringLiteral("TYPE A\r\n")));

    // The same folder again: from the cache, with no command and no busy event.
    const qsizetype sent = rec.traceOut.size();
    rec.events.clear();
    ftp.Refresh();
    QVERIFY(rec.waitFor(QStringLiteral("listingDone")));
    QCOMPARE(rec.events, QStringList({"ready", "listingDone"}));
    QCOMPARE(rec.traceOut.size(), sent);
    QVERIFY(ftp.ListingFromCache());
    QCOMPARE(ftp.Files().GetInfo(0).name, QStringLiteral("a.txt"));
    QCOMPARE(ftp.Directories().GetInfo(0).name, QStringLiteral("sub"));
}

void TestFtpTransferVsftpd::roundTrip_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<int>("size");
    QTest::newRow("active, empty") << false << 0;
    QTest::newRow("passive, empty") << true << 0;
    QTest::newRow("active, 300 kB") << false << 300000;
    QTest::newRow("passive, 50 MB") << true << 50 * 1000 * 1000;
    QTest::newRow("active, 50 MB") << false << 50 * 1000 * 1000;
}

void TestFtpTransferVsftpd::roundTrip()
{
    NEED_PEER();
    QFETCH(bool, passive);
    QFETCH(int, size);
    const QByteArray content = size > 1000000 ? QByteArray(size, 'a') + randomBytes(4096) : randomBytes(size);
    const QString name = QStringLiteral("rt-%1-%2.bin").arg(passive).arg(size);
    writeFile(local(name), content, false);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    rec.events.clear();
    ftp.PutFile(local(name), name);
    QVERIFY(rec.waitFor(QStringLiteral("fileStored"), 60000));
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QCOMPARE(QCryptographicHash::hash(readFile(remote(name)), QCryptographicHash::Sha256),
             QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    QCOMPARE(ftp.BytesTransferred(), qint64(content.size()));

    rec.events.clear();
    ftp.GetFile(name, local(name + QStringLiteral(".back")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived"), 60000));
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join(QLatin1Char('\n'))));
    QCOMPARE(QCryptographicHash::hash(readFile(local(name + QStringLiteral(".back"))), QCryptographicHash::Sha256),
             QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    QCOMPARE(rec.events.first(), QStringLiteral("busy"));
    QCOMPARE(rec.events.mid(rec.events.size() - 2), QStringList({"ready", "fileReceived"}));
    for (const QString &e : rec.events)
        QVERIFY2(!e.startsWith(QLatin1String("error")), qPrintable(e));
    QFile::remove(remote(name));
}

void TestFtpTransferVsftpd::resumeDownload()
{
    NEED_PEER();
    QFETCH(bool, passive);
    const QByteArray content = randomBytes(10000);
    writeFile(remote(QStringLiteral("resume-down.bin")), content, true);
    writeFile(local(QStringLiteral("resume-down.bin")), content.left(4000), false);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    m_answer = QStringLiteral("Resume");
    ftp.GetFile(QStringLiteral("resume-down.bin"), local(QStringLiteral("resume-down.bin")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QVERIFY(ftp.LastTransferOk());
    QVERIFY(rec.traceOut.contains(QStringLiteral("REST 4000\r\n")));
    QCOMPARE(readFile(local(QStringLiteral("resume-down.bin"))), content);

    // Now both are the same size: nothing to do, and no RETR.
    rec.events.clear();
    rec.traceOut.clear();
    ftp.GetFile(QStringLiteral("resume-down.bin"), local(QStringLiteral("resume-down.bin")));
    QVERIFY(rec.waitFor(QStringLiteral("ready")));
    QVERIFY(rec.events.contains(R::info(ftpNothing, "I am afraid I have nothing to do")));
    QCOMPARE(rec.traceOut, QStringList({"SIZE resume-down.bin\r\n"}));
    m_answer.clear();
}

void TestFtpTransferVsftpd::resumeUpload()
{
    NEED_PEER();
    QFETCH(bool, passive);
    const QByteArray content = randomBytes(10000);
    writeFile(local(QStringLiteral("resume-up.bin")), content, false);
    writeFile(remote(QStringLiteral("resume-up.bin")), content.left(3000), true);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    m_answer = QStringLiteral("Resume");
    ftp.PutFile(local(QStringLiteral("resume-up.bin")), QStringLiteral("resume-up.bin"));
    QVERIFY(rec.waitFor(QStringLiteral("fileStored")));
    m_answer.clear();
    QVERIFY(ftp.LastTransferOk());
    QVERIFY(rec.traceOut.contains(QStringLiteral("REST 3000\r\n")));
    QCOMPARE(ftp.BytesTransferred(), qint64(7000));
    QCOMPARE(readFile(remote(QStringLiteral("resume-up.bin"))), content);
}

void TestFtpTransferVsftpd::overwriteLongerLocalFile()
{
    NEED_PEER();
    QFETCH(bool, passive);
    writeFile(remote(QStringLiteral("short.txt")), "short text\n", true);
    writeFile(local(QStringLiteral("long.txt")), QByteArray(5000, 'z'), false);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    m_answer = QStringLiteral("Overwrite");
    ftp.GetFile(QStringLiteral("short.txt"), local(QStringLiteral("long.txt")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    m_answer.clear();
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(local(QStringLiteral("long.txt"))), QByteArray("short text\n"));
}

void TestFtpTransferVsftpd::refusedRetrAndStor()
{
    NEED_PEER();
    QFETCH(bool, passive);
    writeFile(local(QStringLiteral("keep.txt")), "good local content", false);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    rec.events.clear();
    ftp.GetFile(QStringLiteral("no-such-file"), local(QStringLiteral("keep.txt")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QVERIFY(rec.events.contains(R::error(ftpPermissionDenied, "Access denied or file not found")));
    QVERIFY(!ftp.LastTransferOk());
    QCOMPARE(readFile(local(QStringLiteral("keep.txt"))), QByteArray("good local content"));
    QCOMPARE(QDir(m_local.path()).entryList({QStringLiteral("keep.txt*")}, QDir::Files | QDir::Hidden).size(), 1);

    // A refused download into a new file leaves no empty file behind.
    rec.events.clear();
    ftp.GetFile(QStringLiteral("no-such-file"), local(QStringLiteral("new.txt")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QVERIFY(!QFileInfo::exists(local(QStringLiteral("new.txt"))));

    rec.events.clear();
    ftp.PutFile(local(QStringLiteral("keep.txt")), QStringLiteral("no-such-dir/x.txt"));
    QVERIFY(rec.waitFor(QStringLiteral("fileStored")));
    QVERIFY(rec.events.contains(R::error(ftpPermissionDenied, "Access denied or file not found")));
    QVERIFY(!ftp.LastTransferOk());
    // The session goes on.
    ftp.ChangeDirectory(QStringLiteral("/"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QVERIFY(ftp.LoggedIn());
}

void TestFtpTransferVsftpd::batchUploadOfThree()
{
    NEED_PEER();
    QFETCH(bool, passive);
    QStringList locals, remotes;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("batch-%1-%2.txt").arg(passive).arg(i);
        writeFile(local(name), QByteArray(i * 2000, char('0' + i)), false);
        locals << local(name);
        remotes << name;
    }
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    rec.events.clear();
    ftp.PutFiles(locals, remotes.mid(0, 2));
    QTest::qWait(50);
    QCOMPARE(rec.events, QStringList()); // lists of different lengths: nothing at all
    ftp.PutFiles(locals, remotes);
    QVERIFY(rec.waitFor(QStringLiteral("fileStored"), 10000));
    QTest::qWait(100);
    QCOMPARE(rec.events.count(QStringLiteral("busy")), 1);
    QCOMPARE(rec.events.count(QStringLiteral("ready")), 1);
    QCOMPARE(rec.events.count(QStringLiteral("fileStored")), 1);
    QCOMPARE(rec.events.count(R::info(ftpTransferDone, "")), 3);
    QVERIFY(ftp.LastTransferOk());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readFile(remote(remotes[i])), readFile(locals[i]));
}

// vsftpd reads no command while it sends (its default): Abort still stops a 20 MiB download within
// a second, and the session goes on with nothing stray in front of the next command.
void TestFtpTransferVsftpd::abortStopsTheTransfer()
{
    NEED_PEER();
    QFETCH(bool, passive);
    const qint64 size = 20 * 1024 * 1024;
    writeFile(remote(QStringLiteral("abort20.bin")), randomBytes(size), true);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, passive));
    QElapsedTimer sinceAbort;
    ftp.AddInfoListener([&](TMFtp *f, FtpInfo k, const QString &) {
        if (k == ftpDataTrace && !sinceAbort.isValid()) {
            sinceAbort.start();
            f->Abort();
        }
    });
    rec.events.clear();
    ftp.GetFile(QStringLiteral("abort20.bin"), local(QStringLiteral("abort20.bin")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived"), 10000));
    QVERIFY2(sinceAbort.elapsed() < 1000, qPrintable(QString::number(sinceAbort.elapsed())));
    QVERIFY2(ftp.BytesTransferred() < size, qPrintable(QString::number(ftp.BytesTransferred())));
    QVERIFY(!ftp.LastTransferOk());
    QVERIFY(!ftp.Busy());
    rec.events.clear();
    ftp.ChangeDirectory(QStringLiteral("/"));
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
    QCOMPARE(rec.events, QStringList({"busy", "ready", "directoryChanged"}));
    QCOMPARE(ftp.CurrentDirectory(), QStringLiteral("/"));
}

void TestFtpTransferVsftpd::cliTransfers()
{
    NEED_PEER();
    QTemporaryDir cache;
    const auto cli = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SARVENTO_PASSWORD"), peers::FtpPeer::password());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARVENTO_CLI),
                QStringList{QStringLiteral("ftp"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QString::number(m_peer.port()), QStringLiteral("--user"),
                            peers::FtpPeer::user()}
                    + args);
        if (!p.waitForFinished(30000))
            p.kill();
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QVERIFY(QDir().mkpath(remote(QStringLiteral("clidir/inner"))));
    m_peer.giveToUser(remote(QStringLiteral("clidir")));
    writeFile(local(QStringLiteral("up.txt")), "uploaded by the cli\n", false);
    QString out, err;
    QCOMPARE(cli({QStringLiteral("--cd"), QStringLiteral("clidir"), QStringLiteral("put"), local(QStringLiteral("up.txt"))},
                 nullptr, &err),
             0);
    QCOMPARE(readFile(remote(QStringLiteral("clidir/up.txt"))), QByteArray("uploaded by the cli\n"));

    QCOMPARE(cli({QStringLiteral("--passive"), QStringLiteral("--cd"), QStringLiteral("clidir"), QStringLiteral("ls")},
                 &out, &err),
             0);
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QLatin1String("d\tinner\tdrwxr-xr-x\t")), qPrintable(out));
    QVERIFY2(lines[1].startsWith(QLatin1String("f\tup.txt\t-rw-r--r--\t")), qPrintable(out));
    QCOMPARE(lines[1].split(QLatin1Char('\t')).value(5), QStringLiteral("20"));

    // A new file on the server shows only in a fresh listing: the plain ls comes from the cache.
    writeFile(remote(QStringLiteral("clidir/later.txt")), "x", true);
    QCOMPARE(cli({QStringLiteral("--cd"), QStringLiteral("clidir"), QStringLiteral("ls")}, &out), 0);
    QVERIFY(!out.contains(QLatin1String("later.txt")));
    QCOMPARE(cli({QStringLiteral("--cd"), QStringLiteral("clidir"), QStringLiteral("--no-cache"), QStringLiteral("ls")}, &out),
             0);
    QVERIFY(out.contains(QLatin1String("later.txt")));

    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("clidir/up.txt"), local(QStringLiteral("down.txt"))}), 0);
    QCOMPARE(readFile(local(QStringLiteral("down.txt"))), QByteArray("uploaded by the cli\n"));

    // A failed get leaves the local file as it was.
    writeFile(local(QStringLiteral("precious.txt")), "precious", false);
    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("missing.txt"), local(QStringLiteral("precious.txt"))}, nullptr,
                 &err),
             1);
    QVERIFY2(err.contains(QLatin1String("Access denied or file not found")), qPrintable(err));
    QCOMPARE(readFile(local(QStringLiteral("precious.txt"))), QByteArray("precious"));
    QCOMPARE(cli({QStringLiteral("put"), local(QStringLiteral("absent.txt"))}, nullptr, &err), 1);
}

QTEST_GUILESS_MAIN(TestFtpTransferVsftpd)
#include "tst_ftp_transfer_vsftpd.moc"
