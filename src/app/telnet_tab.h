#pragma once
// The Telnet tab: a plain line console on the receiver's Telnet service, with the automatic login and the
// two one-click commands. It reads the receiver's address, login and password from the Setup tab.
#include <QObject>
#include <memory>

class TForm1;
class SetupTab;
class TTelnetClient;
class TelnetLogin;
namespace Ui { class TForm1; }

class TelnetTab : public QObject
{
    Q_OBJECT
public:
    TelnetTab(TForm1 &shell, SetupTab &setup);
    ~TelnetTab() override;

    TTelnetClient *client() const { return TelnetClient1; }

private:
    void btnConnectClick();
    void btnDisconnectClick();
    void TelnetClient1Connected();
    void TelnetClient1Connect();
    void TelnetClient1DataAvailable(TTelnetClient *Sender, const QByteArray &Buffer);
    void edtSendCommandKeyPress(QChar Key);
    void BitBtn7Click(); // Full Reboot
    void BitBtn8Click(); // Restart Enigma
    void SendTelnetLine(const QString &text);

    TForm1 &m_shell;
    SetupTab &m_setup;
    Ui::TForm1 *ui;
    TTelnetClient *TelnetClient1 = nullptr;
    std::unique_ptr<TelnetLogin> m_telnetLogin;
};
