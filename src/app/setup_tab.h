#pragma once
// The Setup tab: the five receiver settings and the Telnet port. Each change of a field is stored at once;
// the other tabs read the fields' current texts through this class.
#include <QObject>
#include <QString>

class TForm1;
namespace Ui { class TForm1; }

class SetupTab : public QObject
{
    Q_OBJECT
public:
    explicit SetupTab(TForm1 &shell);

    // Start-up step: the stored settings into the fields, the fields' defaults into the store.
    QString startupSettings();

    QString receiverAddress() const; // Edit1
    QString login() const;           // Edit2
    QString password() const;        // Edit3
    QString xmlFolder() const;       // Edit4, the receiver's folder of satellites.xml
    QString bouquetFolder() const;   // Edit5
    quint16 telnetPort() const;      // spnedtPort
    // The receiver's web interface: its port (stored as "webport", default 80) and https ("https", "1" on).
    quint16 webPort() const;         // spnedtWebPort
    bool webHttps() const;           // chkWebHttps
    // FTP passive mode for the window's logins (stored as "passive", on by default).
    bool passiveFtp() const;         // chkPassive
    // How the receiver is reached: "FTP + Telnet" or "SSH (SFTP)" (stored as "protocol": ftp or sftp),
    // the SSH port ("ssh_port", default 22) and an optional private key file ("ssh_key").
    bool sshChosen() const;          // cmbProtocol
    quint16 sshPort() const;         // spnedtSshPort
    QString sshKeyFile() const;      // edtSshKey

private:
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();
    void storeField(int index);
    void showPasswordBackend();
    void loadWebSettings();
    void loadWindowSettings();
    void loadConnectionSettings();
    void showConnectionChoice();
    void browseSshKey();
    void storeValue(const char *name, const QString &text);

    TForm1 &m_shell;
    Ui::TForm1 *ui;
};
