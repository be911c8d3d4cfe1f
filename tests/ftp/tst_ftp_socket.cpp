// TMSocket against loopback peers: connect, the close order, look-ups, listen and accept, time-outs.
#include "ftp_sock.h"
#include "socket_errors.h"
#include "test_peers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// Each slot drives one TMSocket against a loopback QTcpServer, a plain QTcpSocket client or no
// peer at all, and checks the callbacks it fires from the event loop, so a QTRY_ wait is needed
// wherever a result depends on a callback having run.
class TestFtpSocket : public QObject
{
    Q_OBJECT
private slots:
    void connectThenPeerClosesWithUnreadData();
    void disconnectWithoutSocketOnlyCancels();
    void refusedConnect();
    void lookupOfLoopbackName();
    void overlongHostNameFailsResolution();
    void cancelledLookupThenNewOne();
    void listenAcceptAndLocalPort();
    void timeOutCallsOnceThenNothing();
    void sendWouldBlockIsNoErrorUnlessAsked();
};

void TestFtpSocket::connectThenPeerClosesWithUnreadData()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TMSocket s;
    QStringList log;
    QByteArray received;
    // The log keeps callbacks in arrival order, and OnConnected records LastError, so "connected
    // 0" means the connect succeeded.
    s.OnConnected = [&](TMSocket *t) { log << QStringLiteral("connected %1").arg(t->LastError); };
    s.OnDataAvailable = [&](TMSocket *t) {
        log << QStringLiteral("data");
        char buf[64];
        qint64 n;
        // Draining until ReceiveData returns zero or less collects every byte queued before the
        // close in a single callback.
        while ((n = t->ReceiveData(buf, sizeof buf)) > 0)
            received.append(buf, int(n));
    };
    s.OnReadyToSend = [&](TMSocket *) { log << QStringLiteral("send"); };
    s.OnDisconnected = [&](TMSocket *) { log << QStringLiteral("disconnected"); };
    s.CreateSocket();
    s.SetAddress(QStringLiteral("127.0.0.1"));
    s.SetPort(server.serverPort());
    s.Connect();
    QCOMPARE(s.LastError, quint16(0)); // would-block is no error
    QVERIFY(server.waitForNewConnection(3000));
    QTcpSocket *peer = server.nextPendingConnection();
    // SocketConnected only turns true once the event loop has processed the connect, hence the
    // polling wait.
    QTRY_VERIFY(s.SocketConnected);
    QCOMPARE(s.GetPeerAddress(), QStringLiteral("127.0.0.1"));
    // The peer writes and closes at once: the data must be read before the close is told.
    peer->write("last words");
    peer->flush();
    peer->close();
    // After the close the test checks the order: data comes before disconnected, disconnected
    // comes exactly once and is last, and afterwards neither SocketConnected nor hasSocket holds.
    QTRY_VERIFY(log.contains(QStringLiteral("disconnected")));
    QCOMPARE(received, QByteArray("last words"));
    QCOMPARE(log.first(), QStringLiteral("connected 0"));
    QCOMPARE(log.last(), QStringLiteral("disconnected"));
    QCOMPARE(log.count(QStringLiteral("disconnected")), 1);
    QVERIFY(log.indexOf(QStringLiteral("data")) < log.indexOf(QStringLiteral("disconnected")));
    QVERIFY(!s.SocketConnected);
    QVERIFY(!s.hasSocket());
}

void TestFtpSocket::disconnectWithoutSocketOnlyCancels()
{
    // No CreateSocket call is made, so Disconnect must not fire OnDisconnected, and the local port
    // and address fall back to 0 and an empty string.
    TMSocket s;
    int disconnected = 0;
    s.OnDisconnected = [&](TMSocket *) { ++disconnected; };
    s.Disconnect();
    QCOMPARE(disconnected, 0);
    QCOMPARE(s.GetLocalPort(), quint16(0));
    QCOMPARE(s.GetLocalAddress(), QString());
}

void TestFtpSocket::refusedConnect()
{
    // The test expects nothing to listen on this port, so the connect must be refused.
    const quint16 port = peers::freePort();
    TMSocket s;
    int connected = 0;
    quint16 error = 0;
    s.OnConnected = [&](TMSocket *t) {
        ++connected;
        error = t->LastError;
    };
    s.CreateSocket();
    s.SetAddress(QStringLiteral("127.0.0.1"));
    s.SetPort(port);
    s.Connect();
    // A refused connect is reported through OnConnected, with the refusal code in LastError.
    QTRY_COMPARE(connected, 1);
    QCOMPARE(int(error), sockerr::kConnRefused);
    QVERIFY(!s.SocketConnected);
}

void TestFtpSocket::lookupOfLoopbackName()
{
    TMSocket s;
    int resolved = 0;
    s.OnAddressResolved = [&](TMSocket *) { ++resolved; };
    s.ResolveHost(QStringLiteral("localhost"));
    QTRY_COMPARE(resolved, 1);
    QCOMPARE(s.LastError, quint16(0));
    // The looked-up address only becomes the socket's address after UseResolvedAddress, and
    // GetAddressText reads it back.
    s.UseResolvedAddress();
    QCOMPARE(s.GetAddressText(), QStringLiteral("127.0.0.1"));
}

