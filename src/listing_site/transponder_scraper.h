#pragma once
// "Parse selected satellites to xml": fetches the page of every ticked catalogue row and writes its
// satellite element and transponder lines into the xml pane's lines.
// The run is a state machine driven by the page fetch's signals: it never waits inside a nested event
// loop, so nothing can re-enter it; each page is scanned in one go once it has arrived.
#include "page_layout.h"
#include "title_parse.h"
#include "transponder_row.h"
#include "xml_run_document.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>

class PoliteFetch;

class TransponderScraper : public QObject
{
    Q_OBJECT
public:
    struct Row {
        int index = 0;  // the catalogue row, 0-based
        QString url;    // its listing page
    };
    struct Options {
        bool kuBand = true;
        bool cBand = true;
        QString workingFolder; // temp.txt goes here
        QString website;       // for the frame of an empty document
        bool keepGoing = false; // a page whose fetch fails is reported and skipped, not the run's end
    };

    explicit TransponderScraper(PoliteFetch *fetch, QObject *parent = nullptr);

    // Starts a run over the ticked rows (in catalogue order) of a catalogue of rowCount rows.
    void start(const QStringList &paneLines, const QVector<Row> &tickedRows, int rowCount, const Options &options);
    void stop();
    bool isRunning() const { return m_running; }

    // After finished(): the pane's lines with everything written so far, and the run counter.
    QStringList lines() const { return m_document.lines(); }
    int added() const { return m_added; }
    // Pages of this run that gave no transponder (of any band), and pages skipped for a failed fetch.
    int pagesWithoutTransponders() const { return m_pagesWithoutTransponders; }
    int failedPages() const { return m_failedPages; }
    bool wasStopped() const { return m_stopped; }
    // One line for each element of the document that the run refreshed: "13.0E: 54 transponders replaced by 61".
    QStringList refreshNotes() const;

    // The run's core without fetching: prepare() sets up the document (a fresh frame when it has no
    // "<satellites>" line) and the run's values; scanPage() writes one page into it.
    void prepare(const QStringList &paneLines, int rowCount, const Options &options);
    // Returns the number of transponders the page gave, before the band filter and the duplicate check,
    // or -1 for a page that gave no satellite (nothing was written for it).
    int scanPage(const ListingPage &page, int rowIndex);
    int scanPage(const QStringList &pageLines, int rowIndex) { return scanPage(ListingPage::fromLines(pageLines), rowIndex); }

signals:
    void statusText(int panel, const QString &text);
    void counterChanged(int added);
    void progress(int done, int total);
    // A page that gave no transponder: the site's layout may have changed.
    void pageWithoutTransponders(const QString &url);
    // With keepGoing: a page whose fetch failed and that was skipped.
    void pageFailed(const QString &url, const QString &error);
    // The page of this catalogue row gave no satellite (no title read yet, or not a listing page at
    // all); nothing was written for it.
    void pageWithoutSatellite(int rowIndex);
    // An empty error: the run went through all rows (or was stopped, see wasStopped()).
    void finished(const QString &error);

private:
    void next();
    void onPage(const QByteArray &body);
    void onFetchFailed(const QString &error);
    void finish(const QString &error);
    bool readTitles(const QStringList &pageLines);

    PoliteFetch *m_fetch;
    std::unique_ptr<PageReadings> m_readings;
    XmlRunDocument m_document;
    QVector<Row> m_rows;
    Options m_options;
    int m_rowCount = 0;
    int m_nextRow = 0;
    int m_added = 0;
    int m_pagesWithoutTransponders = 0;
    int m_failedPages = 0;
    bool m_running = false;
    bool m_stopped = false;
    SatelliteTitle m_title;
    bool m_titleRead = false; // a well-formed title has been read in this run
    QHash<XmlRunDocument::Element, QStringList> m_names; // the names of the run's pages at each element
};
