#pragma once
// ReceiverRestore: puts a backup archive back on the receiver over RemoteFiles, on a session the caller has
// connected. open() checks the whole archive (a hostile one is refused before anything is written) and unpacks
// it into a scratch folder; makePlan() lists the box and says what each file would change (by size and time);
// run() saves what it will overwrite into a "...-before-restore" archive, creates missing folders and uploads
// the selected files, skipping those whose content is already the same. A failed step stops the restore and
// the report says what was and was not restored. No widgets.
#include "backup_archive.h"
#include "receiver_backup.h"
#include "remote_files.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class ReceiverRestore : public QObject
{
    Q_OBJECT
public:
    enum class Change {
        New,      // not on the box
        Differs,  // the box's copy has another size
        SameSize, // same size, another or unknown time: may differ
        Same,     // same size and time (to the minute)
        Blocked,  // the box has a folder or link of that name: never replaced
    };
    struct Item {
        backup_archive::Member member;
        Change change = Change::New;
        RemoteEntry onBox; // valid when the box has it
    };
    struct Report {
        QStringList restored, unchanged, notRestored, folderCreated, notes;
        QString beforeArchive; // the archive of what was overwritten; empty when nothing was
    };

    explicit ReceiverRestore(RemoteFiles &remote, QObject *parent = nullptr);
    ~ReceiverRestore() override;

    backup_archive::Limits limits;

    // Reads and checks the archive. False with *error when it is refused; nothing is written anywhere then.
    bool open(const QString &archivePath, QString *error);
    const QList<backup_archive::Member> &members() const { return m_members; }

    // Lists the box's folders of the archive's files; planReady follows.
    void makePlan();
    const QList<Item> &plan() const { return m_plan; }
    static QString changeText(Change change);

    // The files a selection means: the members equal to or under one of the paths; all when empty. Paths
    // that select nothing are put in *unknown.
    QStringList selectedFiles(const QStringList &selection, QStringList *unknown = nullptr) const;

    // Restores the selected files (after makePlan). beforeArchivePath: where the backup of what will be
    // overwritten goes. finished follows, and report() says what happened.
    void run(const QStringList &selection, const QString &beforeArchivePath);
    void stop();
    bool running() const { return m_running; }
    const Report &report() const { return m_report; }

signals:
    void planReady(bool ok, const QString &message);
    void progress(const QString &step, int done, int total);
    void finished(bool ok, const QString &message);

private:
    void listNextFolder();
    void makeNextFolder();
    void uploadNext();
    void end(bool ok, const QString &message);

    RemoteFiles &m_remote;
    std::unique_ptr<QTemporaryDir> m_staging;
    QList<backup_archive::Member> m_members;
    QList<Item> m_plan;
    QStringList m_folderQueue;
    QHash<QString, RemoteEntryList> m_listed; // folder -> its entries on the box
    QSet<QString> m_missingFolders;
    bool m_planning = false;
    bool m_running = false;
    bool m_stopped = false;
    quint64 m_generation = 0;
    QList<int> m_uploads; // plan indexes, in order
    int m_next = 0;
    QHash<QString, QByteArray> m_boxSums; // path -> SHA-256 of the box's copy, from the before-restore backup
    std::unique_ptr<ReceiverBackup> m_before;
    Report m_report;
};
