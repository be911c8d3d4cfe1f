// Transfers against a scripted server: the exact sequences and faults a real server rarely shows.
#include "ftp.h"
#include "ftp_recorder.h"
#include "ftp_script_server.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using R = FtpRecorder;
using S = FtpScriptServer;

// Each slot builds its own scripted server and a TMFtp with a recorder attached, drives one
// operation, then checks the recorder's event names, the server's command log and the local file.
// m_dir is shared by all slots, so each slot uses its own local file names.
class TestFtpTransferWire : public QObject
{
    Q_OBJECT
private slots:
    // Test mode makes QStandardPaths return test-only locations, so anything the session stores
    // through standard paths during the run stays apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void downloadSequences_data();
    void downloadSequences();
    void listingLineSplitAcrossReads();
    void uploadReadyComesAfterFinalReply();
    void abortInTheMiddle();
    void pasvNamingAnotherAddress();
    void foreignConnectionToListenerRefused();
    void malformedPasvIsProtocolError();
    void typeIsRememberedAcrossSessions();
    void abortDuringBatchSkipsTheRest();
    void openUrlOfAFileDownloadsIt();
    void synchronousLoginAndDownload();

private:
    // Every slot but the synchronous one logs in through this helper. Its result goes into
    // QVERIFY, so a login that never reports loggedIn ends the slot here instead of letting later
    // waits time out.
    bool login(TMFtp &ftp, R &rec, S &server, bool passive)
    {
        pointAtLoopback(ftp, server.port());
        ftp.Passive = passive;
        ftp.Login();
        return rec.waitFor(QStringLiteral("loggedIn"));
    }
    // A file that cannot be opened yields the text "<missing>", which matches no expected content,
    // so the failing QCOMPARE shows the cause.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir m_dir;
};

// Three reply orders around one download: a 150 that names the size, a 150 without it, and a 125,
// with the final 226 coming either after or before the data connection closes. Only the 150
// carrying "(1234 bytes)" should produce a size report, hence the one-element sizes list in the
// first row.
void TestFtpTransferWire::downloadSequences_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<bool>("finalBeforeClose");
    QTest::addColumn<QStringList>("sizes");
    QTest::newRow("150 with size, 226 after close, active")
        << false << QByteArray("150 Opening BINARY mode data connection for f.bin (1234 bytes).\r\n") << false
        << QStringList{"1234"};
    QTest::newRow("150 without size, 226 before close, passive")
        << true << QByteArray("150 Opening BINARY mode data connection for f.bin\r\n") << true << QStringList{};
    QTest::newRow("125, 226 before close, active") << false << QByteArray("125 Data connection already open\r\n")
                                                   << true << QStringList{};
}

void TestFtpTransferWire::downloadSequences()
{
    QFETCH(bool, passive);
    QFETCH(QByteArray, opening);
    QFETCH(bool, finalBeforeClose);
    QFETCH(QStringList, sizes);
    S server;
    S::Transfer t;
    t.opening = opening;
    // 700 plus 534 bytes make the 1234 that the first row's opening reply names. The data goes in
    // two pieces with gapMs between them, so the download spans more than one read.
    t.pieces = {QByteArray(700, 'a'), QByteArray(534, 'b')};
    t.gapMs = 50;
    t.finalBeforeClose = finalBeforeClose;
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, passive));
    // Login events are dropped here so the exact comparison below sees only the download.
    rec.events.clear();
    const QString local = m_dir.filePath(QStringLiteral("seq.bin"));
    // Removing the file first keeps a copy left by an earlier row from passing the content check.
    QFile::remove(local);
    ftp.GetFile(QStringLiteral("f.bin"), local);
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    // The extra wait lets any event that arrives after fileReceived land in the list, where the
    // exact comparison would catch it.
    QTest::qWait(100);
    // Whatever the order of the 226 and the data close, the client reports in one order: busy, the
    // transfer-done info, ready, then fileReceived.
    QCOMPARE(rec.events, QStringList({"busy", R::info(ftpTransferDone, ""), "ready", "fileReceived"}));
    QCOMPARE(rec.sizes, sizes);
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(local), QByteArray(700, 'a') + QByteArray(534, 'b'));
    QCOMPARE(server.commands().mid(6), QStringList({"TYPE I", passive ? "PASV" : server.commands().value(7), "RETR f.bin"}));
}