void TestFtpSocket::overlongHostNameFailsResolution()
{
    TMSocket s;
    int resolved = 0;
    s.OnAddressResolved = [&](TMSocket *) { ++resolved; };
    // Sixty-eight characters exceed the 63-character limit on a DNS label, so the lookup must
    // fail.
    s.ResolveHost(QString(68, QLatin1Char('a')));
    QCOMPARE(resolved, 0); // told later, never inside the call
    QTRY_COMPARE(resolved, 1);
    // The raw LastError is mapped through sockerr::classify, and only its kind is compared.
    QCOMPARE(int(sockerr::classify(s.LastError).kind), int(ftpAddressResolutionError));
}

void TestFtpSocket::cancelledLookupThenNewOne()
{
    TMSocket s;
    int resolved = 0;
    s.OnAddressResolved = [&](TMSocket *) { ++resolved; };
    s.ResolveHost(QString(80, QLatin1Char('b'))); // would fail
    // Disconnect between the two lookups cancels the pending failing one.
    s.Disconnect();
    s.ResolveHost(QStringLiteral("localhost"));
    QTRY_COMPARE(resolved, 1);
    // The extra 100 ms wait shows that the cancelled lookup never reports late or overwrites
    // LastError.
    QTest::qWait(100);
    QCOMPARE(resolved, 1);
    QCOMPARE(s.LastError, quint16(0));
}

void TestFtpSocket::listenAcceptAndLocalPort()
{
    TMSocket listener, data;
    listener.CreateSocket();
    QCOMPARE(listener.GetLocalPort(), quint16(0)); // not bound yet
    listener.SetAddress(QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose a port, and GetLocalPort then returns the real one.
    listener.SetPort(0);
    listener.Listen();
    QCOMPARE(listener.LastError, quint16(0));
    const quint16 port = listener.GetLocalPort();
    QVERIFY(port != 0);
    QCOMPARE(listener.GetLocalAddress(), QStringLiteral("127.0.0.1"));
    int ready = 0;
    listener.OnAcceptReady = [&](TMSocket *l) {
        ++ready;
        // Accept inside OnAcceptReady moves the pending connection into data, so one client gives
        // exactly one ready call.
        data.Accept(*l);
    };
    QByteArray got;
    data.OnDataAvailable = [&](TMSocket *t) {
        char buf[16];
        // One ReceiveData per callback is enough here because 16 bytes hold "hi".
        const qint64 n = t->ReceiveData(buf, sizeof buf);
        got.append(buf, int(n));
    };
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    QTRY_VERIFY(data.SocketConnected);
    QCOMPARE(ready, 1);
    client.write("hi");
    client.flush();
    QTRY_COMPARE(got, QByteArray("hi"));
    // SendUrgent returns the number of bytes sent, which is 1 here.
    QCOMPARE(data.SendUrgent("!", 1), qint64(1));
    data.Disconnect();
    listener.Disconnect();
}

void TestFtpSocket::timeOutCallsOnceThenNothing()
{
    TMSocket s;
    int timeouts = 0;
    s.OnTimeOut = [&](TMSocket *) { ++timeouts; };
    // One call must come within 3000 ms, and none more in the next 1500 ms, so the time-out fires
    // only once.
    s.StartTimeOut(1);
    QTRY_COMPARE_WITH_TIMEOUT(timeouts, 1, 3000);
    QTest::qWait(1500);
    QCOMPARE(timeouts, 1);
}

void TestFtpSocket::sendWouldBlockIsNoErrorUnlessAsked()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TMSocket s;
    s.CreateSocket();
    s.SetAddress(QStringLiteral("127.0.0.1"));
    s.SetPort(server.serverPort());
    s.Connect();
    QTRY_VERIFY(s.SocketConnected);
    QTRY_VERIFY(server.hasPendingConnections()); // accepted but never read: the buffers fill
    const QByteArray block(1 << 16, 'x');
    qint64 n = 1;
    // Blocks of 65536 bytes (1 << 16) are sent until SendData returns 0, and the cap of 10000
    // rounds bounds the loop even if the buffers never fill.
    for (int i = 0; i < 10000 && n > 0; ++i)
        n = s.SendData(block.constData(), block.size());
    // With WouldBlockIsError unset, a full buffer gives 0 and leaves LastError at 0, while setting
    // the flag makes the same 0 set kWouldBlock.
    QCOMPARE(n, qint64(0));
    QCOMPARE(s.LastError, quint16(0));
    s.WouldBlockIsError = true;
    QCOMPARE(s.SendData(block.constData(), block.size()), qint64(0));
    QCOMPARE(int(s.LastError), sockerr::kWouldBlock);
    s.Disconnect();
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp, and
// QTEST_GUILESS_MAIN runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestFtpSocket)
#include "tst_ftp_socket.moc"
