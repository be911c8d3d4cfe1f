// TTelnetClient against a scripted loopback server: the exact bytes the client puts on the wire.
#include "scripted_server.h"
#include "telnet_client.h"
#include "test_peers.h"

#include <QtTest>

using namespace telnet;

// Each test builds its own Session, a loopback server with a client already pointed at it, and
// checks the bytes that reach the server and the signals the client emits.
class TstTelnetWire : public QObject
{
    Q_OBJECT

    struct Session {
        ScriptedServer server;
        TTelnetClient client;
        // One entry per dataAvailable signal, kept in order, so tests can check both the content
        // and how it was split into pieces.
        QList<QByteArray> chunks;
        // Signal names in the order they came, used to check that the connect signals come before
        // any data.
        QStringList events;
        QStringList errors;
        Session()
        {
            QObject::connect(&client, &TTelnetClient::connectionEstablished, [this] { events << "established"; });
            QObject::connect(&client, &TTelnetClient::connectFinished, [this] { events << "finished"; });
            QObject::connect(&client, &TTelnetClient::dataAvailable, [this](TTelnetClient *sender, const QByteArray &t) {
                // Every read must name this client as its sender.
                QCOMPARE(sender, &client);
                events << "data";
                chunks << t;
            });
            QObject::connect(&client, &TTelnetClient::errorOccurred, [this](const QString &t) { errors << t; });
            client.setHost(QStringLiteral("127.0.0.1"));
            // The server is already listening when it is built, so its port is known before the
            // client connects.
            client.setPort(server.port());
        }
        bool open()
        {
            // The connection count must grow, so reopening after a close is not mistaken for the
            // earlier connection.
            const int before = server.connections();
            client.connectToServer();
            return QTest::qWaitFor([&] { return client.isConnected() && server.connections() > before; }, 5000);
        }
        // Everything the client wrote up to now: a marker byte typed last shows that all before it arrived.
        QByteArray written()
        {
            // TCP keeps the order of bytes, so once the marker is the last byte received,
            // everything written before it has arrived.
            client.sendChar(QLatin1Char('~'));
            if (!QTest::qWaitFor([&] { return server.received().endsWith('~'); }, 5000))
                return "(marker never arrived) " + server.received();
            // take empties the server's buffer so the next call starts fresh; chop drops the
            // marker.
            QByteArray all = server.take();
            all.chop(1);
            return all;
        }
        // Sends bytes and waits until the client has read them all.
        void serverSends(const QByteArray &bytes)
        {
            const qsizetype before = chunks.size();
            server.send(bytes);
            // Waits for at least one new chunk; a large send may still arrive over several reads.
            QVERIFY(QTest::qWaitFor([&] { return chunks.size() > before; }, 5000));
        }
    };

private slots:
    void negotiation_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // ECHO and END-OF-RECORD are accepted when offered, while SUPPRESS-GO-AHEAD and
        // TERMINAL-TYPE are refused.
        QTest::newRow("WILL ECHO") << tn({IAC, WILL, 1}) << tn({IAC, DO, 1});
        QTest::newRow("WILL END-OF-RECORD") << tn({IAC, WILL, 25}) << tn({IAC, DO, 25});
        QTest::newRow("WILL SUPPRESS-GO-AHEAD") << tn({IAC, WILL, 3}) << tn({IAC, DONT, 3});
        QTest::newRow("WILL TERMINAL-TYPE") << tn({IAC, WILL, 24}) << tn({IAC, DONT, 24});
        // Of the DO requests, ECHO and TERMINAL-TYPE are agreed to, while NAWS and END-OF-RECORD
        // are refused.
        QTest::newRow("DO ECHO") << tn({IAC, DO, 1}) << tn({IAC, WILL, 1});
        QTest::newRow("DO TERMINAL-TYPE") << tn({IAC, DO, 24}) << tn({IAC, WILL, 24});
        QTest::newRow("DO NAWS") << tn({IAC, DO, 31}) << tn({IAC, WONT, 31});
        QTest::newRow("DO END-OF-RECORD") << tn({IAC, DO, 25}) << tn({IAC, WONT, 25});
        QTest::newRow("WONT ECHO") << tn({IAC, WONT, 1}) << tn({IAC, DONT, 1});
        // WONT and DONT are always acknowledged in the negative, even for an option number the
        // client does not know.
        QTest::newRow("WONT 200") << tn({IAC, WONT, 200}) << tn({IAC, DONT, 200});
        QTest::newRow("DONT ECHO") << tn({IAC, DONT, 1}) << tn({IAC, WONT, 1});
        QTest::newRow("DONT TERMINAL-TYPE") << tn({IAC, DONT, 24}) << tn({IAC, WONT, 24});
        QTest::newRow("TTYPE SEND") << tn({IAC, SB, 24, 1, IAC, SE}) << tn({IAC, SB, 24, 0, 'd', 'u', 'm', 'b', IAC, SE});
        // Requests are not merged: each copy gets its own answer, in order.
        QTest::newRow("repeated request") << tn({IAC, DO, 1, IAC, DO, 1, IAC, WILL, 1, IAC, WILL, 1})
                                          << tn({IAC, WILL, 1, IAC, WILL, 1, IAC, DO, 1, IAC, DO, 1});
        QTest::newRow("NOP and GA need no answer") << tn({IAC, 241, IAC, 249}) << QByteArray();
    }
    void negotiation()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        Session s;
        QVERIFY(s.open());
        s.serverSends(request);
        // A read made only of commands still emits dataAvailable, with an empty chunk.
        QCOMPARE(s.chunks.last(), QByteArray()); // a read of commands only is an empty chunk
        QCOMPARE(s.written(), answer);
        // And asked again on a later read, it is answered again.
        s.serverSends(request);
        QCOMPARE(s.written(), answer);
    }

    void textAroundCommands()
    {
        Session s;
        QVERIFY(s.open());
        s.serverSends(tn({'a', IAC, IAC, 'b', IAC, 246, 'c'}));
        // IAC IAC becomes one 255 byte in the text, and the other command is dropped.
        QCOMPARE(s.chunks.last(), tn({'a', 255, 'b', 'c'}));
    }

    void lineEndFollowsTheServersFirstCommand()
    {
        Session s;
        QVERIFY(s.open());
        typeTelnetLine(s.client, QStringLiteral("ls"));
        typeTelnetLine(s.client, QString());
        // Before the server sends any command, each line ends with CR LF, and an empty line is
        // just that line end.
        QCOMPARE(s.written(), QByteArray("ls\r\n\r\n"));
        // Plain text from the server does not change the line end.
        s.serverSends("plain text, no command yet");
        typeTelnetLine(s.client, QStringLiteral("id"));
        QCOMPARE(s.written(), QByteArray("id\r\n"));

        s.serverSends(tn({IAC, 241})); // any command counts, even one that needs no answer
        QVERIFY(s.client.serverSentCommand());
        typeTelnetLine(s.client, QStringLiteral("ls"));
        typeTelnetLine(s.client, QString());
        // After a command from the server, lines end with a bare CR.
        QCOMPARE(s.written(), QByteArray("ls\r\r"));

        // A new connection starts over with CR LF.
        s.client.disconnectFromServer();
        // Disconnecting clears the flag, so the next connection starts over.
        QVERIFY(!s.client.serverSentCommand());
        QVERIFY(s.open());
        typeTelnetLine(s.client, QStringLiteral("ls"));
        QCOMPARE(s.written(), QByteArray("ls\r\n"));
    }

    void byte255IsDoubled()
    {
        Session s;
        QVERIFY(s.open());
        s.client.sendChar(QChar(0xFF));
        s.client.sendChar(QChar(0x263A)); // not Latin-1
        // 0xFF goes out doubled, and a character outside Latin-1 is sent as '?'.
        QCOMPARE(s.written(), tn({IAC, IAC, '?'}));
    }

    void connectNotificationsComeBeforeAnyText()
    {
        Session s;
        s.server.setGreeting(tn({IAC, DO, 24}) + "hello");
        // What the connected handler types goes out before the server's greeting is read.
        QObject::connect(&s.client, &TTelnetClient::connectionEstablished, [&] {
            // Runs inside connectionEstablished, before anything from the server has been read.
            typeTelnetLine(s.client, QStringLiteral("me"));
        });
        QVERIFY(s.open());
        QVERIFY(QTest::qWaitFor([&] { return !s.chunks.isEmpty(); }, 5000));
        // established and finished both come before the first data signal.
        QCOMPARE(s.events.mid(0, 3), (QStringList{"established", "finished", "data"}));
        QCOMPARE(s.chunks.first(), QByteArray("hello"));
        // The handler's line ends with CR LF because the greeting's command had not been read yet,
        // and it goes out before the answer to DO 24.
        QCOMPARE(s.written(), QByteArray("me\r\n") + tn({IAC, WILL, 24}));
    }

    void failedConnectCarriesTheSystemsText()
    {
        Session s;
        s.client.setPort(peers::freePort());
        s.client.connectToServer();
        // errorOccurred carries only the system's text; the host and port are added by the form.
        QTRY_COMPARE(s.errors, QStringList{QStringLiteral("Connection refused")});
        QVERIFY(!s.client.isConnected());
        // A failed connect emits neither established nor finished.
        QVERIFY(s.events.isEmpty());
    }

    void serverClosingIsNoError()
    {
        Session s;
        QVERIFY(s.open());
        s.server.closeConnection();
        // A close from the server ends the connection without an error signal.
        QTRY_VERIFY(!s.client.isConnected());
        QVERIFY(s.errors.isEmpty());
        // sendChar returns false once the connection is gone.
        QVERIFY(!s.client.sendChar(QLatin1Char('x')));
    }

    // A flood arrives in bounded pieces, all of it, in order, also when the server closes right after it;
    // an IAC IAC split between pieces is one byte.
    void floodComesInBoundedPieces()
    {
        Session s;
        QVERIFY(s.open());
        QByteArray flood;
        for (int i = 0; flood.size() < 3 * 1024 * 1024; ++i)
            flood += QByteArray::number(i) + (i % 1000 ? "\r\n" : "\xff\xff\r\n");
        QByteArray expected = flood;
        // Each escaped pair arrives as a single byte, which is why the expected text is shorter
        // than what is sent.
        expected.replace("\xff\xff", "\xff");
        bool endedAfterAll = false;
        QObject::connect(&s.client, &TTelnetClient::disconnected,
                         [&] { endedAfterAll = s.chunks.join().size() == expected.size(); });
        s.server.send(flood);
        // Closing right after sending checks that buffered data is still read before the end is
        // reported.
        s.server.closeConnection(); // at once: what was sent before still arrives, then the end
        // Allows 20 seconds, since the flood arrives as many reads.
        QTRY_COMPARE_WITH_TIMEOUT(s.chunks.join().size(), expected.size(), 20000);
        QCOMPARE(s.chunks.join(), expected);
        QTRY_VERIFY(!s.client.isConnected());
        QVERIFY(endedAfterAll);
        for (const QByteArray &c : s.chunks)
            QVERIFY(c.size() <= TTelnetClient::kMaxReadBytes);
        // Together with the size limit, this shows the flood was split into many pieces instead of
        // delivered at once.
        QVERIFY(s.chunks.size() >= expected.size() / TTelnetClient::kMaxReadBytes);
    }

    void nothingIsSentWhileNotConnected()
    {
        Session s;
        // Before connecting, sendChar sends nothing and returns false.
        QVERIFY(!s.client.sendChar(QLatin1Char('x')));
        s.client.disconnectFromServer(); // harmless without a connection
        QVERIFY(s.open());
        // Nothing stray was written by the earlier calls or on connect.
        QCOMPARE(s.written(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TstTelnetWire)
#include "tst_telnet_wire.moc"
