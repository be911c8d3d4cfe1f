/*
 * Fetches one page at a time through a libcurl multi handle driven by Qt's event loop: curl names
 * the sockets to watch and the timer it needs, QSocketNotifier and m_curlTimer call back into
 * curl_multi_socket_action, and collectDone picks up the finished transfer. A single easy handle
 * serves every request; redirects are followed here up to kMaxRedirects, the body is capped at
 * m_maxPageBytes, and an idle timer is restarted by each header or body block. A request ends in
 * finished or failed, while status and work report its progress along the way.
 */
#include "page_fetch.h"

#include <QSocketNotifier>
#include <curl/curl.h>
#include <mutex>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
CURLM *multiOf(void *p) { return static_cast<CURLM *>(p); }
CURL *easyOf(void *p) { return static_cast<CURL *>(p); }

QString addressText(const sockaddr *address)
{
    // The zeroed buffer makes an address family other than IPv4 or IPv6 give an empty text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}
} // namespace

// A socket that curl asked us to watch: one notifier per direction.
struct PageFetch::Watch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

struct PageFetchCallbacks {
    static int socket(CURL *, curl_socket_t s, int what, void *self, void *)
    {
        static_cast<PageFetch *>(self)->watchSocket(int(s), what);
        return 0;
    }
    static int timer(CURLM *, long timeoutMs, void *self)
    {
        auto *f = static_cast<PageFetch *>(self);
        // A negative timeout means curl wants no timer; any other value, 0 included, restarts the
        // single-shot timer, which then calls onCurlTimer.
        if (timeoutMs < 0)
            f->m_curlTimer.stop();
        else
            f->m_curlTimer.start(int(timeoutMs));
        return 0;
    }
    static size_t header(char *data, size_t size, size_t count, void *self)
    {
        auto *f = static_cast<PageFetch *>(self);
        const size_t n = size * count;
        // Any header data counts as activity for the idle timeout.
        f->m_idle.start();
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        // Each reply (a skipped 100, a redirect, the page) starts with its status line.
        if (line.startsWith("HTTP/")) {
            f->m_statusLine = QString::fromLatin1(line);
            // Clearing here keeps only the body that follows the last status line of the transfer.
            f->m_body.clear();
        }
        return n;
    }
    static size_t body(char *data, size_t size, size_t count, void *self)
    {
        auto *f = static_cast<PageFetch *>(self);
        const size_t n = size * count;
        f->m_idle.start();
        // The incoming block is counted before it is kept, so a body of exactly m_maxPageBytes is
        // still accepted; the sum is taken in qint64.
        if (qint64(f->m_body.size()) + qint64(n) > f->m_maxPageBytes) {
            f->m_tooLarge = true;
            return 0; // curl ends the transfer with a write error
        }
        f->m_body.append(data, qsizetype(n));
        // Non-final work reports are throttled to one per 100 ms.
        f->reportWork(false);
        return n;
    }
    static curl_socket_t open(void *self, curlsocktype, curl_sockaddr *address)
    {
        static_cast<PageFetch *>(self)->reportStatus(QStringLiteral("Connecting to %1.").arg(addressText(&address->addr)));
        // Only the status report is added; the socket is opened with the family, type and protocol
        // curl gives.
        return ::socket(address->family, address->socktype, address->protocol);
    }
    static int close(void *self, curl_socket_t s)
    {
        auto *f = static_cast<PageFetch *>(self);
        f->reportStatus(QStringLiteral("Disconnecting."));
#ifdef Q_OS_WIN
        const int result = ::closesocket(s);
#else
        const int result = ::close(s);
#endif
        f->reportStatus(QStringLiteral("Disconnected."));
        return result;
    }
    static int connected(void *self, char *, char *, int, int)
    {
        static_cast<PageFetch *>(self)->reportStatus(QStringLiteral("Connected."));
        // Called when the connection is ready and before the request is sent; returning OK lets it
        // go on.
        return CURL_PREREQFUNC_OK;
    }
};

QString PageFetch::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.6) Gecko/20070725 Firefox/2.0.0.6");
}

QString PageFetch::stoppedText() { return QStringLiteral("Stopped."); }

