#pragma once
// ReceiverBackup: saves the receiver's settings folders into one dated archive, over RemoteFiles (FTP or
// SFTP) on a session the caller has connected. It walks the folders breadth first (bounded depth and count;
// symlinks are named and never followed, so a linked folder cannot make it loop), downloads every file into
// a scratch folder of its own and writes the archive only when everything arrived. Stopped or failed: no
// archive, no part of one, no scratch files. No widgets: the window and sarvento-cli both drive it.
#include "backup_archive.h"
#include "remote_files.h"

#include <QDateTime>
#include <QObject>
#include <QQueue>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

struct BackupSummary {
    QString archivePath;
    int files = 0;
    qint64 bytes = 0;
    QStringList skipped;      // "PATH: why", for folders, links, special files, vanished or unreadable files
    QStringList missingRoots; // settings folders the receiver does not have
};

class ReceiverBackup : public QObject
{
    Q_OBJECT
public:
    ReceiverBackup(RemoteFiles &remote, QObject *parent = nullptr);
    ~ReceiverBackup() override;

    // The receiver's settings folders; /etc/tuxbox holds satellites.xml, the other tuner files and config/.
    static QStringList defaultRoots();
    QStringList roots = defaultRoots();
    int maxDepth = 8;
    int maxEntries = 20000;
    qint64 maxBytes = 512LL * 1024 * 1024;

    // "receiver-backup-HOST-YYYYMMDD-HHMMSS.tar.gz"; tag adds a word after the time ("before-restore").
    static QString archiveName(const QString &host, const QDateTime &when, const QString &tag = QString());
    // That name in folder, or with "-2", "-3" ... before ".tar.gz" when a file holds it: no backup replaces another.
    static QString freeArchivePath(const QString &folder, const QString &host, const QDateTime &when,
                                   const QString &tag = QString());

    // Starts the backup into archivePath. Only the given files (path, size, mode, time) when onlyFiles is not
    // empty: no walk, used before a restore overwrites them; one that vanished is named, not fatal.
    void start(const QString &archivePath, const QList<backup_archive::Member> &onlyFiles = {});
    // Stops: the running transfer is aborted, nothing is written; finished(false, "Stopped") follows.
    void stop();
    bool running() const { return m_running; }
    const BackupSummary &summary() const { return m_summary; }
    // What the last whole backup saved, with each file's SHA-256 (its downloads are gone).
    const QList<backup_archive::Member> &saved() const { return m_members; }

signals:
    // files and bytes saved so far; totals -1 while the folders are still being walked
    void progress(int files, int totalFiles, qint64 bytes, qint64 totalBytes);
    void finished(bool ok, const QString &message);

private:
    struct Folder {
        QString path;
        int depth;
        bool root;
    };
    void listNext();
    void onListed(const Folder &folder, const RemoteResult &result, const RemoteEntryList &entries);
    void downloadNext();
    void writeArchive();
    void fail(const QString &message);
    bool acceptName(const QString &folder, const QString &name);

    RemoteFiles &m_remote;
    bool m_running = false;
    bool m_stopped = false;
    quint64 m_generation = 0; // callbacks of an earlier run are passed by
    QString m_archivePath;
    std::unique_ptr<QTemporaryDir> m_scratch;
    QQueue<Folder> m_folders;
    QList<backup_archive::Member> m_members;
    QList<backup_archive::Member> m_toFetch;
    int m_fetched = 0;
    qint64 m_totalBytes = 0, m_doneBytes = 0;
    int m_entries = 0;
    BackupSummary m_summary;
};
