#pragma once
// TMFtp: the FTP client, driven by events. Every operation returns at once; the owner hears of its
// progress and end through OnFtpInfo, OnFtpError, OnFtpBusy, OnFtpReady and one completion event
// per operation, and the views through their listener slots.
//
// Each operation (login, a folder command, a listing, a download, an upload, a batch) is a small
// state object of its own (ops/): it sends its commands, counts the final replies they are owed,
// is fed each complete reply while it is the current one, and ends exactly once. The session
// keeps the control connection, assembles replies and hands each to the current operation; a
// complete reply nobody is owed (none outstanding, or read before the one outstanding command was
// sent) is logged with ftpDebug and dropped. After Abort, the aborted command's reply and the
// ABOR's are both taken before the operation ends. An operation's end is announced from the
// event loop (OnFtpReady, then its completion); the data connection's later events belong to
// nobody. Limits: see ReplyLimitMs and DataSilenceLimitMs; the control connection is read at most
// 64 KiB per turn of the event loop.
//
//   ftp_core.cpp        events, listeners, sending, reply assembly and routing, ends, errors,
//                       keep-alive, the data connection's shared parts
//   ftp_login.cpp       connect, retries, the session's end, Abort
//   ftp_operations.cpp  the public operations: each starts its state object
//   ftp_listing.cpp     the listing cache
//   ops/                one file per operation; ftp_data_op.* holds what listings and transfers share
#include "ftp_file_info_list.h"
#include "ftp_server_type.h"
#include "ftp_sock.h"
#include "ftp_text.h"
#include "ftp_types.h"

#include <QFileDevice>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class FtpOperation;
class QFileDevice;
class QTimer;

class TMFtp : public TMSocket
{
public:
    using InfoHandler = std::function<void(TMFtp *, FtpInfo, const QString &addInfo)>;
    using ErrorHandler = std::function<void(TMFtp *, FtpError, const QString &addInfo)>;
    using NeedInfoHandler = std::function<void(TMFtp *, TMFtpInfoNeeded, QString &value)>;
    using NotifyHandler = std::function<void(TMFtp *)>;
    using ReplyHandler = std::function<void(TMFtp *, const QString &line)>;

    explicit TMFtp(QObject *parent = nullptr);
    ~TMFtp() override;

    // --- properties ---
    // Server and Port come from the socket; SetServer trims and tells a name from an address.
    QString Username = QStringLiteral("anonymous");
    QString Password;
    QString Account;
    int Retries = 3;            // connect attempts after the first one
    quint16 RetryInterval = 15; // seconds before a new attempt
    quint16 NoopInterval() const;
    void SetNoopInterval(quint16 seconds);
    bool Asynchronous() const { return m_asynchronous; }
    void SetAsynchronous(bool on); // ignored while Busy
    bool MultiThreaded = false;
    bool Passive = false;
    TMFtpTransferType TransferMode = BinaryTransfer;
    QString FileMask;
    bool Cache = true;
    int CacheExpire = 7;
    TMFtpServerType ServerType = ftpstAutoDetect;
    QString InitialDirectory;
    TMFtpProxyType ProxyType = proxyNone;
    QString ProxyServer;
    int ProxyPort = 21;
    QString ProxyUsername;
    QString ProxyPassword;
    QString Version() const;
    // Time-outs and retry intervals below one second, for tests: when set (> 0) they replace
    // RetryInterval x 1000.
    int RetryIntervalMs = 0;
    // Limits once connected. A reply must be complete within ReplyLimitMs of its command (or of the
    // reply before it); continuation lines do not extend it. A data connection may stay silent for
    // at most DataSilenceLimitMs. Either ends the session with ftpTimeOut and a text saying which.
    int ReplyLimitMs = 60000;
    int DataSilenceLimitMs = 60000;

