// The restore: check and unpack, compare with the box, save what will be overwritten, upload.
#include "receiver_restore.h"

#include <QDir>
#include <QPointer>
#include <algorithm>

ReceiverRestore::ReceiverRestore(RemoteFiles &remote, QObject *parent) : QObject(parent), m_remote(remote) {}

// When a plan or a run is still in flight, raising the generation makes any callback still queued
// on RemoteFiles return at once, and abort() stops the transfer. The callbacks' QPointer also
// notices that this object is gone.
ReceiverRestore::~ReceiverRestore()
{
    if (m_running || m_planning) {
        ++m_generation;
        m_remote.abort();
    }
}

bool ReceiverRestore::open(const QString &archivePath, QString *error)
{
    // The previous archive's members and plan are dropped first. A refused archive therefore
    // leaves nothing of the earlier one behind.
    m_members.clear();
    m_plan.clear();
    // Replacing m_staging removes the previous archive's unpacked files along with the old
    // QTemporaryDir.
    m_staging = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("sarvento-restore-XXXXXX")));
    if (!m_staging->isValid()) {
        *error = QStringLiteral("Cannot create a scratch folder for the archive's files");
        return false;
    }
    // The archive is checked and unpacked under limits into the staging folder. On refusal the
    // staging folder is reset, so no unpacked files stay on disk.
    if (!backup_archive::readBackupArchive(archivePath, m_staging->path(), limits, &m_members, error)) {
        m_staging.reset();
        return false;
    }
    // Shallow first, so folders come before what they hold.
    std::stable_sort(m_members.begin(), m_members.end(), [](const auto &a, const auto &b) {
        return a.path.count(QLatin1Char('/')) < b.path.count(QLatin1Char('/'));
    });
    return true;
}

QString ReceiverRestore::changeText(Change change)
{
    switch (change) {
    case Change::New: return QStringLiteral("new");
    case Change::Differs: return QStringLiteral("differs");
    case Change::SameSize: return QStringLiteral("same size");
    case Change::Same: return QStringLiteral("same");
    case Change::Blocked: return QStringLiteral("blocked");
    }
    return QString();
}

void ReceiverRestore::makePlan()
{
    // Raising the generation makes list callbacks from an earlier plan return without effect. The
    // queue gets each distinct folder once: a folder member's own path, or a file's parent. A root
    // folder is therefore listed itself even though its parent is not.
    ++m_generation;
    m_planning = true;
    m_plan.clear();
    m_listed.clear();
    m_missingFolders.clear();
    m_folderQueue.clear();
    for (const auto &m : std::as_const(m_members)) {
        const QString folder = m.folder ? m.path : remoteParent(m.path);
        if (!m_folderQueue.contains(folder))
            m_folderQueue << folder;
    }
    // The listing starts queued, so planReady always arrives after makePlan has returned, even for
    // an archive with no members.
    QMetaObject::invokeMethod(this, &ReceiverRestore::listNextFolder, Qt::QueuedConnection);
}

