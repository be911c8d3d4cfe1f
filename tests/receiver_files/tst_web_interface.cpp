// The receiver's web interface against a scripted loopback server that imitates it: its XML replies, a
// 401 challenge, a 403, a 500, a reply that never comes, and the requests it received.
#include "web_interface.h"

#include "scripted_webif.h"

#include <QtTest>

namespace {

// Runs an asynchronous call and spins the event loop in 10 ms steps for up to 15 s until the
// callback fills the result. If nothing arrives, it returns BadReply with "no result", so the test
// fails with a message instead of hanging.
WebResult waitFor(const std::function<void(ReceiverWebInterface::Done)> &call)
{
    std::optional<WebResult> result;
    call([&](const WebResult &r) { result = r; });
    QDeadlineTimer deadline(15000);
    while (!result && !deadline.hasExpired())
        QTest::qWait(10);
    return result.value_or(WebResult{WebResult::BadReply, -1, QStringLiteral("no result"), {}});
}

} // namespace

class TestWebInterface : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void loginAfterChallengeKeepsCookie();
    void notReachable();
    void about();
    void selfSignedCertificateAcceptedOnce();
};

void TestWebInterface::replies_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: never answers
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message"); // must appear in the result's message
    QTest::newRow("reloaded") << ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "reloaded"))
                              << int(WebResult::Ok) << "reloaded";
    QTest::newRow("e2state False") << ScriptedWebif::reply(200, ScriptedWebif::simpleResult("False", "busy now"))
                                   << int(WebResult::StateFalse) << "busy now";
    // A state of "true " with a trailing space is expected to count as no e2state at all, not as
    // True.
    QTest::newRow("e2state read exactly") << ScriptedWebif::reply(200, ScriptedWebif::simpleResult("true ", "x"))
                                          << int(WebResult::BadReply) << "no e2state";
    QTest::newRow("403 IP address rejected") << ScriptedWebif::reply(403, "IP address rejected")
                                             << int(WebResult::Forbidden) << "refuses this computer's address";
    QTest::newRow("500") << ScriptedWebif::reply(500, "Internal error") << int(WebResult::ServerError) << "HTTP 500";
    QTest::newRow("404") << ScriptedWebif::reply(404, "") << int(WebResult::HttpError) << "HTTP 404";
    QTest::newRow("not XML") << ScriptedWebif::reply(200, "<html><body>") << int(WebResult::BadReply) << "not its XML";
    // A 2 MiB body is expected to be rejected as not the receiver's XML.
    QTest::newRow("too large") << ScriptedWebif::reply(200, QByteArray(2 * 1024 * 1024, 'x'))
                               << int(WebResult::BadReply) << "not its XML";
    // An empty answer makes the server stay silent. With the 700 ms timeout below, this is
    // reported as NotReachable.
    QTest::newRow("never answers") << QByteArray() << int(WebResult::NotReachable) << "not reachable";
    // Every request gets a 401, including the retry that carries the login, which yields
    // WrongLogin after exactly two requests.
    QTest::newRow("401 after the login") << ScriptedWebif::reply(401, "", "WWW-Authenticate: Basic realm=\"webif\"\r\n")
                                         << int(WebResult::WrongLogin) << "refused the login";
}

void TestWebInterface::replies()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, kind);
    QFETCH(QString, message);
    ScriptedWebif server;
    // Every request of the row gets the same answer.
    server.script = [&](const QByteArray &) { return answer; };
    QVERIFY(server.listen());
    ReceiverWebInterface web;
    web.host = "127.0.0.1";
    web.port = server.port();
    web.user = "root";
    web.password = "pw";
    // The short timeout keeps the never-answers row quick.
    web.timeoutMs = 700;
    const WebResult r = waitFor([&](auto done) { web.reloadServices(done); });
    QVERIFY2(r.kind == kind, qPrintable(QString::number(r.kind) + " " + r.message));
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
    // value(0) gives an empty array when no request came, so the check fails instead of indexing
    // out of range.
    QVERIFY(server.requests.value(0).startsWith("GET /web/servicelistreload?mode=3 HTTP/1.1\r\n"));
    // A 401 is answered once with the login, never more.
    QCOMPARE(server.requests.size(), kind == WebResult::WrongLogin ? 2 : 1);
}

// Anonymous first; the challenge gets HTTP Basic once; the session cookie then serves the next request.
void TestWebInterface::loginAfterChallengeKeepsCookie()
{
    ScriptedWebif server;
    // The exact Basic header expected for root:s3cret.
    const QByteArray basic = "Authorization: Basic " + QByteArray("root:s3cret").toBase64();
    // A request is checked for the cookie first, then for the Basic login. Anything else gets a
    // 401, so an anonymous first request is always challenged.
    server.script = [&](const QByteArray &head) {
        if (head.contains("Cookie: TWISTED_SESSION=abc"))
            return ScriptedWebif::reply(200, "<e2powerstate><e2instandby>false</e2instandby></e2powerstate>");
        if (head.contains(basic))
            return ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "done"),
                                        "Set-Cookie: TWISTED_SESSION=abc; Path=/\r\n");
        return ScriptedWebif::reply(401, "", "WWW-Authenticate: Basic realm=\"webif\"\r\n");
    };
    QVERIFY(server.listen());
    ReceiverWebInterface web;
    web.host = "127.0.0.1";
    web.port = server.port();
    web.user = "root";
    web.password = "s3cret";
    QCOMPARE(waitFor([&](auto done) { web.reloadServices(done); }).kind, WebResult::Ok);
    const WebResult restart = waitFor([&](auto done) { web.restartGui(done); });
    QCOMPARE(restart.kind, WebResult::Ok);
    // Three requests in total: anonymous, with Basic, then the restart carrying only the cookie.
    QCOMPARE(server.requests.size(), 3);
    QVERIFY(!server.requests[0].contains("Authorization"));
    QVERIFY(server.requests[1].contains(basic));
    QVERIFY(server.requests[2].startsWith("GET /web/powerstate?newstate=3 "));
    QVERIFY(server.requests[2].contains("TWISTED_SESSION=abc"));
}

