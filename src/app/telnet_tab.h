#pragma once
// The Telnet tab: a plain line console on the receiver's Telnet service, with the automatic login, the two
// one-click commands and a history of the commands typed. With SSH chosen on the Setup tab the same pane
// runs an SSH shell on a pseudo-terminal instead (the login is SSH's own). It reads the receiver's address, login and
// password from the Setup tab. Received text reaches the pane in batches, so no output can freeze the window.
#include "ssh_shell.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class TForm1;
class SetupTab;
class TTelnetClient;
class TelnetLogin;
class CommandHistory;
namespace output { class PaneFeed; }
namespace Ui { class TForm1; }

class TelnetTab : public QObject
{
    Q_OBJECT
public:
    TelnetTab(TForm1 &shell, SetupTab &setup);
    ~TelnetTab() override;

    TTelnetClient *client() const { return TelnetClient1; }
    // The SSH shell while one runs (SSH chosen), else null.
    SshShell *sshShell() const { return m_ssh; }
    // A console connection is up, Telnet or SSH.
    bool isConnected() const;
    // Shows all received text that waits for the pane's next update, now.
    void flushPane();

    // The pane is updated at most this often.
    static constexpr int kPaneIntervalMs = 50;
    // One update inserts slices of at most these many characters and lines, and stops after the time
    // given; the rest follows with the next update. So one update never holds the window for long.
    static constexpr int kPaneSliceChars = 8000;
    static constexpr int kPaneSliceLines = 1000;
    static constexpr int kPaneUpdateBudgetMs = 40;

private:
    void btnConnectClick();
    void btnDisconnectClick();
    void TelnetClient1Connected();
    void TelnetClient1Connect();
    void TelnetClient1DataAvailable(TTelnetClient *Sender, const QByteArray &Buffer);
    void edtSendCommandKeyPress(QChar Key);
    bool edtSendCommandHistoryKey(int key); // Up and Down
    void BitBtn7Click(); // Full Reboot
    void BitBtn8Click(); // Restart Enigma
    void SendTelnetLine(const QString &text);
    void connectSsh();
    void onSshFinished(const RemoteResult &result);
    void dropSsh();
    void feedPane(const QByteArray &bytes);
    QString consoleHost() const;

    void showDisconnected(const QString &statusText);
    void onConnectionEnded();
    void onConnectionError(const QString &text);
    void schedulePaneUpdate();
    void updatePane();
    void insertIntoPane(qsizetype maxChars, qsizetype maxLines);

    TForm1 &m_shell;
    SetupTab &m_setup;
    Ui::TForm1 *ui;
    TTelnetClient *TelnetClient1 = nullptr;
    std::unique_ptr<TelnetLogin> m_telnetLogin;
    std::unique_ptr<output::PaneFeed> m_paneFeed;
    std::unique_ptr<CommandHistory> m_history;
    QTimer m_paneTimer;
    QElapsedTimer m_sincePaneUpdate;
    bool m_fedSinceUpdate = false;
    QByteArray m_lastLineTail; // the end of the text received since the last line end
    QPointer<SshShell> m_ssh;  // the shell when the console runs over SSH
    QString m_sshWhere;        // its host:port, for messages

    // Idle: no connection wanted; a connection ending then is the user's own doing.
    enum class Phase { Idle, Connecting, Connected };
    Phase m_phase = Phase::Idle;
};