void ReceiverRestore::listNextFolder()
{
    // m_planning is false once planReady has been emitted, so a listing that is still queued does
    // nothing.
    if (!m_planning)
        return;
    if (m_folderQueue.isEmpty()) {
        m_planning = false;
        for (const auto &m : std::as_const(m_members)) {
            Item item;
            item.member = m;
            const QString folder = remoteParent(m.path);
            const QString name = m.path.section(QLatin1Char('/'), -1);
            // Example: a member of 1000 bytes whose box copy also has 1000 bytes and times 30
            // seconds apart is Same. At 90 seconds apart, or with either time invalid, it is
            // SameSize. With 999 bytes on the box it is Differs.
            bool found = false;
            for (const RemoteEntry &e : m_listed.value(folder)) {
                if (e.name != name)
                    continue;
                found = true;
                item.onBox = e;
                if (m.folder)
                    item.change = e.kind == RemoteEntry::Kind::Folder ? Change::Same : Change::Blocked;
                else if (e.kind != RemoteEntry::Kind::File)
                    item.change = Change::Blocked;
                else if (e.size != m.size)
                    item.change = Change::Differs;
                else if (e.modified.isValid() && m.modified.isValid() && qAbs(e.modified.secsTo(m.modified)) < 60)
                    item.change = Change::Same;
                else
                    item.change = Change::SameSize;
            }
            // A member absent from its parent's listing is New, which also covers everything under
            // a missing folder. The exception is a folder whose own listing succeeded while its
            // parent was never listed: that is a root, and it counts as Same.
            if (!found && m.folder && !m_missingFolders.contains(m.path) && m_listed.contains(m.path))
                item.change = Change::Same; // a root: listed itself, its parent was not
            else if (!found)
                item.change = Change::New;
            m_plan << item;
        }
        emit planReady(true, QString());
        return;
    }
    // Folders were queued shallow first, so a missing parent is already known when its subfolders
    // come up. Those subfolders are then marked missing without asking the box.
    const QString folder = m_folderQueue.takeFirst();
    // Under a missing folder nothing exists.
    for (const QString &missing : std::as_const(m_missingFolders))
        if (folder.startsWith(missing + QLatin1Char('/'))) {
            m_missingFolders.insert(folder);
            return listNextFolder();
        }
    const quint64 generation = m_generation;
    QPointer<ReceiverRestore> self(this);
    m_remote.list(folder, [self, generation, folder](const RemoteResult &r, const RemoteEntryList &entries) {
        if (!self || generation != self->m_generation)
            return;
        // NoSuchFile is not an error: the folder is noted as missing, so its files plan as New and
        // run() creates it. Any other failure ends planning with planReady(false).
        if (r.error == RemoteError::NoSuchFile) {
            self->m_missingFolders.insert(folder);
        } else if (!r.ok()) {
            self->m_planning = false;
            emit self->planReady(false, r.message);
            return;
        } else {
            self->m_listed.insert(folder, entries);
        }
        self->listNextFolder();
    });
}

QStringList ReceiverRestore::selectedFiles(const QStringList &selection, QStringList *unknown) const
{
    QStringList files;
    QStringList wanted;
    // Each path is normalised: trailing slashes are cut and a leading one is added, so
    // "etc/tuxbox/" becomes "/etc/tuxbox". Matching is by whole path components, so "/etc/tux"
    // does not select "/etc/tuxbox/x", while "/" selects every file.
    for (QString s : selection) {
        while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
            s.chop(1);
        if (!s.startsWith(QLatin1Char('/')))
            s.prepend(QLatin1Char('/'));
        wanted << s;
    }
    QSet<QString> used;
    for (const auto &m : m_members) {
        // Folder members are never returned. Each file is added at most once, because the loop
        // breaks at the first path that matches it.
        if (m.folder)
            continue;
        for (const QString &w : std::as_const(wanted))
            if (m.path == w || m.path.startsWith(w + QLatin1Char('/')) || w == QLatin1String("/")) {
                used.insert(w);
                files << m.path;
                break;
            }
        if (wanted.isEmpty())
            files << m.path;
    }
    if (unknown)
        for (const QString &w : std::as_const(wanted))
            if (!used.contains(w))
                *unknown << w;
    return files;
}

