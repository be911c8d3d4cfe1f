// The page fetch against a real HTTP server on loopback: the request bytes, redirects, errors, cookies,
// the idle time-out, stopping, and the progress it reports.
#include "page_fetch.h"
#include "test_peers.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Outcome {
    bool ok = false;
    QByteArray body;
    QString error;
};

// Connects both spies before calling get, so a failure that get emits before returning, such as a
// refused scheme, is still caught. It then waits up to waitMs for either signal. If both signals
// fired, the finished body wins. The result is taken from the first argument of the first
// emission.
Outcome fetch(PageFetch &f, const QString &url, int waitMs = 20000)
{
    QSignalSpy done(&f, &PageFetch::finished);
    QSignalSpy failed(&f, &PageFetch::failed);
    f.get(url);
    Outcome o;
    // qWaitFor spins the event loop, and that loop is what drives the fetch's socket. Without it,
    // neither signal could fire during the wait. A time-out leaves ok false, with the marker text
    // as the error.
    if (!QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, waitMs)) {
        o.error = QStringLiteral("(no answer)");
        return o;
    }
    if (!done.isEmpty()) {
        o.ok = true;
        o.body = done.first().first().toByteArray();
    } else {
        o.error = failed.first().first().toString();
    }
    return o;
}

} // namespace

// Every test talks to m_http, a peer HTTP server started once for the whole case that serves the
// fixtures folder. m_up records whether it came up.
class TstPageFetch : public QObject
{
    Q_OBJECT
    peers::HttpPeer m_http;
    bool m_up = false;

    // A missing or unreadable fixture gives an empty array, so a byte comparison against it fails
    // instead of passing by accident.
    QByteArray fixture(const QString &name) const
    {
        QFile f(QStringLiteral(SCRAPER_FIXTURES "/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QString why;
        // A server that fails to start only warns here. init then skips each test function, so the
        // run reports skips rather than failures.
        m_up = m_http.start(QStringLiteral(SCRAPER_FIXTURES), &why);
        if (!m_up)
            qWarning() << why;
    }

    void init()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
    }

    void requestIsSentExactly()
    {
        PageFetch f;
        // Counting the recorded requests first lets the check demand exactly one new request,
        // whatever earlier tests sent.
        const qsizetype before = m_http.requests().size();
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/thor.html")));
        QVERIFY2(o.ok, qPrintable(o.error));
        QCOMPARE(o.body, fixture(QStringLiteral("thor.html"))); // byte for byte, no conversion
        const QStringList requests = m_http.requests();
        QCOMPARE(requests.size(), before + 1);
        // The whole request is compared as text, with the server's port filled in through arg. Any
        // extra, missing or reordered header fails the test.
        QCOMPARE(requests.last(),
                 QStringLiteral("GET /thor.html HTTP/1.0\n"
                                "Host: 127.0.0.1:%1\n"
                                "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.6) "
                                "Gecko/20070725 Firefox/2.0.0.6\n"
                                "Accept: text/html, */*\n"
                                "Content-Type: text/html\n"
                                "Connection: keep-alive\n\n")
                     .arg(m_http.port()));
    }

    // Fifteen redirects still reach the page and sixteen do not, so the limit lies between them.
    void redirects_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("reachesTarget");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("fifteen") << 15 << true;
        QTest::newRow("sixteen: an error, not the last redirect's body") << 16 << false;
    }

    void redirects()
    {
        QFETCH(int, count);
        QFETCH(bool, reachesTarget);
        PageFetch f;
        const qsizetype before = m_http.requests().size();
        // Each hop is one request, so a chain of N followed redirects adds N + 1 requests: for 15
        // that is 16. In the failing row, 16 requests are made: all 16 redirect answers arrive,
        // but the target itself is never asked for.
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/redirect/%1/thor.html").arg(count)));
        if (reachesTarget) {
            QVERIFY2(o.ok, qPrintable(o.error));
            QCOMPARE(o.body, fixture(QStringLiteral("thor.html")));
            QCOMPARE(m_http.requests().size(), before + count + 1);
        } else {
            QVERIFY(!o.ok);
            QCOMPARE(o.error, QStringLiteral("Too many redirects"));
            QCOMPARE(m_http.requests().size(), before + 16);
        }
    }