PageFetch::PageFetch(QObject *parent) : QObject(parent)
{
    static std::once_flag once;
    // curl_global_init runs once per process, for the first PageFetch made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_curlTimer.setSingleShot(true);
    m_curlTimer.setTimerType(Qt::PreciseTimer); // curl's short waits of a millisecond or two add up per page
    connect(&m_curlTimer, &QTimer::timeout, this, &PageFetch::onCurlTimer);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kDefaultIdleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &PageFetch::onIdleTimeout);

    CURLM *multi = curl_multi_init();
    m_multi = multi;
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &PageFetchCallbacks::socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &PageFetchCallbacks::timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);

    // One handle for the object's life: it keeps the cookies and the open connection between fetches.
    CURL *easy = curl_easy_init();
    m_easy = easy;
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed here, to return the 16th redirect's body
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");     // cookies in memory only
    // An empty proxy string turns off any proxy, one named in the environment too.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024); // large blocks: fewer callbacks, fewer status updates
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent().toLatin1().constData());
    // curl then installs no signal handlers and raises no signals.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // m_errorText receives curl's detailed message for a failed transfer; startRequest empties it
    // before each request.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &PageFetchCallbacks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PageFetchCallbacks::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &PageFetchCallbacks::open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &PageFetchCallbacks::close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &PageFetchCallbacks::connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    static const char *const headers[] = {"Accept: text/html, */*", "Content-Type: text/html", "Connection: keep-alive"};
    curl_slist *list = nullptr;
    for (const char *h : headers)
        list = curl_slist_append(list, h);
    // The list is kept in m_headers and freed in the destructor, since curl uses it for every
    // request of the handle.
    m_headers = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    setLowSpeedLimit(kDefaultLowSpeedBytes, kDefaultLowSpeedSeconds);
}

void PageFetch::setLowSpeedLimit(int bytesPerSecond, int seconds)
{
    // curl aborts a transfer whose speed stays below bytesPerSecond for seconds in a row.
    curl_easy_setopt(easyOf(m_easy), CURLOPT_LOW_SPEED_LIMIT, long(bytesPerSecond));
    curl_easy_setopt(easyOf(m_easy), CURLOPT_LOW_SPEED_TIME, long(seconds));
}

QString PageFetch::tooManyRedirectsText() { return QStringLiteral("Too many redirects"); }

QString PageFetch::tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("Page too large: more than %1 bytes").arg(maxBytes);
}

PageFetch::~PageFetch()
{
    // Silences status while cleanup closes the kept connection, whose close callback would
    // otherwise emit from the object being destroyed.
    m_quiet = true;
    // The easy handle must leave the multi handle before either is cleaned up.
    if (m_inTransfer)
        curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
    curl_easy_cleanup(easyOf(m_easy)); // closes the kept connection
    curl_multi_cleanup(multiOf(m_multi));
    curl_slist_free_all(static_cast<curl_slist *>(m_headers));
    // Notifiers of sockets still watched are deleted directly here.
    for (Watch *w : std::as_const(m_watches)) {
        delete w->read;
        delete w->write;
        delete w;
    }
}

void PageFetch::reportStatus(const QString &text)
{
    if (!m_quiet)
        emit status(text);
}

void PageFetch::reportWork(bool final)
{
    const qint64 bytes = m_body.size();
    // Nothing goes out when the byte count is unchanged; a non-final report also waits 100 ms
    // after the last one, and the first report of a request always goes out because m_sinceReport
    // was invalidated.
    if (bytes == m_reportedBytes || (!final && m_sinceReport.isValid() && m_sinceReport.elapsed() < 100))
        return;
    m_reportedBytes = bytes;
    m_sinceReport.start();
    emit work(bytes);
}

void PageFetch::failLater(const QString &error)
{
    // Deferred through a zero timer, so failed is emitted after get has returned to its caller,
    // not from within it.
    QTimer::singleShot(0, this, [this, error] { endWithError(error); });
}

void PageFetch::get(const QString &url)
{
    // A get while a request is running is ignored, with no signal.
    if (m_running)
        return;
    m_running = true;
    m_redirects = 0;
    QUrl u(url);
    // A link without a host goes to the host of the previous request, relative to its path.
    if (u.isRelative() && u.host().isEmpty() && m_lastUrl.isValid() && !url.isEmpty())
        u = m_lastUrl.resolved(u);
    // With no earlier request to resolve against, the text is passed on unchanged.
    if (u.isRelative() && u.host().isEmpty())
        u = QUrl(url); // left to curl, which takes it as http
    // A link on a page may name any scheme (mailto:, javascript:): only web addresses are fetched.
    const QString scheme = u.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return failLater(QStringLiteral("Unsupported address: ") + url);
    startRequest(u);
}

void PageFetch::startRequest(const QUrl &url)
{
    m_body.clear();
    m_statusLine.clear();
    m_errorText[0] = 0;
    m_tooLarge = false;
    // -1, so the request's first report goes out even at zero bytes.
    m_reportedBytes = -1;
    m_sinceReport.invalidate();
    m_lastUrl = url;
    // A declared length above the cap is refused before the body comes.
    curl_easy_setopt(easyOf(m_easy), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxPageBytes));
    const QByteArray encoded = url.toEncoded();
    curl_easy_setopt(easyOf(m_easy), CURLOPT_URL, encoded.constData());
    // For an address without a host the whole encoded address is shown.
    const QString host = url.host().isEmpty() ? QString::fromLatin1(encoded) : url.host();
    reportStatus(QStringLiteral("Resolving hostname %1.").arg(host));
    m_idle.start();
    // Set before the handle is added and reset when adding fails, so abortTransfer and the
    // destructor remove only a handle that was added.
    m_inTransfer = true;
    const CURLMcode rc = curl_multi_add_handle(multiOf(m_multi), easyOf(m_easy));
    if (rc != CURLM_OK) {
        m_inTransfer = false;
        failLater(QString::fromLatin1(curl_multi_strerror(rc)));
    }
}

