#pragma once
// The one-click exchange with the receiver: "Get from Dreambox", "Upload to Dreambox" and "Edit card
// sharing" each arm a request and log in; after every login, whoever started it, the armed requests are
// served in the order get, card sharing, put. Each step waits for the previous one to complete and for the
// connection to be idle, so no step is lost to a busy client. Over FTP the steps run on the window's client
// (the Ftp tab sees the same session); over SFTP on a session of the exchange's own, opened for the requests
// and closed once they are served. No widgets: the window and sarvento-cli both drive it.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "receiver_link.h"
#include "remote_files.h"
#include "upload_summary.h"

class TMFtp;

struct ReceiverLogin {
    QString host;
    quint16 port = 21;
    QString user;
    QString password;
    QString account; // the bouquets folder setting; sent only when the server asks for an account
    // Set: this login goes over a session of the exchange's own made by it (SFTP) to remote, not over the
    // FTP client.
    std::function<std::unique_ptr<RemoteFiles>()> remoteFiles;
    RemoteEndpoint remote;
};

class ReceiverExchange : public QObject
{
    Q_OBJECT
public:
    // The client stays the caller's; the exchange joins its listener tables and leaves them again.
    ReceiverExchange(TMFtp &client, const QString &workingFolder, QObject *parent = nullptr);
    // Without an FTP client: every login must bring its remoteFiles.
    explicit ReceiverExchange(const QString &workingFolder, QObject *parent = nullptr);
    ~ReceiverExchange() override;

    bool PendingGetXml = false;
    bool PendingPutXml = false;
    bool PendingCardSharing = false;

    QString xmlFolder = QStringLiteral("/etc/tuxbox/"); // the receiver's folder of satellites.xml
    QString keysFolder = QStringLiteral("/usr/keys");     // the receiver's folder of newcamd.list
    void setWorkingFolder(const QString &folder) { m_workingFolder = folder; }
    QString localXmlPath() const;         // working folder + satellites.xml
    QString localCardSharingPath() const; // cardSharingPath, else working folder + newcamd.list
    // Where "Edit card sharing" puts its download; the window gives the editor's scratch copy.
    QString cardSharingPath;
    // The local clock for the backup's name; tests replace it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // enigma2 reads /etc/enigma2/satellites.xml, when there is one, instead of the one in xmlFolder. Before an
    // upload these folders (and the bouquets folder when it differs) are looked into; when one holds a
    // satellites.xml, askOverride decides. Unset, only xmlFolder is replaced and overrideLeft tells.
    enum class OverrideChoice { ReplaceBoth, OnlySettingsFolder, Cancel };
    std::function<OverrideChoice(const QStringList &remoteFiles)> askOverride;
    QString bouquetFolder = QStringLiteral("/etc/enigma2/");
    QString overrideFolder = QStringLiteral("/etc/enigma2/");
    // Asked once before an upload replaces anything, after the receiver's copy was backed up; false
    // cancels the upload (and drops the backups it made). Unset, the upload goes ahead.
    std::function<bool(const receiver_files::UploadSummary &summary)> askUpload;
    // How long a step may wait for the client to become idle.
    int idleTimeoutMs = 60 * 1000;

    // Log in with the settings (the Connect button).
    void logIn(const ReceiverLogin &login);
    // "Get from Dreambox": arm the get and log in.
    void getXml(const ReceiverLogin &login);
    // "Upload to Dreambox": write the lines to the local satellites.xml with LF line ends, arm the put and
    // log in. Returns false (nothing armed, nothing sent) when the file cannot be written.
    bool putXml(const ReceiverLogin &login, const QStringList &lines, QString *error);
    // "Edit card sharing": arm the fetch of newcamd.list and log in.
    void editCardSharing(const ReceiverLogin &login);

