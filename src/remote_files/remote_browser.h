#pragma once
// RemoteBrowser: the Ftp tab's view of the receiver over RemoteFiles (SFTP today): one current folder, its
// folders and files in the rows the remote views show, and the tab's operations on names in that folder.
// Each operation that changes the folder is followed by a fresh listing. Notifications say when a session
// starts and ends, when the folder changed, when its listing is done, what to log and what failed, so the
// views and the panel never ask which protocol carries the session. No widgets here.
#include "ftp_file_info_list.h"
#include "remote_files.h"

#include <QObject>
#include <memory>
#include <utility>

class RemoteBrowser : public QObject
{
    Q_OBJECT
public:
    enum class LogKind { Command, Reply, Status, Error };

    explicit RemoteBrowser(QObject *parent = nullptr);
    ~RemoteBrowser() override;

    // Starts a session on files (ending any earlier one): logs in, then lists the home folder.
    void connectTo(std::unique_ptr<RemoteFiles> files, const RemoteEndpoint &endpoint);
    void disconnectFromHost();
    // The tab shows this browser's session (set by connectTo, cleared by release()).
    bool inUse() const { return m_inUse; }
    // Another kind of session takes the tab: this one ends quietly and the views stop following it.
    void release();
    bool isConnected() const;
    // An operation asked for here has not ended yet (its listing included).
    bool isBusy() const { return m_pending > 0; }

    QString scheme() const; // "sftp"
    QString server() const { return m_endpoint.host; }
    quint16 port() const { return m_endpoint.port; }
    QString user() const { return m_endpoint.user; }
    // The tree's root text, "sftp://host/"; the key that tells sites apart, without the password.
    QString siteText() const;
    QString siteKey() const;
    // "sftp://host:port/folder/" for Copy Location.
    QString location() const;
    QString currentFolder() const { return m_folder; }
    // The current folder's entries; symlinks that look like folders are in directories().
    const TMFtpFileInfoList &directories() const { return m_directories; }
    const TMFtpFileInfoList &files() const { return m_files; }
    // A name in the current folder, or a path, as an absolute path.
    QString pathOf(const QString &nameOrPath) const;

    // Goes to a folder: an absolute path, a name in the current folder, or "..". The folder changes only
    // when it could be listed.
    void openFolder(const QString &nameOrPath);
    void refresh();
    void download(const QString &remotePath, const QString &localFile);
    // Uploads into the current folder under the given names, one after another; one transferEnded for all.
    void upload(const QStringList &localFiles, const QStringList &names);
    void uploadTo(const QString &localFile, const QString &remotePath);
    void makeFolder(const QString &name);
    // Files and folders (true) of the current folder; carries on past a refusal, then lists once.
    void remove(const QList<std::pair<bool, QString>> &entries);
    void changeMode(const QString &name, int mode);
    void rename(const QString &from, const QString &to);
    // Ends the running operation and the queued ones.
    void abort();

    // The rows of one listing as the views show them (attributes, dates and sizes in the FTP list's form).
    static void toRows(const RemoteEntryList &entries, TMFtpFileInfoList &directories, TMFtpFileInfoList &files);

signals:
    void sessionStarting();
    void loggedIn();
    void loginFailed(const RemoteResult &result); // its message names what failed
    void folderChanged();
    void listingDone();
    void logLine(RemoteBrowser::LogKind kind, const QString &text);
    void failed(const QString &message);
    void busy();
    void ready();
    void progress(qint64 done, qint64 total);
    // A download (upload false) or upload ended; remote and local name what the caller asked for.
    void transferEnded(bool upload, const QString &remote, const QString &local, const RemoteResult &result);
    void modeChanged(const QString &name, const RemoteResult &result);
    // The session ended, asked for or not; why is empty when asked for.
    void sessionEnded(const QString &why);

private:
    // Every operation goes through start() and finish(): busy and ready follow their count.
    void start();
    void finish();
    void loginDone(const RemoteResult &r);
    void list(const QString &folder, bool changes);
    // Logs what starts, counts it as running, and wraps its end; "OK" is logged on success unless the
    // end logs a better reply itself.
    RemoteFiles::Done step(const QString &what, std::function<void(const RemoteResult &)> then, bool sayOk = true);
    void fail(const QString &message);
    void ended(const QString &why);

    std::unique_ptr<RemoteFiles> m_remote;
    RemoteEndpoint m_endpoint;
    QString m_folder;
    TMFtpFileInfoList m_directories, m_files;
    int m_pending = 0;
    bool m_inUse = false, m_loggedIn = false, m_connecting = false;
    quint64 m_session = 0; // callbacks of an earlier session are ignored
};