void ReceiverRestore::run(const QStringList &selection, const QString &beforeArchivePath)
{
    // run() depends on m_plan and m_missingFolders from a finished makePlan(). Uploads follow plan
    // order, which is shallow first.
    ++m_generation;
    m_running = true;
    m_stopped = false;
    m_report = Report();
    m_uploads.clear();
    m_next = 0;
    m_boxSums.clear();
    const QStringList files = selectedFiles(selection);
    QList<backup_archive::Member> overwritten;
    QSet<QString> neededFolders;
    for (int i = 0; i < m_plan.size(); ++i) {
        const Item &item = m_plan.at(i);
        if (item.member.folder || !files.contains(item.member.path))
            continue;
        // Blocked files are never sent, and they go into notRestored.
        if (item.change == Change::Blocked) {
            m_report.notRestored << item.member.path + QStringLiteral(": the receiver has a folder or link of that name");
            continue;
        }
        m_uploads << i;
        // Collects each ancestor folder of the file until the path shrinks to one character.
        // Example: "/etc/tuxbox/config/a.xml" gives "/etc/tuxbox/config", "/etc/tuxbox" and
        // "/etc".
        for (QString up = remoteParent(item.member.path); up.size() > 1; up = remoteParent(up))
            neededFolders.insert(up);
        // Files the box already has are described by the box's own size, mode and time. The
        // before-restore backup then fetches exactly what will be replaced.
        if (item.change != Change::New) {
            backup_archive::Member box;
            box.path = item.member.path;
            box.size = item.onBox.size;
            box.mode = item.onBox.mode;
            box.modified = item.onBox.modified;
            overwritten << box;
        }
    }
    // Missing folders are made shallow first.
    m_folderQueue.clear();
    // Only ancestors that the plan found missing are created. QSet order is arbitrary, so the sort
    // by depth makes each parent come before its child.
    for (const QString &f : std::as_const(neededFolders))
        if (m_missingFolders.contains(f))
            m_folderQueue << f;
    std::sort(m_folderQueue.begin(), m_folderQueue.end(),
              [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) < b.count(QLatin1Char('/')); });

    // Nothing on the box would be replaced, so no before-archive is made and
    // report().beforeArchive stays empty. The queued call keeps finished from arriving inside
    // run().
    if (overwritten.isEmpty()) {
        QMetaObject::invokeMethod(this, &ReceiverRestore::makeNextFolder, Qt::QueuedConnection);
        return;
    }
    emit progress(QStringLiteral("Saving what will be overwritten"), 0, int(overwritten.size()));
    m_before = std::make_unique<ReceiverBackup>(m_remote);
    const quint64 generation = m_generation;
    // If the backup fails or is stopped, every planned upload is reported as not restored, since
    // nothing has been written yet. On success, the SHA-256 of each saved box file lets uploadNext
    // skip files whose content already matches.
    connect(m_before.get(), &ReceiverBackup::finished, this, [this, generation, beforeArchivePath](bool ok, const QString &message) {
        if (generation != m_generation)
            return;
        if (!ok) {
            for (int i : std::as_const(m_uploads))
                m_report.notRestored << m_plan.at(i).member.path;
            return end(false, m_stopped ? QStringLiteral("Stopped: nothing was restored")
                                        : QStringLiteral("The backup of what would be overwritten failed, so nothing was "
                                                         "restored: ") + message);
        }
        m_report.beforeArchive = beforeArchivePath;
        for (const auto &m : m_before->saved())
            if (!m.folder)
                m_boxSums.insert(m.path, m.sha256);
        m_report.notes << m_before->summary().skipped;
        makeNextFolder();
    });
    // This is started only after the connect, so its finished signal cannot be missed.
    m_before->start(beforeArchivePath, overwritten);
}

void ReceiverRestore::stop()
{
    if (!m_running)
        return;
    // While the before-backup is running, its own stop leads to finished(false) and so to end().
    // Otherwise the current remote call is aborted, and its failing callback or the m_stopped
    // check ends the run.
    m_stopped = true;
    if (m_before && m_before->running())
        m_before->stop();
    else
        m_remote.abort();
}

void ReceiverRestore::makeNextFolder()
{
    if (!m_running)
        return;
    if (m_stopped)
        return end(false, QStringLiteral("Stopped"));
    if (m_folderQueue.isEmpty())
        return uploadNext();
    const QString folder = m_folderQueue.takeFirst();
    const quint64 generation = m_generation;
    QPointer<ReceiverRestore> self(this);
    m_remote.makeDirectory(folder, [self, generation, folder](const RemoteResult &r) {
        if (!self || generation != self->m_generation)
            return;
        // A folder that cannot be created ends the whole restore. Every upload from m_next onward
        // is reported as not restored.
        if (!r.ok()) {
            for (int i = self->m_next; i < self->m_uploads.size(); ++i)
                self->m_report.notRestored << self->m_plan.at(self->m_uploads.at(i)).member.path;
            return self->end(false, QStringLiteral("Cannot create the folder ") + r.message);
        }
        self->m_report.folderCreated << folder;
        self->makeNextFolder();
    });
}

