/*
 * Reads the 2008 layout line by line: a satellite page gives its title lines and transponder rows,
 * an index page its satellite links, each resolved against the page's own address when it has no
 * host.
 */
#include "layout_2008.h"

#include "index_scraper.h"

#include <algorithm>

bool Layout2008::readSatellitePage(const ListingPage &page, SatellitePageReading &reading)
{
    // A page without a single row line is refused before anything is added to reading.
    if (std::none_of(page.lines.begin(), page.lines.end(), transponder::isRow))
        return false;
    for (qsizetype i = 0; i < page.lines.size(); ++i) {
        if (title::isTitleLine(page.lines.at(i)))
            reading.titleLines << page.lines.at(i);
        if (transponder::isRow(page.lines.at(i)))
            reading.rows << transponder::read(page.lines, i, m_carried);
    }
    return true;
}

bool Layout2008::readIndexPage(const ListingPage &page, QStringList &links)
{
    bool found = false;
    for (const QString &line : page.lines) {
        const std::optional<QString> link = indexpage::linkOf(line);
        if (!link)
            continue;
        found = true;
        // A link without a host (an empty one too) belongs to the index page's own site.
        const QUrl u(*link);
        links << (u.isRelative() && u.host().isEmpty() ? page.url.resolved(u).toString() : *link);
    }
    return found;
}
