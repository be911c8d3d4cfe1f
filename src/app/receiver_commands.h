#pragma once
// The window's one-click commands with the receiver: the Ftp tab's Connect button, "Get from Dreambox",
// "Upload to Dreambox" and "Edit card sharing". They reach the xml pane, the Ftp tab's client and editor
// and the settings through the tabs' public interfaces; the work itself is the receiver exchange's.
#include <QObject>
#include <functional>

class TForm1;
class ReceiverConnection;
class ReceiverExchange;
class ReceiverWebInterface;
class TelnetRestart;
class SshReceiverCommand;
struct ReceiverLogin;

class ReceiverCommands : public QObject
{
    Q_OBJECT
public:
    explicit ReceiverCommands(TForm1 &shell);
    ReceiverExchange &exchange() { return *m_exchange; }

    // Asked before every upload, once the receiver's copy is backed up: what it replaces and sends, and
    // the problems found; true uploads. cancelIsDefault when the text looks wrong. Tests replace it.
    std::function<bool(const QString &question, bool cancelIsDefault)> confirmUpload;
    // Asked when the receiver reads another satellites.xml than the one in the settings' folder.
    std::function<int(const QStringList &otherFiles)> askOverride; // a ReceiverExchange::OverrideChoice
    // Offered after a stored upload, and when the web interface cannot be reached. Tests replace them.
    std::function<bool(const QString &question)> confirmRestart;
    std::function<bool(const QString &question)> confirmTelnetRestart;
    // The receiver's FTP port; tests point it at their own server.
    quint16 ftpPort = 21;

    void BitBtn9Click();          // Connect: log in with the settings
    void BitBtn17Click();         // Get from Dreambox
    void BitBtn18Click();         // Upload to Dreambox
    void Editcardsharing1Click(); // Tools, Edit card sharing
    // After a settings restore put files back: the same reload and GUI restart offer as after an upload.
    void offerReloadAndRestart();

private:
    ReceiverLogin settingsLogin();
    ReceiverConnection *sshConnection() const; // the window's connection when SSH is chosen
    void MFtp1XmlReceived(const QStringList &lines);
    void MFtp1CardSharingReceived(const QString &localPath);
    void MFtp1XmlStored();
    QString storedText() const;
    QString cardSharingRemotePath() const;
    void restartGui();
    void restartThroughTelnet();

    TForm1 &m_shell;
    ReceiverExchange *m_exchange = nullptr;
    ReceiverWebInterface *m_web = nullptr;
    TelnetRestart *m_telnet = nullptr;
    QString m_loginFailureShown; // on the Ftp tab's status bar until a later login serves its requests
    SshReceiverCommand *m_sshRestart = nullptr; // the same restart when SSH is chosen
};
