#pragma once
// Fetches one listing-site page at a time with libcurl, driven by the Qt event loop (socket notifiers and
// a timer stand in for curl's socket and timer callbacks), so the caller's thread never blocks.
// The request is HTTP/1.0 with the listing site's fixed headers; redirects are followed up to 15 in a row
// (a 16th is the error "Too many redirects"); cookies are kept while the object lives; a reply status
// other than 2xx ends the fetch with the status line as the error text; only http and https addresses
// are fetched, whether asked for or redirected to.
// Pages come from anyone's server, so the fetch is bounded: a page above the size cap (16 MB), a server
// that sends no byte for the idle time-out (60 s), and a transfer slower than 1 KB/s for 60 s all end it
// with an error. Progress is reported at most about ten times a second; the last count is exact.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QSocketNotifier;

class PageFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIdleTimeoutMs = 60000;
    static constexpr int kMaxRedirects = 15;
    static constexpr qint64 kDefaultMaxPageBytes = 16 * 1024 * 1024;
    static constexpr int kDefaultLowSpeedBytes = 1024; // per second ...
    static constexpr int kDefaultLowSpeedSeconds = 60; // ... over this long

    explicit PageFetch(QObject *parent = nullptr);
    ~PageFetch() override;

    // Starts fetching; the answer comes as finished() or failed(). Ignored while a fetch is running.
    void get(const QString &url);
    // Ends the running fetch; failed() reports stoppedText().
    void stop();
    bool isRunning() const { return m_running; }

    void setIdleTimeout(int milliseconds) { m_idle.setInterval(milliseconds); }
    int idleTimeout() const { return m_idle.interval(); }
    // The largest page (and redirect body) accepted; takes effect with the next get().
    void setMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }
    qint64 maxPageBytes() const { return m_maxPageBytes; }
    // A transfer slower than bytesPerSecond for `seconds` in a row ends with an error.
    void setLowSpeedLimit(int bytesPerSecond, int seconds);

    static QString tooManyRedirectsText();
    static QString tooLargeText(qint64 maxBytes);

    static QString userAgent();
    static QString stoppedText();

signals:
    // The client's connection texts: "Resolving hostname %s.", "Connecting to %s.", "Connected.",
    // "Disconnecting.", "Disconnected.".
    void status(const QString &text);
    // Bytes of the current reply read so far.
    void work(qint64 bytes);
    // A reply has been read completely.
    void workEnd();
    void finished(const QByteArray &body);
    void failed(const QString &error);

private:
    struct Watch;
    friend struct PageFetchCallbacks; // curl's C callbacks

    void startRequest(const QUrl &url);
    void watchSocket(int socket, int what);
    void onSocketActivity(int socket, int flags);
    void onCurlTimer();
    void onIdleTimeout();
    void collectDone();
    void transferDone(int result);
    void endWithError(const QString &error);
    void abortTransfer();
    void reportStatus(const QString &text);
    void reportWork(bool final);
    void failLater(const QString &error);

    void *m_multi = nullptr;
    void *m_easy = nullptr;
    void *m_headers = nullptr;
    QHash<int, Watch *> m_watches;
    QTimer m_curlTimer;
    QTimer m_idle;
    bool m_running = false;
    bool m_inTransfer = false;
    bool m_quiet = false; // while tearing down: no signals
    bool m_tooLarge = false;
    qint64 m_maxPageBytes = kDefaultMaxPageBytes;
    qint64 m_reportedBytes = -1;
    QElapsedTimer m_sinceReport;
    int m_redirects = 0;
    QUrl m_lastUrl;
    QByteArray m_body;
    QString m_statusLine;
    char m_errorText[256] = {};
};
