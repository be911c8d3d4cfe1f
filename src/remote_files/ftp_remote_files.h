#pragma once
// FtpRemoteFiles: RemoteFiles over the program's own FTP client. It owns its TMFtp session; operations run one
// after another, each waiting for the engine's completion event of the command it sent. Listings always ask
// the server (never the listing cache): a backup must see the box as it is now.
//
// Names travel as UTF-8 on the wire (as enigma2 images write them); a name that is not valid UTF-8 is shown
// as the single-byte text the server sent.
#include "remote_files.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <memory>

class TMFtp;

class FtpRemoteFiles : public RemoteFiles
{
    Q_OBJECT
public:
    explicit FtpRemoteFiles(QObject *parent = nullptr);
    ~FtpRemoteFiles() override;

    QString protocolName() const override { return QStringLiteral("ftp"); }
    void connectToHost(const RemoteEndpoint &endpoint, Done done) override;
    void disconnectFromHost() override;
    bool isConnected() const override;
    bool isBusy() const override { return m_current || !m_queue.isEmpty(); }
    QString homeFolder() const override { return m_home; }

    void list(const QString &folder, Listed done) override;
    void get(const QString &remoteFile, const QString &localFile, Progress progress, Done done) override;
    void put(const QString &localFile, const QString &remoteFile, Progress progress, Done done) override;
    void makeDirectory(const QString &folder, Done done) override;
    void removeDirectory(const QString &folder, Done done) override;
    void removeFile(const QString &file, Done done) override;
    void changeMode(const QString &path, int mode, Done done) override;
    void rename(const QString &from, const QString &to, Done done) override;
    void abort() override;

    // The engine, for its session log and tests; operations go through this class only.
    TMFtp &engine() { return *m_ftp; }

    // A path as the engine sends it (UTF-8 bytes carried in its single-byte text) and a name back.
    static QString toWire(const QString &path);
    static QString fromWire(const QString &name);

private:
    enum class Kind { Connect, List, ListRefresh, Get, Put, MakeDir, RemoveDir, RemoveFile, ChangeMode, Rename, Flush };
    struct Op {
        Kind kind;
        QString path, other; // other: the local file, or the rename's target
        int mode = 0;
        RemoteEndpoint endpoint;
        Done done;
        Listed listed;
        Progress progress;
        qint64 total = -1;
    };

    void enqueue(Op op);
    void pump();
    void start();
    void complete(RemoteError error, const QString &message, const RemoteEntryList &entries = {});
    void failWithEngine(RemoteError fallback, const QString &what);
    void onEvent(int kind);
    void onQuit();
    void onTimeout();
    void failAll(RemoteError error, const QString &message);
    RemoteEntryList listedEntries() const;
    RemoteError errorFromReply(RemoteError fallback) const;
    static QString partFile(const QString &localFile);

    std::unique_ptr<TMFtp> m_ftp;
    QQueue<Op> m_queue;
    std::unique_ptr<Op> m_current;
    QString m_home;
    bool m_stepError = false;
    int m_errorKind = 0;
    QString m_errorText;
    bool m_everConnected = false;
    QString m_abortedPart;  // an aborted download's part file, removed when the engine has let go of it
    qint64 m_lastBytes = -1;
    int m_replyTimeoutMs = 60 * 1000;
    int m_dataTimeoutMs = 60 * 1000;
    QTimer m_watchdog;  // no reply or data for too long
    QTimer m_idlePoll;  // waits for the engine to be idle (keep-alive, an aborted transfer's end)
    bool m_drain = false; // a transfer was aborted: the next command is a harmless one
    QTimer m_progress;  // transfer progress, read from the engine's byte count
    QDeadlineTimer m_idleDeadline;
};
