#pragma once
// One layout of the listing site's pages, and the readings of a page in the order they are tried.
// The site changed its markup over the years; each layout is one class that says whether a page is its own
// and reads it. A layout that does not know a page leaves everything as it was, so the next one can try.
// A new layout of the site is one more class added to PageReadings.
#include "title_parse.h"
#include "transponder_row.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <memory>
#include <vector>

// A fetched page: its bytes, and the same split into single-byte lines.
struct ListingPage {
    QByteArray bytes;
    QStringList lines;
    QUrl url; // where it was fetched from: relative links are resolved against it

    static ListingPage fromBytes(const QByteArray &bytes, const QUrl &url = QUrl());
    static ListingPage fromLines(const QStringList &lines, const QUrl &url = QUrl());
};

// What a satellite page gives: its title lines, each to go through the title parse in turn (a line that
// holds the title at its start, as "<title>Hotbird 13F at 13.0°E - LyngSat</title>"), and its transponders
// in page order.
struct SatellitePageReading {
    QStringList titleLines;
    QVector<Transponder> rows;
};

class PageLayout
{
public:
    virtual ~PageLayout() = default;

    // A satellite page: when it is in this layout, fills the reading and returns true; else returns false.
    virtual bool readSatellitePage(const ListingPage &page, SatellitePageReading &reading) = 0;
    // An index page: when it is in this layout, appends the satellite pages' addresses and returns true.
    virtual bool readIndexPage(const ListingPage &page, QStringList &links) = 0;
};

// The layouts, oldest first: the 2008 line rules, then the HTML reading of the pages since 2019, which
// takes every page the others leave. One object per run: the 2008 rules carry values from row to row.
class PageReadings
{
public:
    PageReadings();
    ~PageReadings();

    SatellitePageReading readSatellitePage(const ListingPage &page);
    QStringList readIndexPage(const ListingPage &page);

    // The title parse over a reading's title lines, in turn; with the position text too when asked.
    static void applyTitles(const QStringList &titleLines, SatelliteTitle &title, bool withPosition);

private:
    std::vector<std::unique_ptr<PageLayout>> m_layouts;
};