// Sends one file per call, chaining through the remote callbacks. m_next is the position in
// m_uploads.
void ReceiverRestore::uploadNext()
{
    if (!m_running)
        return;
    const auto notRestoredFromHere = [this](int from) {
        for (int i = from; i < m_uploads.size(); ++i)
            m_report.notRestored << m_plan.at(m_uploads.at(i)).member.path;
    };
    if (m_stopped) {
        notRestoredFromHere(m_next);
        return end(false, QStringLiteral("Stopped"));
    }
    if (m_next >= m_uploads.size())
        return end(true, QString());
    const Item &item = m_plan.at(m_uploads.at(m_next));
    emit progress(QStringLiteral("Restoring"), m_next, int(m_uploads.size()));
    const auto m = item.member;
    // The mode is set only for a value from 0 to 0777, and only when the file is new or the box's
    // mode differs. Example: archive 0644 against box 0755 is set; a mode of -1 is never set.
    const bool setMode = m.mode >= 0 && m.mode <= 0777 && (item.change == Change::New || item.onBox.mode != m.mode);
    const quint64 generation = m_generation;
    QPointer<ReceiverRestore> self(this);
    // Already there with the same content: no need to write it, only its permissions when they differ.
    if (m_boxSums.value(m.path) == m.sha256 && !m.sha256.isEmpty()) {
        m_report.unchanged << m.path;
        // m_next advances before changeMode, so a permission failure only adds a note and never
        // marks the file as not restored.
        ++m_next;
        if (!setMode)
            return uploadNext();
        return m_remote.changeMode(m.path, m.mode, [self, generation, m](const RemoteResult &r) {
            if (!self || generation != self->m_generation)
                return;
            if (!r.ok())
                self->m_report.notes << m.path + QStringLiteral(": its permissions could not be set (") + r.message + QLatin1Char(')');
            self->uploadNext();
        });
    }
    // On failure, the file being sent and all later ones are not restored. An Aborted result,
    // which comes from stop(), becomes "Stopped".
    m_remote.put(m.localFile, m.path, {}, [self, generation, m, setMode, notRestoredFromHere](const RemoteResult &r) {
        if (!self || generation != self->m_generation)
            return;
        if (!r.ok()) {
            notRestoredFromHere(self->m_next);
            return self->end(false, r.error == RemoteError::Aborted ? QStringLiteral("Stopped")
                                                                     : QStringLiteral("Upload failed: ") + r.message);
        }
        self->m_report.restored << m.path;
        ++self->m_next;
        if (!setMode)
            return self->uploadNext();
        self->m_remote.changeMode(m.path, m.mode, [self, generation, m](const RemoteResult &r2) {
            if (!self || generation != self->m_generation)
                return;
            if (!r2.ok())
                self->m_report.notes << m.path + QStringLiteral(": its permissions could not be set (") + r2.message + QLatin1Char(')');
            self->uploadNext();
        });
    });
}

void ReceiverRestore::end(bool ok, const QString &message)
{
    if (!m_running)
        return;
    // Raising the generation drops any callback that is still pending, and the m_running check
    // makes end() act once per run.
    ++m_generation;
    m_running = false;
    QString text = message;
    // Example: 3 restored and 1 unchanged gives "3 restored, 1 already the same".
    if (ok)
        text = QStringLiteral("%1 restored, %2 already the same").arg(m_report.restored.size()).arg(m_report.unchanged.size());
    else if (!m_report.restored.isEmpty() || !m_report.notRestored.isEmpty())
        text += QStringLiteral(" (%1 restored, %2 not restored)").arg(m_report.restored.size()).arg(m_report.notRestored.size());
    // Success also needs notRestored to be empty, so blocked files make ok false even when
    // end(true) was called.
    emit finished(ok && m_report.notRestored.isEmpty(), text);
}
