// FtpRemoteFiles against a real vsftpd on loopback: every operation, its failures, the queue and abort.
#include "ftp_remote_files.h"
#include "remote_wait.h"
#include "test_peers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using remote_wait::runDone;

// QtTest runs these private slots in the order they are declared, with initTestCase first. It
// starts the peer once, and every later slot checks m_up before it touches the peer. The
// operations slot cleans up everything it puts under the peer's root. queueAndAbort creates and
// removes its own /q1, /q2 and /q3.
class TestFtpRemoteFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loginFailures_data();
    void loginFailures();
    void operations();
    void queueAndAbort();

private:
    // Builds a loopback endpoint from the running peer's port and fixed credentials. The 10000 ms
    // reply timeout is half of runDone's default wait of 20000 ms.
    RemoteEndpoint endpoint() const
    {
        RemoteEndpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_peer.port();
        e.user = peers::FtpPeer::user();
        e.password = peers::FtpPeer::password();
        e.replyTimeoutMs = 10000;
        return e;
    }
    // Reports only whether the connect callback's result was ok. The message is dropped, so a
    // failure shows up as a plain failed QVERIFY in the caller.
    bool connectTo(FtpRemoteFiles &files)
    {
        return runDone([&](RemoteFiles::Done d) { files.connectToHost(endpoint(), d); }).result.ok();
    }
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
};

// m_why keeps the peer's start error, so later slots can pass it to SARVENTO_PEER_UNAVAILABLE.
void TestFtpRemoteFiles::initTestCase() { m_up = m_peer.start(&m_why); }

// Each row pairs a wrongPort flag with an expected RemoteError, stored as an int and compared as
// an int. With false, the port is right but the password is "wrong". With true, the password is
// right but the port comes from peers::freePort.
void TestFtpRemoteFiles::loginFailures_data()
{
    QTest::addColumn<bool>("wrongPort");
    QTest::addColumn<int>("expected");
    QTest::newRow("wrong password") << false << int(RemoteError::LoginRefused);
    QTest::newRow("nothing listening") << true << int(RemoteError::ConnectionRefused);
}

void TestFtpRemoteFiles::loginFailures()
{
    QFETCH(bool, wrongPort);
    QFETCH(int, expected);
    // Only the wrong-password row depends on the peer. The nothing-listening row runs even when
    // the peer did not start.
    if (!m_up && !wrongPort)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    FtpRemoteFiles files;
    RemoteEndpoint e = endpoint();
    if (wrongPort)
        e.port = peers::freePort();
    else
        e.password = QStringLiteral("wrong");
    // A failed connect must end with a non-empty message and leave isConnected false.
    const auto o = runDone([&](RemoteFiles::Done d) { files.connectToHost(e, d); });
    QVERIFY(o.ended);
    QCOMPARE(int(o.result.error), expected);
    QVERIFY(!o.result.message.isEmpty());
    QVERIFY(!files.isConnected());
    // Whatever is asked afterwards ends at once, not connected.
    const auto after = runDone([&](RemoteFiles::Done d) { files.makeDirectory(QStringLiteral("/x"), d); });
    // Once login has failed, any later request ends with NotConnected rather than trying the host
    // again.
    QCOMPARE(after.result.error, RemoteError::NotConnected);
}

