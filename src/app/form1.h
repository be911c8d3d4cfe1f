#pragma once
// The main window: the shell that builds the four tabs, routes the menu and runs the start-up steps in their
// order. Each tab is a class of its own (transponders_tab.h, telnet_tab.h, ftp_tab.h, setup_tab.h) that owns
// that tab's engine objects, state and handlers; the shell keeps only the top panel, the menu and the status bar.
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
namespace Ui { class TForm1; }
QT_END_NAMESPACE

class TranspondersTab;
class TelnetTab;
class FtpTab;
class SetupTab;
class ReceiverCommands;
class ReceiverConnection;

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

    TranspondersTab *transponders() const { return m_transponders; }
    TelnetTab *telnet() const { return m_telnet; }
    FtpTab *ftp() const { return m_ftp; }
    SetupTab *setup() const { return m_setup; }
    ReceiverCommands *receiver() const { return m_receiver; }
    // How the receiver is reached (the Setup tab's choice), for every tab that talks to it.
    ReceiverConnection *connection() const { return m_connection; }

    // Each tab has its own three status bar texts; the bar shows those of the tab on screen.
    enum Page { TranspondersPage = 0, TelnetPage = 1, FtpPage = 2, SetupPage = 3 };
    void setTabStatus(Page page, int index, const QString &text);
    QString tabStatus(Page page, int index) const;
    // Panel texts of the Transponders tab (its runs and page fetches).
    void setStatusPanel(int index, const QString &text) { setTabStatus(TranspondersPage, index, text); }
    // The Transponders tab's panel texts.
    QString statusPanel(int index) const;
    // What the status bar shows now.
    QString shownStatusPanel(int index) const;

    // Everything the window asks of the desktop goes through these, so tests can stand in for them.
    struct Desktop {
        std::function<void(const QString &address)> openAddress;
        std::function<void(const QString &text)> showMessage; // a plain note
        std::function<void(const QString &text)> showError;   // the standard error box
        std::function<void(const QString &richText)> showAbout;
        // Before closing with unsaved work: Save, Discard or Cancel.
        enum class Answer { Save, Discard, Cancel };
        std::function<Answer(const QString &text)> askSaveChanges;
        // Before something is deleted, replaced or interrupted: true goes ahead. No is the default.
        std::function<bool(const QString &title, const QString &question)> askYesNo;
    };
    Desktop desktop;

    static QString mailtoText(const QString &email, const QString &version);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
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

private:
    void connectShell();
    void decorateTopPanel();
    void keepFixedPanelsWhole();
    QString startupWorkingFolder();

    std::unique_ptr<Ui::TForm1> ui;
    QStringList m_arguments;
    QString m_workingFolder;
    QString m_programFolder;
    QString m_supportEmail;
    QString m_website;
    QString m_productName;
    QLabel *m_statusPanels[3] = {};
    QString m_tabStatus[4][3];
    void showTabStatus();
    void placeWindow();
public:
    // Help > About's rich text.
    QString aboutText() const;
private:
    bool m_closeSettled = false; // the editor's text was saved or dropped on the way to closing

    SetupTab *m_setup = nullptr;
    TranspondersTab *m_transponders = nullptr;
    TelnetTab *m_telnet = nullptr;
    FtpTab *m_ftp = nullptr;
    ReceiverCommands *m_receiver = nullptr;
    ReceiverConnection *m_connection = nullptr;
};
