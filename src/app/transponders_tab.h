#pragma once
// The Transponders tab: the satellite catalogue (upper half), the satellites.xml pane and the runs that fill
// them from the listing site (lower half). The runs share the page fetch and one busy state.
#include <QObject>
#include <QStringList>
#include <functional>

#include "transponder_scraper.h"

class TForm1;
class QFileDialog;
class QWidget;
class CatalogueModel;
class CatalogueView;
class PageFetch;
class PoliteFetch;
class IndexScraper;
class AddSatellite;
namespace Ui { class TForm1; }

class TranspondersTab : public QObject
{
    Q_OBJECT
public:
    explicit TranspondersTab(TForm1 &shell);

    // Start-up steps: the catalogue (its file, order and ticks), then the xml pane, then the row count.
    QString startupCatalogue();
    QString startupXml();
    void refreshRowCount(); // Label8

    // The xml pane's file dialogs and Add satellite's input box; tests replace them.
    struct XmlDialogs {
        std::function<QString(const QString &folder, const QString &fileName)> openXml; // empty: cancelled
        std::function<QString(const QString &folder, const QString &fileName)> saveXml; // empty: cancelled
        std::function<QString(const QString &caption, const QString &prompt, const QString &preset)> inputBox;
        // Save xml of a text the receiver would not read whole: the problems; true saves anyway.
        std::function<bool(const QString &problems)> confirmSaveProblems;
    };
    XmlDialogs xmlDialogs;
    PageFetch *HTTP1 = nullptr; // the listing site's pages
    PoliteFetch *m_politeFetch = nullptr; // HTTP1, paced per host, a server error tried twice

    // Whether the xml pane or the catalogue changed since they were last loaded or saved (a run going on
    // counts as a change), and which; and saving both as their Save buttons do (false: cancelled or failed).
    bool hasUnsavedChanges() const;
    QString unsavedChangesText() const;
    bool saveChanges();
    // After start-up: what the window shows now is what was loaded.
    void markUnchanged();

    // The xml pane's text, line by line.
    QStringList xmlPaneLines() const;
    void setXmlPaneLines(const QStringList &lines);
    bool scraperRunning() const { return m_scraperBusy; }
    QString listingSite() const;
    // The dialog of Save xml (forSaving) or Load xml, owned by the caller.
    // Status panel 0 after a parse whose pages (addresses) gave no satellite.
    static QString pagesWithoutSatelliteText(const QStringList &urls);
    static QFileDialog *newXmlFileDialog(QWidget *parent, const QString &folder, const QString &fileName,
                                         bool forSaving);

private:
    // Catalogue (transponders_catalogue.cpp)
    void connectCatalogue();
    void CheckBox3Click();  // "Select all"
    void BitBtn5Click();    // "Clear satellites"
    void BitBtn19Click();   // "Delete "
    void Button1Click();    // "Save satellites" (BitBtn14)
    void Button2Click();    // "Load satellites" (BitBtn13)
    void ListView1ColumnClick(int column); // header click: sort by that column

    bool saveCatalogue();
    void watchCatalogueChanges();

    // xml pane and runs (transponders_tab.cpp)
    bool saveXml();
    void markXmlUnchanged(const QStringList &lines);
    void connectTransponders();
    void decorate();
    void BitBtn2Click();  // Parse selected satellites to xml
    void BitBtn3Click();  // Clear xml
    void BitBtn1Click();  // Save xml
    void BitBtn4Click();  // Load xml
    void BitBtn15Click(); // Download satellites
    void BitBtn16Click(); // Download HD satellites
    void BitBtn6Click();  // Add satellite
    void StopRunClick();  // Stop beside the progress bar
    void HTTP1Status(const QString &text);
    void HTTP1Work(qint64 bytes);
    void HTTP1WorkEnd();
    void setScraperBusy(bool busy);
    void startIndexRun(const QStringList &pagePaths);
    void refreshPaneDuringRun();
    QString failedRowText(const QString &error) const;

    TForm1 &m_shell;
    Ui::TForm1 *ui;

    CatalogueModel *m_catalogue = nullptr;
    CatalogueView *m_catalogueView = nullptr; // the list's drawing, header and row moving

    TransponderScraper *m_transponderScraper = nullptr;
    IndexScraper *m_indexScraper = nullptr;
    AddSatellite *m_addSatellite = nullptr;
    QVector<TransponderScraper::Row> m_runRows; // the parse's rows, and how many are done
    int m_runDone = 0;
    QString m_addSatelliteUrl;
    qint64 m_paneShownAtMs = 0;     // when the pane last showed a running parse's lines
    QStringList m_pagesWithoutSatellite; // of the running parse: pages that wrote nothing
    qint64 m_paneRefreshCostMs = 0; // what that took
    QString m_saveXmlFileName;      // each dialog offers the last name chosen in it
    QString m_openXmlFileName;
    bool m_scraperBusy = false;

    // Unsaved work (transponders_unsaved.cpp)
    QString m_xmlSavedText; // the pane's text when it was last loaded or saved
    bool m_catalogueChanged = false;
};