    // A login the server refuses with 530 (to USER, PASS or ACCT) is not retried, whatever Retries
    // says: OnFtpError raises ftpLoginRefused with "Login refused by HOST: wrong user name or
    // password (REPLY)", REPLY being the server's own line, then the session ends ("Disconnected", OnFtpQuit, OnFtpReady).
    // A failed look-up, a refused connect or a connect time-out raises its OnFtpError and nothing
    // more (no retry, no session end): the attempt is given up and the client is free at once. A
    // server that closes the connection during the login is a login failure (ftpPrematureDisconnect),
    // retried like the others. However a session ends, nothing of it is running once its events
    // are raised: Refresh (from the cache) and Login work at once.

    // --- published events ---
    InfoHandler OnFtpInfo;
    ErrorHandler OnFtpError;
    NeedInfoHandler OnFtpNeedInfo;
    NotifyHandler OnFtpBusy, OnFtpReady, OnLoggedIn, OnDirectoryChanged, OnDirectoryCreated, OnDirectoryDeleted,
        OnFileDeleted, OnFileReceived, OnFileStored, OnListingDone, OnFtpQuit, OnAborted, OnFileRenamed,
        OnIndexFileReceived, OnFileTransferred, OnResolvedLinks;
    // Each complete reply line as the handlers see it (for session logs and scripts).
    ReplyHandler OnReply;

    // --- listener tables: 4 slots each, numbered 1 to 4; -1 when none is free or the handler is empty ---
    int AddNotifyListener(int kind, NotifyHandler handler);
    void RemoveNotifyListener(int kind, int slot);
    int AddInfoListener(InfoHandler handler);
    void RemoveInfoListener(int slot);
    int AddErrorListener(ErrorHandler handler);
    void RemoveErrorListener(int slot);

    // --- public state ---
    bool Connected() const { return m_connected; }
    bool Busy() const { return m_busy; }
    bool LoggedIn() const { return m_loggedIn; }
    QString CurrentDirectory() const { return m_currentDirectory; }
    QStringList BannerLines() const { return m_bannerLines; }
    qint64 BytesTransferred() const { return m_bytesTransferred; }
    bool ResumeSupported() const { return m_resumeSupported; }
    QString LastReply() const { return m_lastReply; }
    const TMFtpFileInfoList &Directories() const { return m_directories; }
    const TMFtpFileInfoList &Files() const { return m_files; }
    // Whether the last listing came from the cache.
    bool ListingFromCache() const { return m_fromCache; }

    // --- operations: all return at once unless Asynchronous is false ---
    void Login();
    // Closes the control connection at once, without QUIT.
    void Disconnect() { TMSocket::Disconnect(); }
    void ChangeDirectory(const QString &dir);
    void ChangeToParentDirectory();
    void CreateDirectory(const QString &name);
    void RemoveDirectory(const QString &name);
    void DeleteFile(const QString &name);
    // RNFR then RNTO. OnFileRenamed follows a rename the server confirmed; a refusal raises
    // OnFtpError (ftpPermissionDenied, with the server's reply) and no OnFileRenamed. OnFtpReady
    // follows either way.
    void Rename(const QString &from, const QString &to);
    void ChangeMode(const QString &name, bool ownerRead, bool ownerWrite, bool ownerExec, bool groupRead,
                    bool groupWrite, bool groupExec, bool otherRead, bool otherWrite, bool otherExec);
    // Lists the current directory into Directories and Files: from the cache when it is fresh,
    // else with LIST over a data connection.
    void Refresh();
    void GetFile(const QString &remoteFile, const QString &localFile);
    void PutFile(const QString &localFile, const QString &remoteFile);
    // Uploads the files in order: one OnFtpReady and one OnFileStored after the last.
    void PutFiles(const QStringList &localFiles, const QStringList &remoteFiles);
    // Whether the last download or upload (or every file of the last batch) arrived whole and was
    // confirmed by the server. A failed download leaves an existing local file as it was.
    bool LastTransferOk() const { return m_lastTransferOk; }
    void Abort();
    QString GetLocation() const;
    void OpenUrl(const QString &url);

protected:
    void AddressResolved() override;

private:
    friend class FtpOperation;
    friend class FtpLoginOp;
    friend class FtpUrlOp;
    friend class FtpChangeDirOp;
    friend class FtpCommandOp;
    friend class FtpRenameOp;
    friend class FtpChangeModeOp;
    friend class FtpNoopOp;
    friend class FtpDataOp;
    friend class FtpListingOp;
    friend class FtpDownloadOp;
    friend class FtpUploadOp;
    friend class FtpBatchUploadOp;

