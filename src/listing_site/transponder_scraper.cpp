#include "transponder_scraper.h"

#include "page_fetch.h"
#include "polite_fetch.h"
#include "page_lines.h"
#include "xml_document.h"

#include <QDateTime>
#include <algorithm>

TransponderScraper::TransponderScraper(PoliteFetch *fetch, QObject *parent)
    : QObject(parent), m_fetch(fetch), m_readings(std::make_unique<PageReadings>())
{
    if (!m_fetch)
        return;
    connect(m_fetch, &PoliteFetch::finished, this, &TransponderScraper::onPage);
    connect(m_fetch, &PoliteFetch::failed, this, &TransponderScraper::onFetchFailed);
}

void TransponderScraper::prepare(const QStringList &paneLines, int rowCount, const Options &options)
{
    m_options = options;
    m_rowCount = rowCount;
    m_added = 0;
    m_pagesWithoutTransponders = 0;
    m_failedPages = 0;
    m_title = SatelliteTitle();
    m_readings = std::make_unique<PageReadings>(); // nothing carried over from an earlier run
    m_titleRead = false;
    m_document.reset(paneLines);
    if (!m_document.hasSatellitesLine())
        m_document.reset(xmldoc::frame(QDateTime::currentDateTime(), options.website));
}

void TransponderScraper::start(const QStringList &paneLines, const QVector<Row> &tickedRows, int rowCount,
                               const Options &options)
{
    if (m_running)
        return;
    m_running = true;
    m_stopped = false;
    m_rows = tickedRows;
    m_nextRow = 0;
    prepare(paneLines, rowCount, options);
    emit progress(0, int(m_rows.size()));
    next();
}

void TransponderScraper::stop()
{
    if (!m_running)
        return;
    m_stopped = true;
    if (m_fetch->isRunning())
        m_fetch->stop(); // reported through onFetchFailed
    else
        finish(QString());
}

void TransponderScraper::next()
{
    if (m_stopped)
        return finish(QString());
    if (m_nextRow >= m_rows.size()) {
        emit statusText(0, QString());
        return finish(QString());
    }
    emit statusText(2, QStringLiteral("Downloading html"));
    m_fetch->get(m_rows.at(m_nextRow).url);
}

void TransponderScraper::onPage(const QByteArray &body)
{
    if (!m_running)
        return;
    const QString url = m_rows.at(m_nextRow).url;
    const ListingPage page = ListingPage::fromBytes(body, QUrl(url));
    const QString error = pagelines::write(m_options.workingFolder + QStringLiteral("/temp.txt"), page.lines, "\r\n");
    if (!error.isEmpty())
        return finish(error);
    if (scanPage(page, m_rows.at(m_nextRow).index) == 0) {
        ++m_pagesWithoutTransponders;
        emit pageWithoutTransponders(url);
    }
    ++m_nextRow;
    emit progress(m_nextRow, int(m_rows.size()));
    next();
}

void TransponderScraper::onFetchFailed(const QString &error)
{
    if (!m_running)
        return;
    if (m_options.keepGoing && !m_stopped) {
        ++m_failedPages;
        emit pageFailed(m_rows.at(m_nextRow).url, error);
        ++m_nextRow;
        emit progress(m_nextRow, int(m_rows.size()));
        return next();
    }
    finish(m_stopped ? QString() : error);
}

void TransponderScraper::finish(const QString &error)
{
    m_running = false;
    emit finished(error);
}

bool TransponderScraper::readTitles(const QStringList &titleLines)
{
    bool found = false;
    for (const QString &line : titleLines) {
        SatelliteTitle read = m_title;
        title::parse(line, read);
        if (!title::isWellFormed(read))
            continue; // not a satellite's title: nothing of it may reach the document
        title::updatePosition(read);
        m_title = read;
        m_titleRead = found = true;
    }
    return found;
}

int TransponderScraper::scanPage(const ListingPage &page, int rowIndex)
{
    const SatellitePageReading reading = m_readings->readSatellitePage(page);
    const bool titled = readTitles(reading.titleLines);
    const QVector<Transponder> &rows = reading.rows;
    emit statusText(0, QString::number(rowIndex) + QStringLiteral(" of ") + QString::number(m_rowCount)
                           + QLatin1Char(' ') + m_title.name);
    // A page without a title of its own adds its rows to the satellite before it; a page with neither
    // (an error page served with 200, a binary file), or any page before the run has read a title,
    // gives no satellite and writes nothing.
    if (!m_titleRead || (!titled && rows.isEmpty())) {
        emit pageWithoutSatellite(rowIndex);
        return -1;
    }

    // The satellite's opening line: the last line holding its search text, or a new element at the top.
    const QString search = satellite::searchText(m_title.name);
    XmlRunDocument::Line opening = m_document.lastContaining(search);
    if (opening < 0)
        opening = m_document.insertSatellite(satellite::openingLine(m_title), satellite::closingLine());
    // Transponder lines never hold "</sat>", so the block's last line stays the same for the whole page.
    const XmlRunDocument::Line blockEnd = m_document.lastClosingAtOrBelow(opening);

    for (const Transponder &t : std::as_const(rows)) {
        bool take = transponder::takenByBand(t.frequency, m_options.kuBand, m_options.cBand);
        // The streams of one multistream transponder are entries of their own: a stream is a duplicate
        // only where its own is_id stands on the line too.
        if (take
            && m_document.rangeContainsAll(opening, blockEnd, QString::number(t.frequency),
                                           QString::number(t.symbolRate), transponder::streamText(t)))
            take = false;
        if (take) {
            ++m_added;
            m_document.insertBelow(opening, transponder::line(t));
        }
        emit counterChanged(m_added);
    }
    return int(rows.size());
}
