/*
 * Builds ListingPage values from raw bytes or from lines, and hands each page to the layouts in
 * order until one claims it. Between tries the satellite reading is reset, so a layout that
 * declines cannot leave a partial fill for the next one. Index links all go into one list, which
 * is not reset between tries.
 */
#include "page_layout.h"

#include "layout_2008.h"
#include "layout_html.h"
#include "page_lines.h"

ListingPage ListingPage::fromBytes(const QByteArray &bytes, const QUrl &url)
{
    return ListingPage{bytes, pagelines::split(bytes), url};
}

ListingPage ListingPage::fromLines(const QStringList &lines, const QUrl &url)
{
    QByteArray bytes;
    // Each line is turned to Latin-1 and ended with CRLF, one byte per character; for example,
    // lines {"a","b"} give "a\r\nb\r\n".
    for (const QString &l : lines)
        bytes += l.toLatin1() + "\r\n";
    return ListingPage{bytes, lines, url};
}

PageReadings::PageReadings()
{
    m_layouts.push_back(std::make_unique<Layout2008>());
    m_layouts.push_back(std::make_unique<LayoutHtml>());
}

PageReadings::~PageReadings() = default;

SatellitePageReading PageReadings::readSatellitePage(const ListingPage &page)
{
    SatellitePageReading reading;
    for (const auto &layout : m_layouts) {
        if (layout->readSatellitePage(page, reading))
            break;
        // This is reached only when a layout declines.
        reading = SatellitePageReading();
    }
    // When no layout claims the page, this is the empty reading left by the last reset.
    return reading;
}

void PageReadings::applyTitles(const QStringList &titleLines, SatelliteTitle &title, bool withPosition)
{
    for (const QString &line : titleLines) {
        title::parse(line, title);
        if (withPosition)
            title::updatePosition(title);
    }
}

QStringList PageReadings::readIndexPage(const ListingPage &page)
{
    QStringList links;
    for (const auto &layout : m_layouts)
        if (layout->readIndexPage(page, links))
            break;
    return links;
}
