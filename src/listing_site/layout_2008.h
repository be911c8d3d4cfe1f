#pragma once
// The pages of 2008, read line by line with fixed markers: a satellite page is in this layout when a line
// holds the transponder row marker, an index page when a line holds a satellite link ("#176" and the
// link marker). The symbol rate and FEC carry over from a row without them to the next page too.
#include "page_layout.h"

class Layout2008 : public PageLayout
{
public:
    bool readSatellitePage(const ListingPage &page, SatellitePageReading &reading) override;
    bool readIndexPage(const ListingPage &page, QStringList &links) override;

private:
    transponder::CarriedTexts m_carried;
};
