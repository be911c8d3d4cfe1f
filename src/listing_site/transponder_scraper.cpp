/*
 * Scrapes the listing pages of the ticked catalogue rows into the xml pane's lines, one page at a
 * time. start() resets the run through prepare() and calls next(), which asks the fetcher for the
 * current row's URL. The fetcher's finished signal reaches onPage, which saves the page, scans it,
 * advances m_nextRow and calls next() again. Its failed signal reaches onFetchFailed, which either
 * skips the row or ends the run. scanPage keeps m_title, m_titleRead and m_names across pages, so
 * a page without a title of its own adds to the satellite read before it.
 */
#include "transponder_scraper.h"

#include "page_fetch.h"
#include "polite_fetch.h"
#include "page_lines.h"
#include "satellites_check.h"
#include "xml_document.h"

#include <QDateTime>
#include <algorithm>

TransponderScraper::TransponderScraper(PoliteFetch *fetch, QObject *parent)
    : QObject(parent), m_fetch(fetch), m_readings(std::make_unique<PageReadings>())
{
    // Without a fetcher no signals are connected, but prepare() and scanPage() can still be driven
    // directly.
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
    m_names.clear();
    // The pane's lines become the document, and a fresh frame stamped with the current time
    // replaces them only when they have no satellites line.
    m_document.reset(paneLines);
    if (!m_document.hasSatellitesLine())
        m_document.reset(xmldoc::frame(QDateTime::currentDateTime(), options.website));
}

void TransponderScraper::start(const QStringList &paneLines, const QVector<Row> &tickedRows, int rowCount,
                               const Options &options)
{
    // A second start while a run is going is ignored, so the rows and counters of the running pass
    // are not reset under a fetch in flight.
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
    // With a fetch in flight the run stays running until the fetcher reports the stop through
    // onFetchFailed, which sees m_stopped and finishes with an empty error instead of skipping the
    // row.
    if (m_fetch->isRunning())
        m_fetch->stop(); // reported through onFetchFailed
    else
        finish(QString());
}

void TransponderScraper::next()
{
    // next() runs after every page, so a stop requested between pages ends the run here with an
    // empty error, and wasStopped() tells it apart from a completed pass.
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
    // A page that arrives after the run has finished is dropped.
    if (!m_running)
        return;
    // m_nextRow still indexes the row whose fetch just completed; it advances only after the scan.
    const QString url = m_rows.at(m_nextRow).url;
    const ListingPage page = ListingPage::fromBytes(body, QUrl(url));
    // The page's lines go to temp.txt in the working folder with CRLF endings; a write error ends
    // the whole run with that text, and this row is not counted.
    const QString error = pagelines::write(m_options.workingFolder + QStringLiteral("/temp.txt"), page.lines, "\r\n");
    if (!error.isEmpty())
        return finish(error);
    // Only a return of 0 counts here (a satellite with no rows); -1 has already been reported
    // through pageWithoutSatellite.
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
    // With keepGoing the failed row is counted, reported and skipped; a failure caused by stop()
    // is not skipped but ends the run.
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
        // The line is parsed over a copy of the current title, so a line that is not well-formed
        // leaves m_title as it was.
        SatelliteTitle read = m_title;
        title::parse(line, read);
        if (!title::isWellFormed(read))
            continue; // not a satellite's title: nothing of it may reach the document
        title::updatePosition(read);
        m_title = read;
        // The last well-formed title line on the page wins, and m_titleRead stays true for the
        // rest of the run.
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

    // One element per orbital position: the run's own, or the document's, which this page refreshes.
    bool positionOk = false;
    // A position that does not parse as an integer drops the page as one without a satellite,
    // since elements are keyed by that number.
    const qint64 position = m_title.position.toLongLong(&positionOk);
    if (!positionOk) {
        emit pageWithoutSatellite(rowIndex);
        return -1;
    }
    XmlRunDocument::Element element = m_document.elementAt(position);
    // A negative element means the document has none at this position, so a new element is opened
    // from the current title.
    if (element < 0)
        element = m_document.insertSatellite(position, satellite::openingLine(m_title), satellite::closingLine());
    // Names gather per element across the run's pages. Pages titled A, then B, then A at one
    // position give "A & B", because a repeated name is added only once.
    QStringList &names = m_names[element];
    if (!names.contains(m_title.name))
        names << m_title.name;
    SatelliteTitle joined = m_title;
    joined.name = names.join(QStringLiteral(" & "));
    // An element this run created only gets its opening line rewritten with the joined name. An
    // element that already existed is refreshed only when the page has rows, so an empty page
    // leaves its transponders as they were.
    if (m_document.madeByRun(element)) {
        m_document.setOpening(element, satellite::openingLine(joined));
    } else if (!rows.isEmpty()) {
        // The page's transponders replace those of the bands this run takes; the others stay.
        const bool ku = m_options.kuBand, c = m_options.cBand;
        m_document.refresh(element, [ku, c](qint64 frequency) { return transponder::takenByBand(frequency, ku, c); },
                           ku && c);
        m_document.setName(element, satellite::escapedAttribute(satellite::fullName(joined)));
    }

    // Each row passes the band filter before addTransponder, and m_added counts only the rows that
    // call reports as added. counterChanged fires for every row, even when the count did not
    // change.
    for (const Transponder &t : std::as_const(rows)) {
        if (transponder::takenByBand(t.frequency, m_options.kuBand, m_options.cBand)
            && m_document.addTransponder(element, transponder::key(t), transponder::line(t)))
            ++m_added;
        emit counterChanged(m_added);
    }
    // The count is taken before filtering, so a page whose rows all fall outside the ticked bands
    // still does not count as a page without transponders.
    return int(rows.size());
}

QStringList TransponderScraper::refreshNotes() const
{
    QStringList notes;
    // Elements whose refresh neither removed nor added anything are left out of the notes.
    for (const XmlRunDocument::Refresh &r : m_document.refreshes())
        if (r.replaced > 0 || r.now > 0)
            notes << QStringLiteral("%1: %2 transponders replaced by %3")
                         .arg(satcheck::positionText(r.position))
                         .arg(r.replaced)
                         .arg(r.now);
    return notes;
}