    bool running() const { return m_step != Step::Idle; }
    // The backups of the receiver's satellites.xml files made by the last upload, first the settings' folder's.
    QStringList lastBackupPaths() const { return m_backupPaths; }
    QString lastBackupPath() const { return m_backupPaths.value(0); }
    // Why the last login over a session of the exchange's own failed, as that session said it.
    RemoteResult lastLoginFailure() const
    {
        return m_remoteLink && m_link == m_remoteLink.get() ? m_remoteLink->loginFailure() : RemoteResult();
    }
    // Called whenever the receiver answers on the exchange's own session (for a caller's silence limit).
    void setActivity(std::function<void()> activity);

signals:
    // A whole satellites.xml arrived; lines as read from the local copy.
    void xmlReceived(const QStringList &lines);
    // A whole newcamd.list arrived at localPath.
    void cardSharingReceived(const QString &localPath);
    // The receiver confirmed every stored satellites.xml.
    void xmlStored();
    // The upload left these satellites.xml files as they were, and the receiver reads the first of them.
    void overrideLeft(const QStringList &remoteFiles);
    // One request failed; the text says which and why. Later requests of the same login still run.
    void requestFailed(const QString &message);
    // The requests armed at the last login are served (or failed).
    void finished();
    // A login started here ended without logging in; the text names the receiver and why. Every armed
    // request was dropped with it. A refused user name or password ends the login at once (no retry).
    void loginFailed(const QString &message);
    // The user cancelled the upload at the question; nothing on the receiver changed.
    void uploadCancelled();
    // A line of the log of a session of the exchange's own (over FTP the client's own events tell).
    void sessionLog(SessionLogKind kind, const QString &line);

private:
    enum class Step {
        Idle,
        ListLogin,
        ChangeDir,
        GetXml,
        GetCardSharing,
        ProbeDir,
        ProbeList,
        ListXmlFolder,
        Backup,
        PutXml,
    };
    enum class Job { GetXml, CardSharing, PutXml };

    void afterLogin();
    void nextJob();
    void startStep(Step step, const std::function<void()> &call);
    void whenIdle(const std::function<void()> &next);
    void idleTick();
    void attach(ReceiverLink &link);
    RemoteReceiverLink &remoteLink(); // made when first needed
    void onEvent(ReceiverLink *from, ReceiverLink::Event event);
    void onCompleted(ReceiverLink::Event kind);
    void onQuit();
    void failJob(const QString &message);
    void clearFlag(Job job);
    void dropArmed();
    bool anyArmed() const { return PendingGetXml || PendingPutXml || PendingCardSharing; }
    void loginEnded();
    void onClientError(bool loginRefused, const QString &text);
    bool askBeforeUpload();
    void afterChangeDir();
    void afterXmlFolderListed();
    void startUpload();
    void nextProbe();
    void afterProbes();
    void nextTarget();
    QString clientError(const QString &fallback) const;
    bool listedXml() const;
    static bool sameFolder(const QString &a, const QString &b);
    static QString remoteFile(const QString &folder);

    std::unique_ptr<FtpReceiverLink> m_ftpLink;       // over the caller's FTP client, when there is one
    std::unique_ptr<RemoteReceiverLink> m_remoteLink; // over a session of its own, made when first needed
    ReceiverLink *m_link = nullptr;                   // the one the last login went over
    QString m_workingFolder;

    Step m_step = Step::Idle;
    QList<Job> m_jobs;
    Job m_job = Job::GetXml;
    bool m_stepError = false;
    bool m_refused = false; // the client refused the last call (busy or not connected)
    QString m_errorText;
    QString m_backupPath;
    QStringList m_backupPaths;
    QStringList m_probes, m_overrides; // folders to look into, those holding a satellites.xml
    QStringList m_targets;             // folders the upload replaces, in order
    QString m_folder;                  // the folder of the current step
    QStringList m_putLines; // the text of the armed upload: a get served first rewrites the local file

    bool m_loginWanted = false;  // a login started here has not ended yet
    bool m_loginRefused = false; // and the server refused its user name or password
    QString m_loginError;        // the last error of that login
    bool m_uploadAsked = false;  // the question of the running upload was answered

    QTimer m_idleTimer;
    QDeadlineTimer m_idleDeadline;
    std::function<void()> m_idleNext;
};
