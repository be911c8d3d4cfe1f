#pragma once
// "Download satellites" / "Download HD satellites": collects the satellite links of the listing site's
// index pages, fetches every linked page and appends one catalogue row per satellite page.
// "Add satellite": the same for one page whose address the user typed.
// Both are state machines driven by the page fetch's signals (no nested event loop).
#include "page_layout.h"
#include "title_parse.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class CatalogueModel;
class PoliteFetch;

namespace indexpage {

// The marker in front of a satellite link on an index line.
QLatin1StringView linkMarker();
// The link target of an index line: the text after the marker up to the first "\">" (an empty target
// too). None when the line has no "#176", no marker, or no closing "\">" after the marker.
std::optional<QString> linkOf(const QString &line);
// A satellite page of the listing site has this in a line.
bool isSatellitePageLine(const QString &line);
// The catalogue row for a satellite page: caption and sub-items.
QStringList rowSubItems(const SatelliteTitle &title, const QString &url);
// The region pages in their fixed order: asia, europe, atlantic, america.
QStringList regionPaths();
QString hdPath();

} // namespace indexpage

class IndexScraper : public QObject
{
    Q_OBJECT
public:
    IndexScraper(PoliteFetch *fetch, CatalogueModel *catalogue, QObject *parent = nullptr);

    // Reads each index page (full addresses) and the satellite pages they link to. Only a run that
    // completed replaces the catalogue's rows with the satellites found; a failed or stopped run leaves
    // them as they were, and its error names the page that failed.
    void start(const QStringList &indexPages, const QString &workingFolder);
    void stop();
    bool isRunning() const { return m_running; }
    bool wasStopped() const { return m_stopped; }
    QStringList satelliteUrls() const { return m_urls; }

signals:
    void statusText(int panel, const QString &text);
    void progress(int done, int total); // total 0 while the index pages are read
    // A linked page that is not a satellite page; the run goes on when the receiver returns.
    void invalidPage(const QString &url);
    void finished(const QString &error);

private:
    void next();
    void onPage(const QByteArray &body);
    void onFetchFailed(const QString &error);
    void finish(const QString &error);
    QString currentUrl() const;

    PoliteFetch *m_fetch;
    CatalogueModel *m_catalogue;
    CatalogueModel *m_found; // the run's rows, until it completed
    QStringList m_indexPages;
    QString m_workingFolder;
    QStringList m_urls;
    int m_nextIndexPage = 0;
    int m_nextUrl = 0;
    bool m_running = false;
    bool m_stopped = false;
    SatelliteTitle m_title;
};

class AddSatellite : public QObject
{
    Q_OBJECT
public:
    AddSatellite(PoliteFetch *fetch, CatalogueModel *catalogue, QObject *parent = nullptr);

    // The dialog's preset text: the site's address followed by "/hotbird.html".
    static QString presetUrl(const QString &site);

    void start(const QString &url);
    bool isRunning() const { return m_running; }

signals:
    void statusText(int panel, const QString &text);
    // Exactly one of: a row was added; the page is no satellite page ("Invalid url"); the fetch failed.
    void added();
    void invalidPage(const QString &url);
    void failed(const QString &error);

private:
    PoliteFetch *m_fetch;
    CatalogueModel *m_catalogue;
    QString m_url;
    bool m_running = false;
};