void TestFtpTransferWire::listingLineSplitAcrossReads()
{
    S server;
    S::Transfer t;
    // The first piece ends inside the second line's columns and the second piece ends inside the
    // name "a.txt". The client must therefore join text across reads before it splits lines.
    t.pieces = {"drwxr-xr-x    2 0        0            4096 Dec 13 00:10 .\r\ndrwxr-xr-x    3 0        0  ",
                "          4096 Dec 13 00:10 etc\r\n-rw-r--r--    1 0        0               5 Jan 15  2020 a",
                ".txt\r\n"};
    t.gapMs = 80;
    server.onTransfer(QStringLiteral("LIST"), t);
    TMFtp ftp;
    R rec(ftp);
    ftp.Cache = false;
    QVERIFY(login(ftp, rec, server, true));
    QStringList traced;
    ftp.AddInfoListener([&](TMFtp *, FtpInfo k, const QString &text) {
        // Only data-trace texts are kept, one for each listing line the client has assembled.
        if (k == ftpDataTrace)
            traced << text;
    });
    ftp.Refresh();
    QVERIFY(rec.waitFor(QStringLiteral("listingDone")));
    QCOMPARE(traced.size(), 3); // each line once, whole
    // The "." entry is not counted, so "etc" is the only folder.
    QCOMPARE(ftp.Directories().Count(), 1);
    QCOMPARE(ftp.Directories().GetInfo(0).name, QStringLiteral("etc"));
    QCOMPARE(ftp.Files().Count(), 1);
    QCOMPARE(ftp.Files().GetInfo(0).name, QStringLiteral("a.txt"));
    // Listings go out after TYPE A, while downloads use TYPE I.
    QVERIFY(server.commands().contains(QStringLiteral("TYPE A")));
}

void TestFtpTransferWire::uploadReadyComesAfterFinalReply()
{
    S server;
    S::Transfer t; // the final reply comes 100 ms after the data connection closed
    server.onTransfer(QStringLiteral("STOR"), t, true);
    const QString local = m_dir.filePath(QStringLiteral("up.bin"));
    QByteArray content;
    // The numbers 0 to 4999 are each followed by a blank. That gives 10 one-digit, 90 two-digit,
    // 900 three-digit and 4000 four-digit numbers: 18890 digits plus 5000 blanks, 23890 bytes in
    // all.
    for (int i = 0; i < 5000; ++i)
        content += QByteArray::number(i) + ' ';
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, false));
    rec.events.clear();
    ftp.PutFile(local, QStringLiteral("up.bin"));
    QVERIFY(rec.waitFor(QStringLiteral("fileStored")));
    // The data connection closes before the final reply, yet ready and fileStored must wait for
    // that reply, giving the same order as a download.
    QCOMPARE(rec.events, QStringList({"busy", R::info(ftpTransferDone, ""), "ready", "fileStored"}));
    QCOMPARE(server.uploaded(), content);
    // The byte count and the single size report both equal the file length, 23890 here.
    QCOMPARE(ftp.BytesTransferred(), qint64(content.size()));
    QCOMPARE(rec.sizes, QStringList({QString::number(content.size())}));
    QVERIFY(ftp.LastTransferOk());
}

void TestFtpTransferWire::abortInTheMiddle()
{
    S server;
    S::Transfer t;
    t.pieces = {QByteArray(3000, 'x')};
    // stall is set so the download is still open when Abort is called after the first 3000 bytes.
    t.stall = true;
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, false));
    const QString local = m_dir.filePath(QStringLiteral("abort.bin"));
    // The local file gets older text first, so the check below can show that an aborted download
    // leaves it untouched.
    QFile old(local);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    rec.events.clear();
    ftp.GetFile(QStringLiteral("big.bin"), local);
    // Polling until all 3000 bytes are counted makes the abort land in the middle of the transfer,
    // not before data flows.
    QTRY_VERIFY(ftp.BytesTransferred() >= 3000);
    // The server's raw byte count is taken before Abort, so the comparison below sees only what
    // the abort sent.
    const qsizetype before = server.raw().size();
    ftp.Abort();
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    // Telnet IP, DM (sent urgent), ABOR: in that order on the control connection, and nothing after
    // it that would land in front of the next command.
    QCOMPARE(server.raw().mid(before), QByteArray("\xFF\xF4\xFF\xF2" "ABOR\r\n"));
    // The 426 that answers the aborted RETR is what an abort brings, not an error of its own.
    rec.events.removeAll(R::info(ftpTransferDone, ""));
    // Once the transfer-done infos are removed, no error event is left between busy and ready.
    QCOMPARE(rec.events, QStringList({"busy", "ready", "fileReceived"}));
    // An aborted transfer counts as not ok even though no error was reported.
    QVERIFY(!ftp.LastTransferOk());
    QCOMPARE(readFile(local), QByteArray("old content")); // an aborted download keeps the old file
    // The session goes on after the server's 226 for the ABOR.
    ftp.ChangeDirectory(QStringLiteral("/"));
    // A directoryChanged after the abort shows that commands and replies are still paired on the
    // control connection.
    QVERIFY(rec.waitFor(QStringLiteral("directoryChanged")));
}