void TestWebInterface::notReachable()
{
    // Binding port 0 picks a free port. Closing the server right away leaves a port where
    // connections are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ReceiverWebInterface web;
    web.host = "127.0.0.1";
    web.port = port;
    const WebResult r = waitFor([&](auto done) { web.restartGui(done); });
    QCOMPARE(r.kind, WebResult::NotReachable);
    // The message is prefixed with the operation's name.
    QVERIFY2(r.message.startsWith("Restart: The receiver's web interface is not reachable"), qPrintable(r.message));
}

void TestWebInterface::about()
{
    ScriptedWebif server;
    server.script = [](const QByteArray &) {
        return ScriptedWebif::reply(200, "<e2abouts><e2about><e2enigmaversion>2024-01-01</e2enigmaversion>"
                                         "<e2imageversion>7.4</e2imageversion><e2distroversion>openatv</e2distroversion>"
                                         "<e2webifversion>OWIF 2.2.0</e2webifversion><e2tunerinfos><e2nim><name>A"
                                         "</name></e2nim></e2tunerinfos></e2about></e2abouts>");
    };
    QVERIFY(server.listen());
    ReceiverWebInterface web;
    web.host = "127.0.0.1";
    web.port = server.port();
    const WebResult r = waitFor([&](auto done) { web.about(done); });
    QCOMPARE(r.kind, WebResult::Ok);
    // Fields are keyed by the XML tag names of the about reply.
    QCOMPARE(r.fields.value("e2distroversion"), "openatv");
    QCOMPARE(r.fields.value("e2imageversion"), "7.4");
    QCOMPARE(r.fields.value("e2webifversion"), "OWIF 2.2.0");
    QVERIFY(server.requests.value(0).startsWith("GET /web/about HTTP/1.1"));
}

// https with the receiver's own certificate: refused unless accepted; once accepted, taken without asking.
void TestWebInterface::selfSignedCertificateAcceptedOnce()
{
    // Skipped where Qt has no TLS backend, since the server below needs one.
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    ScriptedWebif server;
    server.script = [](const QByteArray &) {
        return ScriptedWebif::reply(200, ScriptedWebif::simpleResult("True", "reloaded"));
    };
    QVERIFY(server.listenTls(SARVENTO_FIXTURES "/webif-selfsigned.crt", SARVENTO_FIXTURES "/webif-selfsigned.key"));
    ReceiverWebInterface web;
    web.host = "127.0.0.1";
    web.port = server.port();
    web.https = true;
    QStringList asked, stored;
    // The first handshake is refused by the callback.
    bool accept = false;
    web.acceptCertificate = [&](const QString &host, const QString &fingerprint) {
        asked << host + ' ' + fingerprint;
        return accept;
    };
    web.certificateAccepted = [&](const QString &host, const QString &fingerprint) { stored << host + ' ' + fingerprint; };

    WebResult r = waitFor([&](auto done) { web.reloadServices(done); });
    QCOMPARE(r.kind, WebResult::Certificate);
    QVERIFY2(r.message.contains("certificate that was not accepted"), qPrintable(r.message));
    QCOMPARE(asked.size(), 1);
    // The request never reached the server, because the refusal ends the connection before any
    // HTTP is sent.
    QVERIFY(server.requests.isEmpty());

    accept = true;
    // The second call asks again, now accepts, and reports the certificate as accepted.
    QCOMPARE(waitFor([&](auto done) { web.reloadServices(done); }).kind, WebResult::Ok);
    // Only the second, accepted asking was stored.
    QCOMPARE(stored, asked.mid(1));
    QCOMPARE(web.trustedFingerprint.size(), 64);

    // A new session with the stored fingerprint asks nothing.
    ReceiverWebInterface again;
    again.host = "127.0.0.1";
    again.port = server.port();
    again.https = true;
    // The new object gets only the stored fingerprint. Its callback would record "again" and
    // refuse, so asked staying at 2 shows it was never called.
    again.trustedFingerprint = web.trustedFingerprint;
    again.acceptCertificate = [&](const QString &, const QString &) {
        asked << "again";
        return false;
    };
    QCOMPARE(waitFor([&](auto done) { again.reloadServices(done); }).kind, WebResult::Ok);
    QCOMPARE(asked.size(), 2);
}

QTEST_GUILESS_MAIN(TestWebInterface)
#include "tst_web_interface.moc"