void PageFetch::watchSocket(int socket, int what)
{
    Watch *w = m_watches.value(socket);
    if (what == CURL_POLL_REMOVE) {
        if (w) {
            // The notifier may be the one whose signal is running right now.
            for (QSocketNotifier *n : {w->read, w->write}) {
                n->setEnabled(false);
                // Disabled first so it fires no more, and deleted later rather than at once.
                n->deleteLater();
            }
            m_watches.remove(socket);
            delete w;
        }
        return;
    }
    if (!w) {
        w = new Watch;
        // Both notifiers are made at once; the poll mode only enables them, e.g. CURL_POLL_OUT
        // enables the write notifier alone.
        w->read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        w->write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(w->read, &QSocketNotifier::activated, this,
                [this, socket] { onSocketActivity(socket, CURL_CSELECT_IN); });
        connect(w->write, &QSocketNotifier::activated, this,
                [this, socket] { onSocketActivity(socket, CURL_CSELECT_OUT); });
        m_watches.insert(socket, w);
    }
    w->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    w->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void PageFetch::onSocketActivity(int socket, int flags)
{
    int running = 0;
    // The running count is not used; completion is found through curl's info messages.
    curl_multi_socket_action(multiOf(m_multi), curl_socket_t(socket), flags, &running);
    collectDone();
}

void PageFetch::onCurlTimer()
{
    int running = 0;
    curl_multi_socket_action(multiOf(m_multi), CURL_SOCKET_TIMEOUT, 0, &running);
    collectDone();
}

void PageFetch::collectDone()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multiOf(m_multi), &left)) {
        // Messages for other handles, or while no transfer is in progress, are skipped.
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easyOf(m_easy) && m_inTransfer) {
            transferDone(int(msg->data.result));
            return; // a new request may have started; its messages come with later activity
        }
    }
}

void PageFetch::abortTransfer()
{
    if (m_inTransfer)
        curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
    m_inTransfer = false;
    m_idle.stop();
}

void PageFetch::transferDone(int result)
{
    // The handle leaves the multi handle first, so a redirect's startRequest can add it again.
    abortTransfer();
    // Either the body callback refused a block or curl refused a declared length above the cap.
    if (m_tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return endWithError(tooLargeText(m_maxPageBytes));
    if (result != CURLE_OK) {
        // curl's detailed text is preferred over the generic text for the result code.
        endWithError(m_errorText[0] ? QString::fromLatin1(m_errorText)
                                    : QString::fromLatin1(curl_easy_strerror(CURLcode(result))));
        return;
    }
    long code = 0;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_RESPONSE_CODE, &code);
    char *location = nullptr;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_REDIRECT_URL, &location);
    reportWork(true);
    // workEnd comes once per request, each redirect included.
    emit workEnd();

    // A 3xx reply other than 304 that names a target; curl gives the target as an absolute
    // address.
    if (code >= 300 && code < 400 && code != 304 && location) {
        // Up to kMaxRedirects redirects are followed per get; a further 3xx ends with
        // tooManyRedirectsText.
        if (m_redirects < kMaxRedirects) {
            const QUrl target = QUrl::fromEncoded(QByteArray(location));
            const QString scheme = target.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                endWithError(QStringLiteral("Redirect to an unsupported address: ") + QString::fromLatin1(location));
                return;
            }
            ++m_redirects;
            startRequest(target);
            return;
        }
        return endWithError(tooManyRedirectsText());
    } else if (code < 200 || code >= 300) {
        endWithError(m_statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(code) : m_statusLine);
        return;
    }
    m_running = false;
    // m_running is cleared and the body taken out before finished, so a receiver can call get
    // again from its slot.
    const QByteArray body = m_body;
    m_body.clear();
    emit finished(body);
}

void PageFetch::endWithError(const QString &error)
{
    abortTransfer();
    m_running = false;
    m_body.clear();
    emit failed(error);
}

void PageFetch::onIdleTimeout()
{
    if (!m_running)
        return;
    // The interval shows in seconds, e.g. 30000 ms reads "no data for 30 s.".
    endWithError(QStringLiteral("Read timed out: no data for %1 s.").arg(m_idle.interval() / 1000.0));
}

void PageFetch::stop()
{
    // When no request runs, nothing is emitted.
    if (m_running)
        endWithError(stoppedText());
}
