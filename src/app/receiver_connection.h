#pragma once
// How the window reaches the receiver: the Setup tab's choice of "FTP + Telnet" or "SSH (SFTP)", the
// login of the settings, and for SSH the program's known-hosts file with the window's questions about
// host keys and a key's passphrase. One per window (TForm1::connection()); every tab that talks to the
// receiver asks it for the endpoint and its file access instead of building its own.
#include "remote_files.h"
#include "ssh_session.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TForm1;

enum class ReceiverProtocol { FtpTelnet, Ssh };

class ReceiverConnection : public QObject
{
    Q_OBJECT
public:
    explicit ReceiverConnection(TForm1 &shell);

    // The Setup tab's choice.
    ReceiverProtocol protocol() const;
    bool isSsh() const { return protocol() == ReceiverProtocol::Ssh; }
    // Host, user and password of the settings; port: the FTP port or the SSH port for the choice. With SSH
    // and a key file: the key and its passphrase (asked once per run when the key has one).
    RemoteEndpoint endpoint() const;
    // The file access for the choice: FtpRemoteFiles, or SftpRemoteFiles checking host keys against the
    // program's known-hosts file with the window's questions.
    std::unique_ptr<RemoteFiles> makeFiles();
    // The same known-hosts file and questions on a session opened by hand (console, commands).
    void prepareSession(SshSession &session);
    // A login was refused: a passphrase kept for this run may be the wrong one, so it is asked again.
    void noteResult(const RemoteResult &result);

    // The window's questions; tests replace them.
    // First connection to a host: answer(true) trusts and stores the key.
    std::function<void(const HostKeyQuestionInfo &, std::function<void(bool)> answer)> askHostKey;
    // A known host shows another key: answer(true) only after the user confirmed replacing the stored key.
    SshSession::ChangedKeyQuestion askChangedHostKey;
    // The passphrase of keyFile; nullopt when the user cancels.
    std::function<std::optional<QString>(const QString &keyFile)> askPassphrase;

private:
    void showHostKeyQuestion(const HostKeyQuestionInfo &info, std::function<void(bool)> answer);
    void showChangedHostKey(const HostKeyQuestionInfo &info, const QList<HostKey> &stored,
                            std::function<void(bool)> answer);

    TForm1 &m_shell;
    // Kept in memory for this run only, for the key file it belongs to; never stored or logged.
    mutable QString m_passphraseKey;
    mutable QString m_passphrase;
};