void TestFtpRemoteFiles::operations()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    FtpRemoteFiles files;
    QStringList log;
    // Collects every log line to check that the login was logged with the password masked. At
    // least one line contains "PASS ********" and none contains the real password.
    connect(&files, &RemoteFiles::logLine, this, [&](const QString &l) { log << l; });
    QVERIFY(connectTo(files));
    QVERIFY(files.isConnected());
    // Remote paths are later checked on disk by prefixing m_peer.root(). For example, folder maps
    // to root + "/Bouquets été 1".
    QCOMPARE(files.homeFolder(), QStringLiteral("/"));
    QVERIFY(!log.filter(QStringLiteral("PASS ********")).isEmpty());
    QVERIFY(log.filter(peers::FtpPeer::password()).isEmpty());

    QTemporaryDir work;
    const QString upload = work.filePath(QStringLiteral("up.bin"));
    {
        QFile f(upload);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The size 70000 is checked again after the put: in the stored bytes, in the last progress
        // done and total values, and in the listed entry's size.
        f.write(QByteArray(70000, 'u'));
    }
    const QString keep = work.filePath(QStringLiteral("keep.txt"));
    {
        QFile f(keep);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    const QString root = m_peer.root();
    // Sets up three odd entries under the root for the listing check after the loop. "locked" is a
    // folder with mode 0, "loop" is a symlink to the relative name "etc", and "pipe" is a fifo.
    QDir().mkpath(root + QStringLiteral("/locked"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0);
    QFile::link(QStringLiteral("etc"), root + QStringLiteral("/loop"));
    ::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0644);

    // Names with non-ASCII letters and spaces must survive every command and come back unchanged
    // in the listing.
    const QString folder = QStringLiteral("/Bouquets été 1");
    const QString file = folder + QStringLiteral("/userbouquet.ä b.tv");
    const QString localCopy = work.filePath(QStringLiteral("down.bin"));
    // The progress lambda keeps only its last call. Starting at -1 and 0 makes a put that never
    // reports progress fail the compare with 70000.
    qint64 progressDone = -1, progressTotal = 0;
    const auto progress = [&](qint64 d, qint64 t) {
        progressDone = d;
        progressTotal = t;
    };
    // When exact is false, any result that is not ok passes, whatever its error code.
    struct Row {
        const char *what;
        std::function<void(RemoteFiles::Done)> ask;
        RemoteError expected;
        bool exact = true; // else any failure will do: servers word their refusals differently
    };
    // Rows run in order and build on each other. mkdir makes the folder, put fills it, and "rename
    // back" restores the file name. "rmdir a full folder" must fail before rm empties the folder,
    // and the last rmdir must leave nothing.
    const QList<Row> rows{
        {"mkdir", [&](auto d) { files.makeDirectory(folder, d); }, RemoteError::None},
        {"mkdir again", [&](auto d) { files.makeDirectory(folder, d); }, RemoteError::AlreadyExists, false},
        {"put", [&](auto d) { files.put(upload, file, progress, d); }, RemoteError::None},
        {"put from a missing local file", [&](auto d) { files.put(work.filePath("none"), folder + "/x", {}, d); },
         RemoteError::LocalFileError},
        {"get", [&](auto d) { files.get(file, localCopy, progress, d); }, RemoteError::None},
        {"get a missing file keeps the local one", [&](auto d) { files.get(folder + "/none", keep, {}, d); },
         RemoteError::NoSuchFile},
        {"chmod 600", [&](auto d) { files.changeMode(file, 0600, d); }, RemoteError::None},
        {"chmod with a sticky bit", [&](auto d) { files.changeMode(file, 01777, d); }, RemoteError::Protocol},
        {"chmod a missing file", [&](auto d) { files.changeMode(folder + "/none", 0644, d); },
         RemoteError::NoSuchFile, false},
        {"rename", [&](auto d) { files.rename(file, folder + "/renamed ü", d); }, RemoteError::None},
        {"rename back", [&](auto d) { files.rename(folder + "/renamed ü", file, d); }, RemoteError::None},
        {"rename a missing file", [&](auto d) { files.rename(folder + "/none", folder + "/x", d); },
         RemoteError::NoSuchFile, false},
        {"rmdir a full folder", [&](auto d) { files.removeDirectory(folder, d); }, RemoteError::Protocol, false},
        {"rm", [&](auto d) { files.removeFile(file, d); }, RemoteError::None},
        {"rm again", [&](auto d) { files.removeFile(file, d); }, RemoteError::NoSuchFile},
        {"rmdir", [&](auto d) { files.removeDirectory(folder, d); }, RemoteError::None},
    };
    for (const Row &row : rows) {
        // Each row must end within runDone's wait. Its callback must not run before the asking
        // call returns, so results are always delivered later.
        const auto o = runDone(row.ask);
        QVERIFY2(o.ended, row.what);
        QVERIFY2(!o.endedInsideCall, row.what);
        QVERIFY2(row.exact ? o.result.error == row.expected : !o.result.ok(),
                 qPrintable(QStringLiteral("%1: got %2 (%3)").arg(row.what).arg(int(o.result.error)).arg(o.result.message)));
        // Ties the message to the outcome: it must be empty exactly when the result is ok.
        QVERIFY2(o.result.ok() == o.result.message.isEmpty(), row.what);
        // The extra checks are chosen by comparing the row's label text. A label edited without
        // these comparisons loses its check.
        if (QByteArray(row.what) == "put") {
            QFile f(root + file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(70000, 'u'));
            QCOMPARE(progressDone, 70000);
            QCOMPARE(progressTotal, 70000);
            // Listed by its name as written, with size, mode and time.
            const auto l = remote_wait::run([&](auto d) { files.list(folder, d); });
            QVERIFY2(l.result.ok(), qPrintable(l.result.message));
            const RemoteEntry *e = remote_wait::find(l.entries, QStringLiteral("userbouquet.ä b.tv"));
            QVERIFY(e);
            QCOMPARE(e->kind, RemoteEntry::Kind::File);
            QCOMPARE(e->size, 70000);
            QCOMPARE(e->mode, 0644);
            // The listed modification time only has to fall within 36 hours of the current UTC
            // time.
            QVERIFY(qAbs(e->modified.secsTo(QDateTime::currentDateTimeUtc())) < 36 * 3600);
        }
        if (QByteArray(row.what) == "get") {
            QFile f(localCopy);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.size(), 70000);
        }
        if (QByteArray(row.what).startsWith("get a missing")) {
            QFile f(keep);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("kept"));
        }
        if (QByteArray(row.what) == "rename")
            QVERIFY(QFileInfo::exists(root + folder + "/renamed ü") && !QFileInfo::exists(root + file));
        // The mask 0x7777 keeps QFile's owner, user, group and other flags. Mode 0600 maps to
        // ReadOwner|WriteOwner plus the matching User flags, which is 0x6600.
        if (QByteArray(row.what) == "chmod 600")
            QCOMPARE(QFileInfo(root + file).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    // The final rmdir row must have removed the folder from disk.
    QVERIFY(!QFileInfo::exists(root + folder));

    // The root as it is: a folder, a symlink, a fifo; a folder the server cannot enter; a missing one.
    const auto l = remote_wait::run([&](auto d) { files.list(QStringLiteral("/"), d); });
    QVERIFY2(l.result.ok(), qPrintable(l.result.message));
    QVERIFY(remote_wait::find(l.entries, QStringLiteral("locked")));
    QCOMPARE(remote_wait::find(l.entries, QStringLiteral("locked"))->kind, RemoteEntry::Kind::Folder);
    const RemoteEntry *link = remote_wait::find(l.entries, QStringLiteral("loop"));
    QVERIFY(link);
    QCOMPARE(link->kind, RemoteEntry::Kind::Symlink);
    QCOMPARE(link->linkTarget, QStringLiteral("etc"));
    // The engine's listing leaves special files out; they must never pass for files.
    const RemoteEntry *pipe = remote_wait::find(l.entries, QStringLiteral("pipe"));
    // The pipe may be missing from the listing. If it is listed, its kind must be Special.
    QVERIFY(!pipe || pipe->kind == RemoteEntry::Kind::Special);
    const auto locked = remote_wait::run([&](auto d) { files.list(QStringLiteral("/locked"), d); });
    QVERIFY(!locked.result.ok());
    // The refusal message must start with the path that was asked for.
    QVERIFY(locked.result.message.startsWith(QStringLiteral("/locked")));
    const auto missing = remote_wait::run([&](auto d) { files.list(QStringLiteral("/no such"), d); });
    QCOMPARE(missing.result.error, RemoteError::NoSuchFile);
    // Cleanup of the odd entries. ::rmdir then removes the empty mode-0 folder in case
    // removeRecursively left it.
    QDir(root + QStringLiteral("/locked")).removeRecursively();
    QFile::remove(root + QStringLiteral("/loop"));
    QFile::remove(root + QStringLiteral("/pipe"));
    ::rmdir(QFile::encodeName(root + QStringLiteral("/locked")).constData());

    // The spy is read right after the call, so disconnected must be emitted once and
    // synchronously.
    QSignalSpy gone(&files, &RemoteFiles::disconnected);
    files.disconnectFromHost();
    QCOMPARE(gone.size(), 1);
    QVERIFY(!files.isConnected());
}

