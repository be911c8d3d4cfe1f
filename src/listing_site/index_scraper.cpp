/*
 * Runs two state machines on the fetch's signals. IndexScraper first reads every index page in
 * order and collects its satellite links through PageReadings, then fetches each collected link
 * and adds a row to its private model for every page that holds the satellite page marker.
 * AddSatellite does the same for one page and appends straight to the catalogue. Each step ends in
 * a get, and the finished or failed signal re-enters onPage or onFetchFailed, which advance the
 * counters and call next again; m_running makes both ignore signals that arrive when no run is
 * active.
 */
#include "index_scraper.h"

#include "catalogue_model.h"
#include "page_fetch.h"
#include "page_lines.h"
#include "polite_fetch.h"

#include <algorithm>

namespace indexpage {

QLatin1StringView linkMarker() { return QLatin1StringView(R"(<font face="Verdana"><font size=2><a href=")"); }

std::optional<QString> linkOf(const QString &line)
{
    if (!line.contains(QLatin1String("#176")))
        return std::nullopt;
    const qsizetype p = line.indexOf(linkMarker());
    if (p < 0)
        return std::nullopt; // never a link cut from an arbitrary offset of the line
    // The target starts right after the marker and ends before the first "\">" from there, so for
    // ...href="/a.html">... it is "/a.html", and two adjacent quotes give an empty target.
    const qsizetype from = p + linkMarker().size();
    const qsizetype end = line.indexOf(QLatin1String("\">"), from);
    if (end < 0)
        return std::nullopt;
    return line.mid(from, end - from);
}

bool isSatellitePageLine(const QString &line) { return line.contains(QLatin1String("- LyngSat</title>")); }

QStringList rowSubItems(const SatelliteTitle &title, const QString &url)
{
    // Seven sub-items: the title's direction, degrees and tenths, two zeros, the page address and
    // a final zero; callers take the caption from title.name separately.
    return {title.direction, title.degrees, title.tenths, QStringLiteral("0"), QStringLiteral("0"), url,
            QStringLiteral("0")};
}

QStringList regionPaths()
{
    return {QStringLiteral("/asia.html"), QStringLiteral("/europe.html"), QStringLiteral("/atlantic.html"),
            QStringLiteral("/america.html")};
}

QString hdPath() { return QStringLiteral("/hd/index.html"); }

// Reads the title values of a page in its layout; returns whether it is a satellite page of the site.
static bool scanSatellitePage(const ListingPage &page, SatelliteTitle &title)
{
    // Validity comes from the raw lines only; the title reading through a fresh PageReadings is
    // done in either case.
    const bool valid = std::any_of(page.lines.begin(), page.lines.end(), isSatellitePageLine);
    PageReadings::applyTitles(PageReadings().readSatellitePage(page).titleLines, title, false);
    return valid;
}

} // namespace indexpage

IndexScraper::IndexScraper(PoliteFetch *fetch, CatalogueModel *catalogue, QObject *parent)
    : QObject(parent), m_fetch(fetch), m_catalogue(catalogue), m_found(new CatalogueModel(this))
{
    connect(m_fetch, &PoliteFetch::finished, this, &IndexScraper::onPage);
    connect(m_fetch, &PoliteFetch::failed, this, &IndexScraper::onFetchFailed);
}

void IndexScraper::start(const QStringList &indexPages, const QString &workingFolder)
{
    // A second start while running is ignored rather than restarting the run.
    if (m_running)
        return;
    m_running = true;
    m_stopped = false;
    m_indexPages = indexPages;
    m_workingFolder = workingFolder;
    m_urls.clear();
    m_nextIndexPage = 0;
    m_nextUrl = 0;
    // m_title is handed to every satellite page of the run with no reset in between, so it starts
    // fresh only here.
    m_title = SatelliteTitle();
    m_found->clearRows();
    emit progress(0, 0);
    next();
}

void IndexScraper::stop()
{
    if (!m_running)
        return;
    m_stopped = true;
    if (m_fetch->isRunning())
        m_fetch->stop();
    else
        finish(QString());
}

void IndexScraper::next()
{
    if (m_stopped)
        return finish(QString());
    // Index pages are always fetched before any satellite link, since m_urls only fills as index
    // pages are read.
    const bool indexPageLeft = m_nextIndexPage < m_indexPages.size();
    if (!indexPageLeft && m_nextUrl >= m_urls.size()) {
        // Nothing left to fetch: panel 2 keeps the last fetch's "Done".
        emit statusText(0, QString());
        return finish(QString());
    }
    const QString url = indexPageLeft ? m_indexPages.at(m_nextIndexPage) : m_urls.at(m_nextUrl);
    emit statusText(2, QStringLiteral("Downloading html"));
    m_fetch->get(url);
}

void IndexScraper::onPage(const QByteArray &body)
{
    if (!m_running)
        return;
    // While index pages remain, the body belongs to m_indexPages[m_nextIndexPage]; after that, to
    // m_urls[m_nextUrl].
    if (m_nextIndexPage < m_indexPages.size()) {
        const ListingPage page = ListingPage::fromBytes(body, QUrl(m_indexPages.at(m_nextIndexPage)));
        const QString error = pagelines::write(m_workingFolder + QStringLiteral("/temp.txt"), page.lines, "\r\n");
        // A write error ends the run with that error, and so leaves the catalogue unchanged.
        if (!error.isEmpty())
            return finish(error);
        m_urls << PageReadings().readIndexPage(page);
        ++m_nextIndexPage;
        // After the last index page the total becomes the links of all of them, e.g. 3 and 5 links
        // give progress(0, 8).
        if (m_nextIndexPage == m_indexPages.size())
            emit progress(0, int(m_urls.size()));
        return next();
    }

    const QString url = m_urls.at(m_nextUrl);
    const bool valid = indexpage::scanSatellitePage(ListingPage::fromBytes(body, QUrl(url)), m_title);
    // The count is of pages before this one, so the first satellite page shows "0 of N".
    emit statusText(0, QString::number(m_nextUrl) + QStringLiteral(" of ") + QString::number(m_urls.size())
                           + QLatin1Char(' ') + m_title.name);
    if (valid)
        m_found->appendRow(m_title.name, indexpage::rowSubItems(m_title, url));
    else
        emit invalidPage(url);
    // An invalid page still advances the counter and the progress; only invalidPage marks it.
    ++m_nextUrl;
    emit progress(m_nextUrl, int(m_urls.size()));
    next();
}

void IndexScraper::onFetchFailed(const QString &error)
{
    if (!m_running)
        return;
    // When the fetch reports a failure after stop, the run ends without error; otherwise the error
    // is prefixed with the page being fetched.
    finish(m_stopped ? QString() : currentUrl() + QStringLiteral(": ") + error);
}

QString IndexScraper::currentUrl() const
{
    if (m_nextIndexPage < m_indexPages.size())
        return m_indexPages.at(m_nextIndexPage);
    // value() gives an empty string once m_nextUrl is past the end.
    return m_urls.value(m_nextUrl);
}

void IndexScraper::finish(const QString &error)
{
    m_running = false;
    // Only a whole run replaces the catalogue: a page that failed half-way must not cost the user his rows.
    if (error.isEmpty() && !m_stopped)
        m_catalogue->replaceRows(m_found->rows());
    // m_found is emptied whatever the outcome, so the next start begins with no rows.
    m_found->clearRows();
    emit finished(error);
}

AddSatellite::AddSatellite(PoliteFetch *fetch, CatalogueModel *catalogue, QObject *parent)
    : QObject(parent), m_fetch(fetch), m_catalogue(catalogue)
{
    connect(m_fetch, &PoliteFetch::finished, this, [this](const QByteArray &body) {
        // Signals that arrive while no press is pending are ignored.
        if (!m_running)
            return;
        m_running = false;
        SatelliteTitle title; // fresh at each press
        if (indexpage::scanSatellitePage(ListingPage::fromBytes(body, QUrl(m_url)), title)) {
            m_catalogue->appendRow(title.name, indexpage::rowSubItems(title, m_url));
            emit added();
        } else {
            emit invalidPage(m_url);
        }
    });
    connect(m_fetch, &PoliteFetch::failed, this, [this](const QString &error) {
        if (!m_running)
            return;
        m_running = false;
        emit failed(error);
    });
}

QString AddSatellite::presetUrl(const QString &site) { return site + QStringLiteral("/hotbird.html"); }

void AddSatellite::start(const QString &url)
{
    if (m_running)
        return;
    m_running = true;
    m_url = url;
    emit statusText(2, QStringLiteral("Downloading html"));
    m_fetch->get(url);
}
