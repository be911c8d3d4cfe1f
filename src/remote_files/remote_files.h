#pragma once
// RemoteFiles: the file work on the receiver that the Ftp tab, the receiver exchange, backup and restore and
// sarvento-cli need, independent of the protocol that carries it (FTP over TMFtp, SFTP over SSH). Callers see
// absolute remote paths only; an implementation keeps whatever working folder its protocol needs to itself.
//
// Every operation returns at once and is queued; queued operations run one after another in the order they
// were asked for. Each ends exactly once, with its callback called from the event loop (never from inside
// the call that asked for it). abort() ends the running operation and every queued one with
// RemoteError::Aborted and leaves the session usable when the protocol allows. No widgets here.
#include "remote_entry.h"

#include <QObject>
#include <QString>
#include <functional>

enum class RemoteError {
    None,
    HostNotFound,
    ConnectionRefused,
    LoginRefused,     // wrong user name, password or key
    HostKeyUnknown,   // SSH: the user did not accept an unknown host key
    HostKeyChanged,   // SSH: the host key differs from the stored one
    SubsystemMissing, // SSH: the server has no SFTP subsystem
    NoSuchFile,
    PermissionDenied,
    DiskFull,
    AlreadyExists,
    TimedOut,        // a reply or data did not come within the deadline
    ConnectionLost,  // the session ended while an operation ran or was queued
    Aborted,
    LocalFileError,  // the local file could not be read or written
    NotConnected,
    Protocol,        // anything else the server answered
};

// What an operation ended with. message names what failed ("Connection refused by 127.0.0.1:21",
// "/etc/enigma2/lamedb: Permission denied"); empty when ok.
struct RemoteResult {
    RemoteError error = RemoteError::None;
    QString message;
    bool ok() const { return error == RemoteError::None; }
};

struct RemoteEndpoint {
    QString host;
    quint16 port = 0; // 0: the protocol's default
    QString user;
    QString password;
    QString privateKeyFile; // SSH only; empty: password login
    QString keyPassphrase;  // SSH only; for an encrypted private key
    bool passive = true;    // FTP only
    int replyTimeoutMs = 60 * 1000; // a reply must come within this of its request
    int dataTimeoutMs = 60 * 1000;  // a transfer fails when its data is silent this long
};

class RemoteFiles : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const RemoteResult &)>;
    using Listed = std::function<void(const RemoteResult &, const RemoteEntryList &)>;
    // done bytes, total bytes (-1 when unknown)
    using Progress = std::function<void(qint64 done, qint64 total)>;

    using QObject::QObject;
    ~RemoteFiles() override = default;

    // "ftp" or "sftp": for logs and messages.
    virtual QString protocolName() const = 0;

    virtual void connectToHost(const RemoteEndpoint &endpoint, Done done) = 0;
    // Ends the session; queued operations end with ConnectionLost.
    virtual void disconnectFromHost() = 0;
    virtual bool isConnected() const = 0;
    // An operation is running or queued.
    virtual bool isBusy() const = 0;
    // The folder the server put the session in after login ("/" when it does not say).
    virtual QString homeFolder() const = 0;

    // The entries of a folder, without "." and "..".
    virtual void list(const QString &folder, Listed done) = 0;
    // Downloads to localFile: written beside it and moved over it only when whole, so a failed download
    // leaves an existing local file as it was.
    virtual void get(const QString &remoteFile, const QString &localFile, Progress progress, Done done) = 0;
    // Uploads localFile, replacing remoteFile. The caller asks the user before replacing anything.
    virtual void put(const QString &localFile, const QString &remoteFile, Progress progress, Done done) = 0;
    virtual void makeDirectory(const QString &folder, Done done) = 0;
    virtual void removeDirectory(const QString &folder, Done done) = 0; // an empty folder
    virtual void removeFile(const QString &file, Done done) = 0;
    virtual void changeMode(const QString &path, int mode, Done done) = 0; // mode: permission bits, 0 to 07777
    virtual void rename(const QString &from, const QString &to, Done done) = 0;
    // Ends the running operation and the queued ones with Aborted.
    virtual void abort() = 0;

signals:
    // One line for the session log: commands and replies, passwords masked.
    void logLine(const QString &line);
    // The session ended, asked for or not; why is empty when asked for.
    void disconnected(const QString &why);
};

// The text shown for an error kind when a message is empty.
QString remoteErrorText(RemoteError error);