void TestFtpRemoteFiles::queueAndAbort()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    FtpRemoteFiles files;
    QVERIFY(connectTo(files));
    QStringList order;
    QEventLoop loop;
    // The three requests are issued back to back without waiting. isBusy must be true at once, and
    // the callbacks must come back in the order the requests were issued.
    for (const char *name : {"/q1", "/q2", "/q3"})
        files.makeDirectory(QString::fromLatin1(name), [&, name](const RemoteResult &r) {
            order << QString::fromLatin1(name) + (r.ok() ? " ok" : " failed");
            if (order.size() == 3)
                loop.quit();
        });
    QVERIFY(files.isBusy());
    // Guard against a hang. If the timer fires first, order holds fewer than three entries and the
    // compare fails.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(order, (QStringList{"/q1 ok", "/q2 ok", "/q3 ok"}));

    // Abort ends the running operation and the queued ones; the session stays usable.
    QFile big(m_peer.root() + QStringLiteral("/q1/big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Makes a 200 MiB file of zeros, so the download is still running when the first progress call
    // with done > 0 arrives.
    big.resize(200 * 1024 * 1024);
    big.close();
    QTemporaryDir work;
    QList<RemoteError> ends;
    // The progress lambda calls abort only once, on the first call with done > 0 while ends is
    // still empty. The running get and the queued removal of /q2 must both end with Aborted, and
    // no partial local file may remain.
    files.get(QStringLiteral("/q1/big.bin"), work.filePath(QStringLiteral("big")), [&](qint64 done, qint64) {
        if (done > 0 && ends.isEmpty())
            files.abort();
    }, [&](const RemoteResult &r) { ends << r.error; });
    files.removeDirectory(QStringLiteral("/q2"), [&](const RemoteResult &r) { ends << r.error; });
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 20000);
    QCOMPARE(ends, (QList<RemoteError>{RemoteError::Aborted, RemoteError::Aborted}));
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("big"))));
    // The session must still work after abort. /q3 can be removed, while /q1 and /q2 are removed
    // from disk below.
    const auto after = runDone([&](RemoteFiles::Done d) { files.removeDirectory(QStringLiteral("/q3"), d); });
    QVERIFY2(after.result.ok(), qPrintable(after.result.message));
    QFile::remove(big.fileName());
    for (const char *name : {"/q1", "/q2"})
        QDir(m_peer.root() + QString::fromLatin1(name)).removeRecursively();
}

// Creates a core application without a GUI, which the event loops and timers in these tests need.
QTEST_GUILESS_MAIN(TestFtpRemoteFiles)
#include "tst_ftp_remote_files.moc"
