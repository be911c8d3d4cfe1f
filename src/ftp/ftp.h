#pragma once
// TMFtp: the FTP client, driven by events. Every operation sends one command and returns; each reply
// is handled when it arrives, and its handler decides on the next command until the operation
// finishes. The owner hears of it through OnFtpInfo, OnFtpError, OnFtpBusy, OnFtpReady and one
// completion event per operation, and the views through their listener slots.
//
// Pairing: the session counts the final replies its commands are owed. A complete reply nobody is
// owed (none outstanding, or read before the one outstanding command was sent) is logged with
// ftpDebug and dropped; after Abort, the aborted command's reply and the ABOR's are both taken
// before the operation ends. An operation ends exactly once: its completion is posted once, and the
// data connection's later events belong to nobody. Limits: see ReplyLimitMs and DataSilenceLimitMs;
// the control connection is read at most 64 KiB per turn of the event loop.
//
// The session's own socket is the control connection. The code is split by concern:
//   ftp_core.cpp       events, listeners, commands, reply assembly, finishing, errors, keep-alive
//   ftp_login.cpp      connect, login with proxies and retries, SYST, REST probe, session end, Abort
//   ftp_directory.cpp  CWD, CDUP, MKD, RMD, DELE, SITE CHMOD, OpenUrl, GetLocation
//   ftp_listing.cpp    the directory listing and its cache
//   ftp_data_connection.cpp  TYPE, PORT/PASV, the data connection and a transfer's end
//   ftp_download.cpp   RETR with resume
//   ftp_upload.cpp     STOR with resume
//   ftp_batch.cpp      several uploads as one operation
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
    // Operation codes; the ready message raises the completion kind that belongs to the code.
    enum Op {
        opNone = 0,
        opLogin = 1,
        opChangeDir = 2,
        opMakeDir = 3,
        opRemoveDir = 5,
        opDelete = 7,
        opRename = 8,
        opDownload = 10,
        opUpload = 12,
        opBatchUpload = 13,
        opListing = 14,
        opParentDir = 17,
        opNoop = 19,
    };
    using Handler = void (TMFtp::*)(const QString &line);

    // core
    void info(FtpInfo kind, const QString &text = QString());
    void error(FtpError kind, const QString &text = QString());
    void notify(int kind);
    bool startOperation(int op);
    void waitStep();
    void waitWhileBusy();
    void sendCommand(const QString &command, Handler handler);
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
    void postReady();
    void onReadyMessage();
    void onQuitMessage();
    void onKeepAlive();
    void noopReply(const QString &line);

    // login
    void connectAttempt(bool retry);
    void onControlConnected();
    void onControlDisconnected();
    void onControlTimeOut();
    void welcomeReply(const QString &line);
    void sendUser();
    void hostReply(const QString &line);
    void openReply(const QString &line);
    void proxyUserReply(const QString &line);
    void proxyPassReply(const QString &line);
    void siteReply(const QString &line);
    void userReply(const QString &line);
    void passReply(const QString &line);
    void acctReply(const QString &line);
    void systemStep();
    void systReply(const QString &line);
    void restReply(const QString &line);
    void restZeroReply(const QString &line);
    void continueAfterLogin();
    void initialCwdReply(const QString &line);
    void loginPwdReply(const QString &line);
    void endSession();
    void askIfEmpty(TMFtpInfoNeeded need, QString &value);
    void abortTransfer();
    void abortReply(const QString &line);

    // listing
    void listAfterType(const QString &line);
    void listStep(const QString &line);
    void listReply(const QString &line);
    void listingData();
    void listingCompleted();
    QString cacheFile(const QString &directory, bool folders) const;

    // transfers
    void askType(const QString &letter, Handler next);
    void requestDataConnection(const QString &reply);
    void pasvReply(const QString &line);
    void portReply(const QString &line);
    void installDataCallbacks(bool upload);
    void onAcceptReady();
    void dataConnected();
    void uploadStarted();
    void dataFinished();
    void closeBothDataSockets();
    void closeDataQuietly();
    void startUploadWriter();
    void finalizeTransfer();
    bool openDownload(bool overwriteExisting, bool append);
    void closeLocalFile();
    void downloadAfterType(const QString &line);
    void existingLocalFile(const QString &line);
    void downloadSizeReply(const QString &line);
    void plainDownload();
    void retrStep(const QString &line);
    void restDownloadStep(const QString &line);
    void restDownloadReply(const QString &line);
    void retrReply(const QString &line);
    void downloadData();
    void uploadAfterType(const QString &line);
    void uploadSizeReply(const QString &line);
    void startUpload(bool resume);
    void storStep(const QString &line);
    void restUploadStep(const QString &line);
    void restUploadReply(const QString &line);
    void storReply(const QString &line);
    void storFinalReply(const QString &line);
    void uploadWriter();
    void clearBatchItem();
    void startNextBatchFile();

    // directories
    void cwdReply(const QString &line);
    void pwdAfterCwdReply(const QString &line);
    void simpleReply(const QString &line);
    void rmdReply(const QString &line);
    void chmodReply(const QString &line);
    void rnfrReply(const QString &line);
    void rntoReply(const QString &line);
    void loginRefused(const QString &reply);
    void quitForUrlReply(const QString &line);
    void urlStep();
    void urlCwdReply(const QString &line);
    void urlFileDirReply(const QString &line);
    void markLoggedInByUrl();

    bool m_asynchronous = true;
    bool m_connected = false;
    bool m_busy = false;
    bool m_loggedIn = false;
    QString m_currentDirectory;
    QStringList m_bannerLines;
    qint64 m_bytesTransferred = 0;
    QString m_lastReply;

    int m_op = opNone;
    int m_attemptsLeft = 0;
    bool m_retrying = false;
    bool m_sessionClosed = false;
    bool m_loginPending = false; // a Login call that has not ended yet, for the synchronous wait
    int m_urlMode = 0;           // 0 none, 1 reconnect for an address, 2 log in for an address
    QString m_urlPath;
    QString m_urlFile;
    QString m_savedServer;
    quint16 m_savedPort = 0;
    bool m_resumeSupported = false;
    bool m_sizeSupported = true;
    bool m_noopSupported = true;
    bool m_operationOk = true;
    FtpError m_errorCode = ftpNone;
    QString m_errorText;
    QString m_rmdName;
    QString m_renameTo;
    bool m_loginRefused = false; // a 530 to the login: the session ends without a retry
    bool m_inLine = false; // a reply line is being handled: data waits for it
    // Reply pairing: how many final replies the commands sent so far are still owed, and how many
    // lines had been read when the last command went out (a line read before it cannot answer it).
    int m_repliesOwed = 0;
    quint64 m_linesRead = 0;
    quint64 m_linesAtLastCommand = 0;
    QString m_lastCommand; // its verb, for the reply limit's text
    bool m_finishPosted = false; // the operation's one completion is on its way
    bool m_dataLive = false;     // a data connection is expected or open: its silence limit runs
    bool m_aborting = false;
    bool m_batchMode = false;
    Handler m_handler = nullptr;

    // transfers
    QString m_remoteFile;
    QString m_localFile;
    std::unique_ptr<QFileDevice> m_localStream; // a QSaveFile when an existing file is overwritten
    qint64 m_remoteSize = 0;
    qint64 m_localSize = 0;
    bool m_dataDone = false;
    bool m_replyDone = false;
    bool m_uploading = false;
    bool m_uploadGo = false;      // the server answered STOR with 1xx: the data may flow
    bool m_uploadOpen = false;    // the upload's data connection is up
    bool m_uploadAllSent = false; // every byte of the local file went out
    bool m_writerQueued = false;
    bool m_lastTransferOk = false;
    bool m_batchAllOk = true;
    Handler m_nextStep = nullptr;
    QString m_lastType; // kept across sessions
    QByteArray m_partialData;
    bool m_fromCache = false;
    TMFtpFileInfoList m_directories, m_files;
    TMFtpFileInfoList m_newDirectories, m_newFiles;
    QString m_vmsPending;
    bool m_batchItemPending = false;
    QStringList m_batchLocal, m_batchRemote;
    qsizetype m_batchIndex = 0;
    bool m_resumeAppend = false;   // the download appends to the existing local file
    bool m_transferActive = false; // a file transfer has its local file and awaits its end
    enum class DataKind { Listing, Download, Upload } m_dataKind = DataKind::Download;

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
