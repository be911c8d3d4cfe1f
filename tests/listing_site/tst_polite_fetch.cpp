// Polite fetching: the pacing per host as a table, and against a loopback server the one retry of a
// server error, no retry of other errors, the wait between two requests to one host, a stop while waiting.
#include "page_fetch.h"
#include "polite_fetch.h"
#include "test_peers.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// The result of one fetch: either signal sets done; body is filled only by finished and error only
// by failed, so an empty error with done set means the page arrived.
struct Outcome {
    bool done = false;
    QByteArray body;
    QString error;
};

// Connects both signals to lambdas that capture the local Outcome by reference, starts the request
// and runs the event loop for up to 20 s until one of them fires. Both connections are dropped
// before returning: a later signal from the same PoliteFetch would otherwise write into an Outcome
// that no longer exists.
Outcome fetch(PoliteFetch &f, const QString &url)
{
    Outcome o;
    QMetaObject::Connection a = QObject::connect(&f, &PoliteFetch::finished, [&](const QByteArray &b) {
        o.done = true;
        o.body = b;
    });
    QMetaObject::Connection b = QObject::connect(&f, &PoliteFetch::failed, [&](const QString &e) {
        o.done = true;
        o.error = e;
    });
    f.get(url);
    // qWaitFor gives false on a timeout, but the result is not used here; callers check o.done
    // instead.
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&] { return o.done; }, 20000);
    QObject::disconnect(a);
    QObject::disconnect(b);
    return o;
}

} // namespace

class TstPoliteFetch : public QObject
{
    Q_OBJECT
    peers::HttpPeer m_http;
    // Set by initTestCase; when it is false, init skips every test that needs the loopback server.
    bool m_up = false;

    int requestsFor(const QString &path) const
    {
        // Counts the server's logged request lines that begin with "GET ", the escaped path and a
        // space. The trailing space keeps "/thor.html" from also counting a longer path that
        // starts the same way.
        return int(m_http.requests().filter(QRegularExpression(QStringLiteral("^GET ") + QRegularExpression::escape(path) + QStringLiteral(" "))).size());
    }

private slots:
    void initTestCase()
    {
        QString why;
        // The server serves the fixture directory; on failure, why receives the reason and is
        // printed as a warning.
        m_up = m_http.start(QStringLiteral(SCRAPER_FIXTURES), &why);
        if (!m_up)
            qWarning() << why;
    }

