#pragma once
// The program's own known-hosts file: one line per trusted host key, in OpenSSH's form
// ("[host]:port type base64" or "host type base64" for port 22), so a person can read and edit it.
// The file is rewritten whole through QSaveFile; lines it does not understand are kept as they are.
#include <QByteArray>
#include <QList>
#include <QString>

struct HostKey {
    QString type;   // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    QByteArray blob; // the key as the server sent it
    // "SHA256:" and the unpadded base64 of the key's SHA-256, as OpenSSH shows it.
    QString fingerprint() const;
};

class HostKeyStore
{
public:
    explicit HostKeyStore(const QString &file) : m_file(file) {}
    QString file() const { return m_file; }

    enum class Match { Known, Unknown, Changed };
    // Known: this key is stored for host:port. Changed: other keys are stored for it (of any type: a
    // server that suddenly shows another kind of key is treated as changed). Unknown: nothing stored.
    Match check(const QString &host, quint16 port, const HostKey &key, QString *error = nullptr) const;
    // The keys stored for host:port (empty when none, or the file cannot be read).
    QList<HostKey> keysFor(const QString &host, quint16 port) const;
    // Stores key for host:port, replacing whatever was stored for it.
    bool store(const QString &host, quint16 port, const HostKey &key, QString *error);

    // "[host]:port", or "host" for port 22.
    static QString hostPattern(const QString &host, quint16 port);

private:
    QString m_file;
};
