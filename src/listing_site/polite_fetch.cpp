/*
 * Puts pacing and one retry in front of a single PageFetch. get() records the target, and
 * startWhenAllowed() either starts at once or arms the single-shot wait. startNow() stamps the
 * host's start time before passing the URL on. The wrapped fetch's finished and failed signals
 * come back here, and m_running gates them, so answers that arrive while no request is running are
 * dropped. A 5xx failure goes once more through startWhenAllowed.
 */
#include "polite_fetch.h"

#include "page_fetch.h"

#include <QRegularExpression>
#include <QUrl>

qint64 HostPacing::delayBefore(const QString &host, qint64 now) const
{
    const auto last = m_lastStart.constFind(host.toLower());
    if (last == m_lastStart.constEnd())
        return 0;
    // For example, a last start at 5000 with interval 1000 and now 5400 gives 600 ms; now 6200
    // would be negative and clamps to 0.
    return std::max<qint64>(0, *last + m_interval - now);
}

PoliteFetch::PoliteFetch(PageFetch *fetch, QObject *parent) : QObject(parent), m_fetch(fetch)
{
    m_pacing.setInterval(kDefaultIntervalMs);
    m_clock.start();
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &PoliteFetch::startNow);
    connect(m_fetch, &PageFetch::finished, this, [this](const QByteArray &body) {
        if (!m_running)
            return;
        m_running = false;
        emit finished(body);
    });
    connect(m_fetch, &PageFetch::failed, this, &PoliteFetch::onFailed);
}

bool PoliteFetch::isServerError(const QString &error)
{
    // PageFetch reports an error status by its status line ("HTTP/1.1 520 ...") or "HTTP status 520".
    static const QRegularExpression re(QStringLiteral("^HTTP(?:/\\S+| status)\\s+5\\d\\d(?:\\s|$)"));
    return re.match(error).hasMatch();
}

void PoliteFetch::get(const QString &url)
{
    if (m_running)
        return;
    m_running = true;
    m_retried = false;
    m_url = url;
    const QString host = QUrl(url).host();
    // An address without a host is paced under the previous request's host.
    m_host = host.isEmpty() ? m_lastHost : host;
    startWhenAllowed(0);
}

void PoliteFetch::startWhenAllowed(qint64 atLeastMs)
{
    // A retry waits for the larger of its pause and the host's pacing delay.
    const qint64 delay = std::max(atLeastMs, m_pacing.delayBefore(m_host, m_clock.elapsed()));
    if (delay > 0)
        m_wait.start(int(std::min<qint64>(delay, 24 * 3600 * 1000)));
    else
        startNow();
}

void PoliteFetch::startNow()
{
    // The stamp is taken at start, not at the answer, so the interval counts from one request's
    // start to the next.
    m_pacing.started(m_host, m_clock.elapsed());
    m_lastHost = m_host;
    m_fetch->get(m_url);
}

void PoliteFetch::onFailed(const QString &error)
{
    if (!m_running)
        return;
    // Only the first server error of a get() is retried, since get() cleared m_retried.
    if (!m_retried && isServerError(error)) {
        m_retried = true;
        startWhenAllowed(m_retryDelayMs);
        return;
    }
    m_running = false;
    emit failed(error);
}

void PoliteFetch::stop()
{
    if (!m_running)
        return;
    if (m_fetch->isRunning()) {
        m_fetch->stop(); // answered through onFailed
        return;
    }
    // Still waiting means no fetch is out, so the pending start is cancelled and the stop is
    // reported from here.
    m_wait.stop();
    m_running = false;
    emit failed(PageFetch::stoppedText());
}