    void init()
    {
        // Tests whose names start with "rule" only call functions directly, so they run even
        // without the server.
        if (QByteArray(QTest::currentTestFunction()).startsWith("rule"))
            return;
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("python3 http server"));
    }

    // starts: "host@ms" requests already started; then a request to `host` at `now`.
    void rulePacing_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("delay");
        QTest::newRow("first request") << 1000 << QStringList{} << "a" << 0 << 0;
        // The delay is the last start plus the interval minus now: 100 + 1000 - 400 = 700.
        QTest::newRow("same host, too soon") << 1000 << QStringList{"a@100"} << "a" << 400 << 700;
        QTest::newRow("same host, interval over") << 1000 << QStringList{"a@100"} << "a" << 1100 << 0;
        QTest::newRow("another host") << 1000 << QStringList{"a@100"} << "b" << 150 << 0;
        QTest::newRow("host names ignore case") << 1000 << QStringList{"WWW.A@0"} << "www.a" << 10 << 990;
        // Only the latest start at the host counts: 500 + 1000 - 600 = 900, and the earlier a@0
        // and the other host's b@300 play no part.
        QTest::newRow("the last start counts") << 1000 << QStringList{"a@0", "b@300", "a@500"} << "a" << 600 << 900;
        // An interval of 0 turns pacing off, even for a request at the very moment of the last
        // start.
        QTest::newRow("no pacing") << 0 << QStringList{"a@100"} << "a" << 100 << 0;
    }

    void rulePacing()
    {
        QFETCH(int, interval);
        QFETCH(QStringList, starts);
        QFETCH(QString, host);
        QFETCH(int, now);
        QFETCH(int, delay);
        HostPacing p;
        p.setInterval(interval);
        for (const QString &s : starts)
            p.started(s.section(QLatin1Char('@'), 0, 0), s.section(QLatin1Char('@'), 1).toLongLong());
        QCOMPARE(p.delayBefore(host, now), qint64(delay));
    }

    void ruleServerError_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("serverError");
        // A three-digit 5xx status counts, with or without a reason and after any HTTP version or
        // "HTTP status". A 4xx status, a four-digit number, a connection failure and the stop text
        // do not count, so a stop is never retried.
        QTest::newRow("520 without reason") << "HTTP/1.1 520" << true;
        QTest::newRow("503") << "HTTP/1.0 503 Service Unavailable" << true;
        QTest::newRow("HTTP/2") << "HTTP/2 525 SSL handshake failed" << true;
        QTest::newRow("no status line") << "HTTP status 500" << true;
        QTest::newRow("404") << "HTTP/1.0 404 Not Found" << false;
        QTest::newRow("5000 is no status") << "HTTP/1.0 5000" << false;
        QTest::newRow("connection refused") << "Failed to connect to 127.0.0.1 port 9: Connection refused" << false;
        QTest::newRow("stopped") << PageFetch::stoppedText() << false;
    }

    void ruleServerError()
    {
        QFETCH(QString, error);
        QFETCH(bool, serverError);
        QCOMPARE(PoliteFetch::isServerError(error), serverError);
    }

    void retryOfServerError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error"); // empty: the page arrived
        // The flaky paths answer 520 a number of times before serving the page. With one retry,
        // two 520s end in the second error, and both requests reach the server.
        QTest::newRow("one 520, then the page") << "/flaky/1/thor.html" << 2 << "";
        QTest::newRow("520 twice: the error") << "/flaky/2/thor.html" << 2 << "HTTP/1.0 520";
        QTest::newRow("404 is not tried again") << "/nothing-here.html" << 1 << "HTTP/1.0 404 Not Found";
        QTest::newRow("a page at once") << "/thor.html" << 1 << "";
    }

    void retryOfServerError()
    {
        QFETCH(QString, path);
        QFETCH(int, requests);
        QFETCH(QString, error);
        PageFetch pageFetch;
        PoliteFetch f(&pageFetch);
        // With no pacing, only the 300 ms retry pause adds to the elapsed time measured below.
        f.setInterval(0);
        f.setRetryDelay(300);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = fetch(f, m_http.url(path));
        QVERIFY(o.done);
        QCOMPARE(o.error, error);
        QCOMPARE(o.body.contains("Thor 5 & 6"), error.isEmpty());
        QCOMPARE(requestsFor(path), requests);
        // Two requests mean a retry took place, so the total time must include at least the retry
        // pause.
        if (requests == 2)
            QVERIFY2(clock.elapsed() >= 300, "the retry waits its pause");
        QVERIFY(!f.isRunning());
    }

    // Requests to one host start at least the interval apart, measured from the previous request's start.
    void pacingBetweenRequests()
    {
        PageFetch pageFetch;
        PoliteFetch f(&pageFetch);
        f.setInterval(400);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> starts;
        // Each request's start is taken from the PageFetch status text that begins with "Resolving
        // hostname". All three pages are on the one loopback host, so each request is paced
        // against the one before it.
        connect(&pageFetch, &PageFetch::status, this, [&](const QString &s) {
            if (s.startsWith(QLatin1String("Resolving hostname")))
                starts << clock.elapsed();
        });
        for (const char *page : {"/thor.html", "/express.html", "/thor.html"})
            QVERIFY(fetch(f, m_http.url(QLatin1String(page))).error.isEmpty());
        QCOMPARE(starts.size(), 3);
        // 395 rather than 400 leaves a few ms of slack for timer rounding.
        QVERIFY2(starts[1] - starts[0] >= 395 && starts[2] - starts[1] >= 395,
                 qPrintable(QStringLiteral("request starts at %1, %2, %3 ms").arg(starts[0]).arg(starts[1]).arg(starts[2])));
    }

    void stopWhileWaiting()
    {
        PageFetch pageFetch;
        PoliteFetch f(&pageFetch);
        // The first fetch sets the host's last start, and the 60 s interval then holds the second
        // request in its wait.
        f.setInterval(60000);
        QVERIFY(fetch(f, m_http.url(QStringLiteral("/express.html"))).error.isEmpty());
        QString error;
        connect(&f, &PoliteFetch::failed, this, [&](const QString &e) { error = e; });
        // get returns while the request waits for its turn, so the fetch is still running when
        // stop is called.
        f.get(m_http.url(QStringLiteral("/intelsat.html")));
        QVERIFY(f.isRunning());
        f.stop();
        // The error is checked right after stop without running the event loop, so failed must
        // already have been emitted during stop.
        QCOMPARE(error, PageFetch::stoppedText());
        QVERIFY(!f.isRunning());
        // The 50 ms wait gives any request that still went out the time to reach the server's log.
        QTest::qWait(50);
        QCOMPARE(requestsFor(QStringLiteral("/intelsat.html")), 0);
    }
};

QTEST_GUILESS_MAIN(TstPoliteFetch)
#include "tst_polite_fetch.moc"
