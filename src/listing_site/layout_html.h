#pragma once
// The pages since 2019, read as HTML with libxml2's parser. Takes every page: a page of no known layout
// gives its title and no transponders or links.
//  - Satellite pages: the title element; every table row with a frequency cell and a system cell
//    (html_rows.h), in page order.
//  - Region pages: satellites grouped by orbital position. A group's first row begins with the position
//    cell, whose rowspan covers the group's further rows; those begin with the satellite cell. The first
//    link of each satellite cell, resolved against the index page, is the satellite's page, unless it
//    leaves the site or points into its mux, provider, package or channel folders.
#include "page_layout.h"

class LayoutHtml : public PageLayout
{
public:
    bool readSatellitePage(const ListingPage &page, SatellitePageReading &reading) override;
    bool readIndexPage(const ListingPage &page, QStringList &links) override;
};