    void errorStatusEndsWithStatusLine()
    {
        PageFetch f;
        // One object serves three fetches in a row. The error text is the status line itself,
        // without the body.
        Outcome o = fetch(f, m_http.url(QStringLiteral("/missing.html")));
        QVERIFY(!o.ok);
        QCOMPARE(o.error, QStringLiteral("HTTP/1.0 404 Not Found"));
        o = fetch(f, m_http.url(QStringLiteral("/status/500")));
        QCOMPARE(o.error, QStringLiteral("HTTP/1.0 500 Internal Server Error"));
        // A 304 is no redirect to follow.
        o = fetch(f, m_http.url(QStringLiteral("/status/304")));
        QCOMPARE(o.error, QStringLiteral("HTTP/1.0 304 Not Modified"));
    }

    void redirectOnlyToWebAddresses()
    {
        PageFetch f;
        // The encoded path carries the ftp address the server redirects to. The error must name
        // that address, so the redirect is refused rather than followed.
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/location/ftp%3A%2F%2F127.0.0.1%2Fx")));
        QVERIFY(!o.ok);
        QVERIFY2(o.error.contains(QLatin1String("ftp://127.0.0.1/x")), qPrintable(o.error));
        // A file address given directly also fails. Only the failure is checked here, not its
        // text.
        const Outcome direct = fetch(f, QStringLiteral("file:///etc/passwd"));
        QVERIFY(!direct.ok);
    }

