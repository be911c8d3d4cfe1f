#pragma once
// The main window. It owns every control and engine object for the whole run; its handlers keep
// the names of the controls they serve and stay thin: read the controls, call the engine, show the result.
// The handlers are spread over one file per tab (form1_*.cpp).
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
namespace Ui { class TForm1; }
QT_END_NAMESPACE

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(const QStringList &arguments, QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up steps, in their fixed order. Runs once, after construction and before the first show.
    void FormCreate();

    Ui::TForm1 *form() const { return ui.get(); }
    QString workingFolder() const { return m_workingFolder; }
    QString programFolder() const { return m_programFolder; }
    QString websiteAddress() const { return m_website; }

    // Status bar panels 0, 1 and 2.
    void setStatusPanel(int index, const QString &text);
    QString statusPanel(int index) const;

    // Everything the window asks of the desktop goes through these, so tests can stand in for them.
    struct Desktop {
        std::function<void(const QString &address)> openAddress;
        std::function<void(const QString &text)> showMessage; // a plain note
        std::function<void(const QString &text)> showError;   // the standard error box
    };
    Desktop desktop;

    // The pending one-click requests, served after the next FTP login.
    bool PendingGetXml = false;
    bool PendingPutXml = false;
    bool PendingCardSharing = false;

    static QString mailtoText(const QString &email, const QString &version);

private slots:
    // Shell (form1.cpp)
    void Exit1Click();
    void ransponders1Click();
    void elnet1Click();
    void Ftp1Click();
    void Setup1Click();
    void Editcardsharing1Click();
    void About1Click();
    void Website1Click();
    void Email1Click();
    void mxTPButton123Click();
    void mxTPButton1Click();

    // Setup tab (form1_setup.cpp)
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();

private:
    void connectShell();
    void decorateTopPanel();
    void decorateTranspondersTab();
    void decorateFtpTab();
    static QPixmap eyeIcon();
    QString startupWorkingFolder();

    // Setup tab (form1_setup.cpp)
    void connectSetup();
    QString startupSettings();
    void storeField(int index);
    void showPasswordBackend();

    // Transponders tab: catalogue (form1_catalogue.cpp)
    void connectCatalogue();
    QString startupCatalogue(); // start-up steps 8 to 12
    void refreshRowCount();     // Label8
    void CheckBox3Click();      // "Select all"
    void BitBtn5Click();        // "Clear satellites"
    void BitBtn19Click();       // "Delete "
    void Button1Click();        // "Save satellites" (BitBtn14)
    void Button2Click();        // "Load satellites" (BitBtn13)
    void ListView1ColumnClick(int column); // header click: sort by that column

    // Transponders tab: xml pane and scrapers (form1_transponders.cpp)
    void connectTransponders();
    QString startupXml(); // start-up step 13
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

    // Telnet tab (form1_telnet.cpp)
    void connectTelnet();
    void btnConnectClick();
    void btnDisconnectClick();
    void TelnetClient1Connected();
    void TelnetClient1Connect();
    void TelnetClient1DataAvailable(class TTelnetClient *Sender, const QByteArray &Buffer);
    void edtSendCommandKeyPress(QChar Key);
    void BitBtn7Click();
    void BitBtn8Click();
    void SendTelnetLine(const QString &text);

    std::unique_ptr<Ui::TForm1> ui;
    QStringList m_arguments;
    QString m_workingFolder;
    QString m_programFolder;
    QString m_supportEmail;
    QString m_website;
    QString m_productName;
    QLabel *m_statusPanels[3] = {};

    // --- catalogue state ---
    class CatalogueModel *m_catalogue = nullptr;
    class CatalogueView *m_catalogueView = nullptr; // the list's drawing, header and row moving



    // --- xml pane and scraper state ---
public:
    // The xml pane's file dialogs and Add satellite's input box; tests replace them.
    struct XmlDialogs {
        std::function<QString(const QString &folder, const QString &fileName)> openXml; // empty: cancelled
        std::function<QString(const QString &folder, const QString &fileName)> saveXml; // empty: cancelled
        std::function<QString(const QString &caption, const QString &prompt, const QString &preset)> inputBox;
    };
    XmlDialogs xmlDialogs;
    class PageFetch *HTTP1 = nullptr; // the listing site's pages
    class PoliteFetch *m_politeFetch = nullptr; // HTTP1, paced per host, a server error tried twice
    QStringList xmlPaneLines() const;
    void setXmlPaneLines(const QStringList &lines);
    bool scraperRunning() const { return m_scraperBusy; }
    QString listingSite() const;
    // The dialog of Save xml (forSaving) or Load xml, owned by the caller.
    static class QFileDialog *newXmlFileDialog(QWidget *parent, const QString &folder, const QString &fileName,
                                               bool forSaving);

private:
    void setScraperBusy(bool busy);
    void startIndexRun(const QStringList &pagePaths);
    class TransponderScraper *m_transponderScraper = nullptr;
    class IndexScraper *m_indexScraper = nullptr;
    class AddSatellite *m_addSatellite = nullptr;
    void refreshPaneDuringRun();
    qint64 m_paneShownAtMs = 0;   // when the pane last showed a running parse's lines
    qint64 m_paneRefreshCostMs = 0; // what that took
    QString m_saveXmlFileName; // each dialog offers the last name chosen in it
    QString m_openXmlFileName;
    bool m_scraperBusy = false;



    // --- Telnet console state ---
    class TTelnetClient *TelnetClient1 = nullptr;
    std::shared_ptr<class TelnetLogin> m_telnetLogin; // shared_ptr: form1.cpp need not know the type


};