void TestFtpTransferWire::pasvNamingAnotherAddress()
{
    S server;
    server.setPasvHost("127,0,0,2"); // nothing listens there: following it would fail the download
    S::Transfer t;
    t.pieces = {"data"};
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    // Passive mode, so the client takes the data address from the server's 227 reply.
    QVERIFY(login(ftp, rec, server, true));
    const QString local = m_dir.filePath(QStringLiteral("pasv.bin"));
    ftp.GetFile(QStringLiteral("f"), local);
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(local), QByteArray("data"));
    // The client connected to the control connection's address instead of the named one, and
    // reports this in a debug info.
    QVERIFY(rec.events.contains(
        R::info(ftpDebug, "The server named 127.0.0.2 for the data connection; using 127.0.0.1")));
}

void TestFtpTransferWire::foreignConnectionToListenerRefused()
{
    S server;
    S::Transfer t;
    t.pieces = {"the real data"};
    // foreignFirst makes a connection from another address reach the client's listener before the
    // server's own data connection does.
    t.foreignFirst = true;
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    // Active mode, so the client listens and the server connects to it.
    QVERIFY(login(ftp, rec, server, false));
    const QString local = m_dir.filePath(QStringLiteral("active.bin"));
    ftp.GetFile(QStringLiteral("f"), local);
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(local), QByteArray("the real data"));
    // QTRY is needed because the server only sees the close once the event loop has run.
    QTRY_VERIFY(server.foreignWasClosed());
    QVERIFY(rec.events.contains(R::info(ftpDebug, "Refused a data connection from 127.0.0.2")));
}