    // A link on any page may carry any scheme; none but http and https is fetched, nor sent credentials.
    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("mailto with a host-like part") << QStringLiteral("mailto:u@127.0.0.1/x.html");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
    }

    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        PageFetch f;
        // The first fetch gives the object a previous host. A link like the mailto row, which
        // looks relative, could otherwise be resolved against that host and sent there. The
        // unchanged request count proves nothing reached the server.
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/hd/index.html"))).ok); // a previous host to fall back on
        const qsizetype before = m_http.requests().size();
        const Outcome o = fetch(f, url);
        QVERIFY(!o.ok);
        QVERIFY2(o.error.contains(url), qPrintable(o.error));
        QCOMPARE(m_http.requests().size(), before);
        QVERIFY(!f.isRunning());
    }

    // Hostile servers: each ends the fetch with an error, and the object can fetch again afterwards.
    void misbehavingServersEndTheFetch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("endless body") << QStringLiteral("/endless") << QStringLiteral("Page too large");
        QTest::newRow("declared length above the cap") << QStringLiteral("/declared/3000000")
                                                        << QStringLiteral("Page too large");
        QTest::newRow("a byte every 100 ms") << QStringLiteral("/drip/100") << QStringLiteral("Operation too slow");
    }

    void misbehavingServersEndTheFetch()
    {
        QFETCH(QString, path);
        QFETCH(QString, errorStart);
        PageFetch f;
        // The cap is 2 * 1024 * 1024 = 2,097,152 bytes. The declared row announces 3,000,000
        // bytes, so it must fail before its body is read.
        f.setMaxPageBytes(2 * 1024 * 1024);
        f.setLowSpeedLimit(1024, 2); // the idle time-out never trips: a byte comes every 100 ms
        qint64 largestProgress = 0;
        // The largest value the work signal reports stands for the most the object held at once.
        connect(&f, &PageFetch::work, this, [&](qint64 n) { largestProgress = qMax(largestProgress, n); });
        QElapsedTimer clock;
        clock.start();
        const Outcome o = fetch(f, m_http.url(path));
        QVERIFY(!o.ok);
        QVERIFY2(o.error.startsWith(errorStart), qPrintable(o.error));
        QVERIFY(largestProgress <= f.maxPageBytes()); // never held more than the cap
        // All three rows must end well inside the 20 s wait of fetch, so none of them ends only by
        // the helper giving up.
        QVERIFY(clock.elapsed() < 15000);
        // Each row ends with a normal fetch on the same object. This shows that the error left it
        // able to fetch again.
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/thor.html"))).ok);
    }

    void binaryBodyComesBackWhole()
    {
        PageFetch f;
        // A body of 70000 bytes that starts with a NUL byte checks that reading neither stops at a
        // zero byte nor converts the data as text.
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/binary/70000")));
        QVERIFY2(o.ok, qPrintable(o.error));
        QCOMPARE(o.body.size(), 70000);
        QCOMPARE(quint8(o.body.at(1)), quint8(7));
        QCOMPARE(o.body.at(0), '\0');
    }

    void cookiesComeBack()
    {
        PageFetch f;
        // The cookie set by the first answer must be sent with the next request to the same
        // server. The check includes the surrounding line ends, so it matches a whole header line.
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/setcookie/session/abc123"))).ok);
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/thor.html"))).ok);
        QVERIFY2(m_http.requests().last().contains(QLatin1String("\nCookie: session=abc123\n")),
                 qPrintable(m_http.requests().last()));
        // Another fetch object (another program run) has none.
        PageFetch other;
        QVERIFY(fetch(other, m_http.url(QStringLiteral("/thor.html"))).ok);
        QVERIFY(!m_http.requests().last().contains(QLatin1String("Cookie:")));
    }

    void relativeAddressGoesToThePreviousHost()
    {
        PageFetch f;
        // The base becomes /hd/index.html, so "../thor.html" resolves one folder up to /thor.html.
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/hd/index.html"))).ok);
        const Outcome o = fetch(f, QStringLiteral("../thor.html"));
        QVERIFY2(o.ok, qPrintable(o.error));
        QVERIFY(m_http.requests().last().startsWith(QLatin1String("GET /thor.html HTTP/1.0")));
    }

    void silentServerTimesOut()
    {
        PageFetch f;
        // The /silent path never answers. The fetch therefore has to end through this idle limit,
        // long before the helper's 20 s wait.
        f.setIdleTimeout(700);
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/silent")));
        QVERIFY(!o.ok);
        QVERIFY2(o.error.startsWith(QLatin1String("Read timed out")), qPrintable(o.error));
        QVERIFY(!f.isRunning());
        // The object is usable again afterwards.
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/thor.html"))).ok);
    }

    void stopEndsTheFetch()
    {
        PageFetch f;
        QSignalSpy failed(&f, &PageFetch::failed);
        f.get(m_http.url(QStringLiteral("/silent")));
        // The fetch is given time to connect, so stop hits a request that is already waiting on
        // the server.
        QTest::qWait(200);
        f.stop();
        // The count is checked right after stop with no wait. This requires stop to emit failed
        // before it returns, and to emit it once.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), PageFetch::stoppedText());
    }

    void unreachableHostFails()
    {
        PageFetch f;
        // freePort supplies a port on loopback. Only a non-empty error is required, because the
        // text depends on the system's connection error.
        const Outcome o = fetch(f, QStringLiteral("http://127.0.0.1:%1/x").arg(peers::freePort()));
        QVERIFY(!o.ok);
        QVERIFY(!o.error.isEmpty());
    }

    void reportsStatusAndProgress()
    {
        PageFetch f;
        QStringList statuses;
        QList<qint64> work;
        int workEnds = 0;
        connect(&f, &PageFetch::status, this, [&](const QString &t) { statuses << t; });
        connect(&f, &PageFetch::work, this, [&](qint64 n) { work << n; });
        connect(&f, &PageFetch::workEnd, this, [&] { ++workEnds; });
        const Outcome o = fetch(f, m_http.url(QStringLiteral("/hotbird.html")));
        QVERIFY(o.ok);
        // The first three status texts must come in this order: resolve, connect, connected.
        // value() gives an empty string when fewer arrived, so a short list fails the compare
        // instead of crashing.
        QCOMPARE(statuses.value(0), QStringLiteral("Resolving hostname 127.0.0.1."));
        QCOMPARE(statuses.value(1), QStringLiteral("Connecting to 127.0.0.1."));
        QCOMPARE(statuses.value(2), QStringLiteral("Connected."));
        QVERIFY(!work.isEmpty());
        // Progress is reported in batches, not per read. It must rise without decreasing, end at
        // the full body size, and be followed by exactly one workEnd.
        QVERIFY(work.size() <= 3); // a quick page: not one update per piece read
        QCOMPARE(work.last(), qint64(o.body.size()));
        QVERIFY(std::is_sorted(work.begin(), work.end()));
        QCOMPARE(workEnds, 1);
    }

    // A scripted server: "100 Continue" first, then the page.
    void continueIsSkipped()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The scripted server answers once the data from a single read holds the blank line that
        // ends the headers. It then sends an interim 100 Continue block and a 200 answer with a
        // five-byte body, and closes.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                s->write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
                s->disconnectFromHost();
            });
        });
        PageFetch f;
        // The body must be the 200 answer's "hello". This means the interim block's status and
        // blank line were passed over, not taken as the answer.
        const Outcome o = fetch(f, QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        QVERIFY2(o.ok, qPrintable(o.error));
        QCOMPARE(o.body, QByteArray("hello"));
    }
};

// Builds a main with a non-GUI application, which supplies the event loop that the sockets and
// spies need.
QTEST_GUILESS_MAIN(TstPageFetch)
#include "tst_page_fetch.moc"
