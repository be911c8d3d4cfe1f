#pragma once
// SSH servers on loopback for the tests: OpenSSH's sshd and dropbear (as receivers run it, with OpenSSH's
// sftp-server as its SFTP subsystem). Each has host keys of its own, a test user of its own (created when
// missing, home "/", a shell, a password) allowed as the only user, and a root folder for files owned by
// that user. Needs root. Same rules as the other peers: skipped when they cannot start, unless required.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace peers {

class SshPeerBase
{
public:
    virtual ~SshPeerBase();
    quint16 port() const { return m_port; }
    // The folder for the test's files, owned by the test user (an absolute path on the server too).
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // The host key's fingerprint as OpenSSH shows it ("SHA256:...").
    QString hostKeyFingerprint() const { return m_fingerprint; }
    // Makes a new host key and restarts on the same port, as a reflashed receiver would.
    bool changeHostKey(QString *error);
    void stop();
    // Makes a file or folder in the root belong to the test user, as if it had uploaded it.
    void giveToUser(const QString &path) const;
    virtual QString user() const = 0;
    virtual QString password() const = 0;

protected:
    bool prepare(QString *error);
    virtual bool makeHostKey(QString *error) = 0;
    virtual bool launch(QString *error) = 0;
    bool startWithRetries(QString *error);

    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_fingerprint;
};

class SshPeer : public SshPeerBase
{
public:
    struct Options {
        bool sftp = true; // the internal-sftp subsystem
        // Run instead of every command the client asks for (sshd's ForceCommand; the command asked for
        // is in $SSH_ORIGINAL_COMMAND): a harmless stand-in for commands such as reboot.
        QString forceCommand;
    };
    bool start(QString *error) { return start(Options{}, error); }
    bool start(Options options, QString *error);
    QString user() const override { return QStringLiteral("sarvssh"); }
    QString password() const override { return QStringLiteral("Ssh-peer-5"); }
    // A private key (OpenSSH format, ed25519) this server accepts for the user, and its passphrase.
    QString clientKeyFile() const { return m_dir.filePath(QStringLiteral("client_ed25519")); }
    static QString clientKeyPassphrase() { return QStringLiteral("key-phrase-3"); }

protected:
    bool makeHostKey(QString *error) override;
    bool launch(QString *error) override;

private:
    Options m_options;
};

class DropbearPeer : public SshPeerBase
{
public:
    bool start(QString *error);
    QString user() const override { return QStringLiteral("sarvdrop"); }
    QString password() const override { return QStringLiteral("Drop-peer-4"); }

protected:
    bool makeHostKey(QString *error) override;
    bool launch(QString *error) override;
};

} // namespace peers
