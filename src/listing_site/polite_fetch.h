#pragma once
// Fetching as a polite client of the listing site: at most one request per interval to the same host, and
// one more try, after a pause, of a page the site answers with a server error (5xx): the site sits behind
// a CDN that answers 520-525 in bursts. Wraps a PageFetch and offers the same calls and answers; the
// PageFetch's own progress signals stay where they are.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class PageFetch;

// When the next request to a host may start, given when the last one started. Times in milliseconds of
// one monotonic clock.
class HostPacing
{
public:
    void setInterval(qint64 ms) { m_interval = ms; }
    qint64 interval() const { return m_interval; }
    // How long to wait before a request to this host may start (0: at once).
    qint64 delayBefore(const QString &host, qint64 now) const;
    void started(const QString &host, qint64 now) { m_lastStart.insert(host.toLower(), now); }

private:
    qint64 m_interval = 0;
    QHash<QString, qint64> m_lastStart;
};

class PoliteFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;
    static constexpr int kDefaultRetryDelayMs = 10000;

    explicit PoliteFetch(PageFetch *fetch, QObject *parent = nullptr);

    void setInterval(int ms) { m_pacing.setInterval(std::max(0, ms)); }
    void setRetryDelay(int ms) { m_retryDelayMs = std::max(0, ms); }
    int interval() const { return int(m_pacing.interval()); }
    int retryDelay() const { return m_retryDelayMs; }

    // As PageFetch::get: the answer comes as finished() or failed(). Ignored while a fetch is running.
    void get(const QString &url);
    // Ends the running fetch or the wait before it; failed() reports PageFetch::stoppedText().
    void stop();
    bool isRunning() const { return m_running; }
    PageFetch *pageFetch() const { return m_fetch; }

    // Whether a fetch error is the site's server error (a 5xx status line).
    static bool isServerError(const QString &error);

signals:
    void finished(const QByteArray &body);
    void failed(const QString &error);

private:
    void startWhenAllowed(qint64 atLeastMs);
    void startNow();
    void onFailed(const QString &error);

    PageFetch *m_fetch;
    HostPacing m_pacing;
    QElapsedTimer m_clock;
    QTimer m_wait;
    int m_retryDelayMs = kDefaultRetryDelayMs;
    QString m_url;
    QString m_host;     // the host of the running request
    QString m_lastHost; // a link without a host goes to the previous request's host
    bool m_running = false;
    bool m_retried = false;
};
