#pragma once
// Fetches one listing-site page at a time with libcurl, driven by the Qt event loop (socket notifiers and
// a timer stand in for curl's socket and timer callbacks), so the caller's thread never blocks.
// The request is HTTP/1.0 with the listing site's fixed headers; redirects are followed up to 15 in a row
// (the 16th redirect's own body is the page); cookies are kept while the object lives; a reply status
// other than 2xx ends the fetch with the status line as the error text; only http and https are used.
// A server that sends no byte for the idle time-out (60 s) ends the fetch with an error.
#include <QByteArray>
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

    explicit PageFetch(QObject *parent = nullptr);
    ~PageFetch() override;

    // Starts fetching; the answer comes as finished() or failed(). Ignored while a fetch is running.
    void get(const QString &url);
    // Ends the running fetch; failed() reports stoppedText().
    void stop();
    bool isRunning() const { return m_running; }

    void setIdleTimeout(int milliseconds) { m_idle.setInterval(milliseconds); }
    int idleTimeout() const { return m_idle.interval(); }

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

    void *m_multi = nullptr;
    void *m_easy = nullptr;
    void *m_headers = nullptr;
    QHash<int, Watch *> m_watches;
    QTimer m_curlTimer;
    QTimer m_idle;
    bool m_running = false;
    bool m_inTransfer = false;
    bool m_quiet = false; // while tearing down: no signals
    int m_redirects = 0;
    QUrl m_lastUrl;
    QByteArray m_body;
    QString m_statusLine;
    char m_errorText[256] = {};
};
