#include "transponder_scraper.h"

#include "page_fetch.h"
#include "page_lines.h"
#include "xml_document.h"

#include <QDateTime>
#include <algorithm>

TransponderScraper::TransponderScraper(PageFetch *fetch, QObject *parent) : QObject(parent), m_fetch(fetch)
{
    if (!m_fetch)
        return;
    connect(m_fetch, &PageFetch::finished, this, &TransponderScraper::onPage);
    connect(m_fetch, &PageFetch::failed, this, &TransponderScraper::onFetchFailed);
}

void TransponderScraper::prepare(const QStringList &paneLines, int rowCount, const Options &options)
{
    m_options = options;
    m_rowCount = rowCount;
    m_added = 0;
    m_title = SatelliteTitle();
    m_titleRead = false;
    m_carried = transponder::CarriedTexts();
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
    const QStringList pageLines = pagelines::split(body);
    const QString error = pagelines::write(m_options.workingFolder + QStringLiteral("/temp.txt"), pageLines, "\r\n");
    if (!error.isEmpty())
        return finish(error);
    scanPage(pageLines, m_rows.at(m_nextRow).index);
    ++m_nextRow;
    emit progress(m_nextRow, int(m_rows.size()));
    next();
}

void TransponderScraper::onFetchFailed(const QString &error)
{
    if (!m_running)
        return;
    finish(m_stopped ? QString() : error);
}

void TransponderScraper::finish(const QString &error)
{
    m_running = false;
    emit finished(error);
}

bool TransponderScraper::readTitles(const QStringList &pageLines)
{
    bool found = false;
    for (const QString &line : pageLines) {
        if (!title::isTitleLine(line))
            continue;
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

void TransponderScraper::scanPage(const QStringList &pageLines, int rowIndex)
{
    const bool titled = readTitles(pageLines);
    emit statusText(0, QString::number(rowIndex) + QStringLiteral(" of ") + QString::number(m_rowCount)
                           + QLatin1Char(' ') + m_title.name);
    // A page without a title of its own adds its rows to the satellite before it; a page with neither
    // (an error page served with 200, a binary file), or any page before the run has read a title,
    // gives no satellite and writes nothing.
    if (!m_titleRead || (!titled && !std::any_of(pageLines.cbegin(), pageLines.cend(), transponder::isRow))) {
        emit pageWithoutSatellite(rowIndex);
        return;
    }

    // The satellite's opening line: the last line holding its search text, or a new element at the top.
    const QString search = satellite::searchText(m_title.name);
    XmlRunDocument::Line opening = m_document.lastContaining(search);
    if (opening < 0)
        opening = m_document.insertSatellite(satellite::openingLine(m_title), satellite::closingLine());
    // Transponder lines never hold "</sat>", so the block's last line stays the same for the whole page.
    const XmlRunDocument::Line blockEnd = m_document.lastClosingAtOrBelow(opening);

    for (qsizetype i = 0; i < pageLines.size(); ++i) {
        if (!transponder::isRow(pageLines.at(i)))
            continue;
        const Transponder t = transponder::read(pageLines, i, m_carried);
        bool take = transponder::takenByBand(t.frequency, m_options.kuBand, m_options.cBand);
        if (take
            && m_document.rangeContainsBoth(opening, blockEnd, QString::number(t.frequency),
                                            QString::number(t.symbolRate)))
            take = false;
        if (take) {
            ++m_added;
            m_document.insertBelow(opening, transponder::line(t));
        }
        emit counterChanged(m_added);
    }
}