void TestFtpTransferWire::malformedPasvIsProtocolError()
{
    S server;
    // 300 does not fit in one byte, and each of the six numbers in a 227 reply is one byte of the
    // address or port.
    server.on("PASV", S::text("227 Entering Passive Mode (127,0,0,1,300,1)\r\n"));
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    ftp.GetFile(QStringLiteral("f"), m_dir.filePath(QStringLiteral("never.bin")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    // The bad reply is reported as a protocol error, still followed by ready and fileReceived, so
    // a caller waiting for completion gets it.
    QCOMPARE(rec.events, QStringList({"busy", R::error(ftpProtocolError, "Invalid passive mode reply"), "ready",
                                      "fileReceived"}));
    // RETR is never sent and no local file is created.
    QVERIFY(!server.commands().contains(QStringLiteral("RETR f")));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never.bin"))));
}

void TestFtpTransferWire::typeIsRememberedAcrossSessions()
{
    S server;
    S::Transfer t;
    t.pieces = {"x"};
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    // Two downloads run in the first session, saved as t0.bin and t1.bin; the one after
    // reconnecting goes to t3.bin.
    for (int i = 0; i < 2; ++i) {
        rec.events.clear();
        ftp.GetFile(QStringLiteral("f"), m_dir.filePath(QStringLiteral("t%1.bin").arg(i)));
        QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    }
    ftp.Disconnect();
    QVERIFY(rec.waitFor(QStringLiteral("quit")));
    rec.events.clear();
    QVERIFY(login(ftp, rec, server, true));
    rec.events.clear();
    ftp.GetFile(QStringLiteral("f"), m_dir.filePath(QStringLiteral("t3.bin")));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QCOMPARE(server.commands().count(QStringLiteral("TYPE I")), 1);
    QCOMPARE(server.commands().count(QStringLiteral("RETR f")), 3);
}

void TestFtpTransferWire::abortDuringBatchSkipsTheRest()
{
    S server;
    // Uploads use a default transfer with the delayed final reply switched on.
    server.onTransfer(QStringLiteral("STOR"), S::Transfer{}, true);
    QStringList locals, remotes;
    for (int i = 0; i < 3; ++i) {
        locals << m_dir.filePath(QStringLiteral("b%1.txt").arg(i));
        remotes << QStringLiteral("b%1.txt").arg(i);
        QFile f(locals.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each file has 100000 bytes, so the first upload is still running when the listener
        // aborts it.
        f.write(QByteArray(100000, 'b'));
    }
    TMFtp ftp;
    R rec(ftp);
    QVERIFY(login(ftp, rec, server, true));
    bool aborted = false;
    // Abort as soon as the first file starts to flow.
    ftp.AddInfoListener([&](TMFtp *f, FtpInfo k, const QString &) {
        // The flag makes Abort run only once; later size reports would otherwise call it again.
        if (k == ftpFileSize && !aborted) {
            aborted = true;
            f->Abort();
        }
    });
    rec.events.clear();
    ftp.PutFiles(locals, remotes);
    QVERIFY(rec.waitFor(QStringLiteral("fileStored")));
    // The wait gives any further STOR time to reach the server, where the checks below would see
    // it.
    QTest::qWait(300);
    QCOMPARE(server.commands().count(QStringLiteral("STOR b0.txt")), 1);
    QVERIFY(!server.commands().contains(QStringLiteral("STOR b1.txt")));
    QVERIFY(!server.commands().contains(QStringLiteral("STOR b2.txt")));
    // b1.txt and b2.txt were never sent, and the client reports both in one debug info.
    QVERIFY(rec.events.contains(R::info(ftpDebug, "Batch upload aborted: 2 file(s) not sent")));
    // The whole batch ends with one ready and one fileStored, and fileStored is the last event.
    QCOMPARE(rec.events.count(QStringLiteral("ready")), 1);
    QCOMPARE(rec.events.count(QStringLiteral("fileStored")), 1);
    QCOMPARE(rec.events.last(), QStringLiteral("fileStored"));
    QVERIFY(!ftp.LastTransferOk());
    QVERIFY(!ftp.Busy());
}

void TestFtpTransferWire::openUrlOfAFileDownloadsIt()
{
    S server;
    server.on("CWD /keys/", S::text("250 Directory changed\r\n"));
    server.on("CWD /keys/newcamd.list", S::text("550 Not a directory\r\n")); // the later rule wins
    S::Transfer t;
    t.pieces = {"CWS = 10.0.0.9 10000 user pass\n"};
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    ftp.Passive = true;
    const QString local = m_dir.filePath(QStringLiteral("newcamd.list"));
    QString asked;
    // The client asks for a local file name and passes the remote file's name in value. The
    // handler records that name and replaces it with a path under m_dir.
    ftp.OnFtpNeedInfo = [&](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niLocalFile) {
            asked = value;
            value = local;
        }
    };
    // User, password, host, port and path all come from the URL; no Login call comes before this.
    ftp.OpenUrl(QStringLiteral("ftp://user:pw@127.0.0.1:%1/keys/newcamd.list").arg(server.port()));
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived")));
    QCOMPARE(asked, QStringLiteral("newcamd.list"));
    QVERIFY(ftp.LoggedIn());
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(local), QByteArray("CWS = 10.0.0.9 10000 user pass\n"));
    // The client first tries the whole path as a folder and gets 550. It then changes to the
    // parent folder and downloads the file by its name.
    QCOMPARE(server.commands().mid(5, 2), QStringList({"CWD /keys/newcamd.list", "CWD /keys/"}));
    QVERIFY(server.commands().contains(QStringLiteral("RETR newcamd.list")));
}

void TestFtpTransferWire::synchronousLoginAndDownload()
{
    S server;
    S::Transfer t;
    t.pieces = {"sync"};
    t.gapMs = 50;
    server.onTransfer(QStringLiteral("RETR"), t);
    TMFtp ftp;
    R rec(ftp);
    pointAtLoopback(ftp, server.port());
    // With asynchronous mode off, Login and GetFile return only once they have finished, so no
    // waitFor is needed.
    ftp.SetAsynchronous(false);
    ftp.Login();
    QVERIFY(ftp.LoggedIn()); // the call returned only when the login had finished
    ftp.GetFile(QStringLiteral("f"), m_dir.filePath(QStringLiteral("sync.bin")));
    // Busy is already false when GetFile returns.
    QVERIFY(!ftp.Busy());
    QVERIFY(ftp.LastTransferOk());
    QCOMPARE(readFile(m_dir.filePath(QStringLiteral("sync.bin"))), QByteArray("sync"));
}

// A QCoreApplication-based main: the sockets need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestFtpTransferWire)
#include "tst_ftp_transfer_wire.moc"