    // core
    void info(FtpInfo kind, const QString &text = QString());
    void error(FtpError kind, const QString &text = QString());
    void notify(int kind);
    bool startOperation();
    void startOp(std::unique_ptr<FtpOperation> op);
    FtpOperation *currentOp() const { return m_ops.empty() ? nullptr : m_ops.back().get(); }
    void retire(std::unique_ptr<FtpOperation> op);
    void retireAll();
    int repliesOwed() const;
    void waitStep();
    void waitWhileBusy();
    void writeCommand(const QString &command);
    void sendRaw(const QByteArray &bytes, bool urgent);
    void onControlData();
    void processLine(const QString &line, quint64 lineNumber);
    void restartReplyLimit();
    void onReplyLimit();
    void onDataSilence();
    void touchData();
    bool socketCheck();
    void fatalError(FtpError kind, const QString &text = QString());
    void finish();
    void onReadyMessage();
    void onQuitMessage();
    void onKeepAlive();
    void closeDataQuietly();

    // login and the session's end
    void connectAttempt(bool retry);
    void onControlConnected();
    void onControlDisconnected();
    void onControlTimeOut();
    void abandonAttempt(const FtpOperation *attempt);
    void endSession();
    void abortLogin();
    void askIfEmpty(TMFtpInfoNeeded need, QString &value);
    void markLoggedInByUrl();
    QString cacheFile(const QString &directory, bool folders) const;

    bool m_asynchronous = true;
    bool m_connected = false;
    bool m_busy = false;
    bool m_loggedIn = false;
    QString m_currentDirectory;
    QStringList m_bannerLines;
    qint64 m_bytesTransferred = 0;
    QString m_lastReply;

    int m_attemptsLeft = 0;
    bool m_retrying = false;
    bool m_sessionClosed = false;
    bool m_loginPending = false; // a Login call that has not ended yet, for the synchronous wait
    int m_urlMode = 0;           // 0 none, 1 reconnect for an address, 2 log in for an address
    QString m_urlPath;
    QString m_savedServer;
    quint16 m_savedPort = 0;
    bool m_resumeSupported = false;
    bool m_sizeSupported = true;
    bool m_noopSupported = true;
    FtpError m_errorCode = ftpNone;
    QString m_errorText;
    bool m_loginRefused = false; // a 530 to the login: the session ends without a retry
    bool m_inLine = false;       // a reply line is being handled: data waits for it
    // Reply pairing: how many lines had been read when the last command went out (a line read
    // before it cannot answer it).
    quint64 m_linesRead = 0;
    quint64 m_linesAtLastCommand = 0;
    QString m_lastCommand;       // its verb, for the reply limit's text
    bool m_finishPosted = false; // the ready message is on its way
    bool m_concluding = false;   // the ready message is ending operations: it sees every end itself
    bool m_dataLive = false;     // a data connection is expected or open: its silence limit runs
    bool m_lastTransferOk = false;
    QString m_lastType; // kept across sessions
    bool m_fromCache = false;
    TMFtpFileInfoList m_directories, m_files;

    // The running operation is the last one; a batch holds its current file's upload above it.
    std::vector<std::unique_ptr<FtpOperation>> m_ops;
    const FtpOperation *m_dataOwner = nullptr; // the operation the data connection's callbacks serve

    ftptext::LineSplitter m_splitter;
    ftptext::ReplyAssembler m_assembler;
    QTimer *m_keepAlive = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_replyTimer = nullptr;
    QTimer *m_dataTimer = nullptr;
    std::unique_ptr<TMSocket> m_listenSocket;
    std::unique_ptr<TMSocket> m_dataSocket;

    std::array<InfoHandler, 4> m_infoListeners;
    std::array<ErrorHandler, 4> m_errorListeners;
    std::array<std::array<NotifyHandler, 4>, 17> m_notifyListeners; // index = kind
};
