// The backup and restore dialogs: thin over ReceiverBackup and ReceiverRestore.
#include "receiver_settings_dialog.h"

#include "form1.h"
#include "ftp_remote_files.h"
#include "receiver_backup.h"
#include "receiver_commands.h"
#include "receiver_connection.h"
#include "receiver_restore.h"
#include "setup_tab.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// With no remote given, FTP access is used. Backup mode shows a status line, a bar and a report;
// Restore mode adds the file tree and a Restore button. The engine made below keeps a reference to
// *m_remote, so m_remote must outlive it.
ReceiverSettingsDialog::ReceiverSettingsDialog(Mode mode, const RemoteEndpoint &endpoint, const QString &workingFolder,
                                               QWidget *parent, std::unique_ptr<RemoteFiles> remote)
    : QDialog(parent), m_mode(mode), m_endpoint(endpoint), m_workingFolder(workingFolder),
      m_remote(remote ? std::move(remote) : std::make_unique<FtpRemoteFiles>())
{
    setWindowTitle(mode == Mode::Backup ? QStringLiteral("Back up receiver settings") : QStringLiteral("Restore receiver settings"));
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_bar = new QProgressBar(this);
    // A range of 0 to 0 shows a busy bar until the first real progress.
    m_bar->setRange(0, 0);
    layout->addWidget(m_bar);
    if (mode == Mode::Restore) {
        m_tree = new QTreeWidget(this);
        m_tree->setColumnCount(3);
        m_tree->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("On the receiver")});
        m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        m_tree->setMinimumHeight(260);
        layout->addWidget(m_tree, 1);
    }
    m_report = new QPlainTextEdit(this);
    m_report->setReadOnly(true);
    // Hidden until done() has report lines to show.
    m_report->setMaximumHeight(mode == Mode::Restore ? 110 : 160);
    m_report->hide();
    layout->addWidget(m_report);
    auto *buttons = new QDialogButtonBox(this);
    if (mode == Mode::Restore) {
        m_action = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
        // Stays disabled until the plan is ready and the tree is filled.
        m_action->setEnabled(false);
        connect(m_action, &QPushButton::clicked, this, &ReceiverSettingsDialog::runRestore);
    }
    m_stop = buttons->addButton(QStringLiteral("Stop"), QDialogButtonBox::ActionRole);
    m_close = buttons->addButton(QDialogButtonBox::Close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Stop ends whichever engine is running; when neither runs, as while connecting or comparing,
    // it aborts the remote access instead.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_backup && m_backup->running())
            m_backup->stop();
        else if (m_restore && m_restore->running())
            m_restore->stop();
        else
            m_remote->abort();
    });
    layout->addWidget(buttons);
    resize(mode == Mode::Restore ? 640 : 480, mode == Mode::Restore ? 520 : 200);

    // Default question before a restore; tests can replace it.
    confirm = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    if (mode == Mode::Backup) {
        m_backup = std::make_unique<ReceiverBackup>(*m_remote);
        // A negative total means the receiver's folders are still being listed. Otherwise the bar
        // counts in thousandths: 3 MB saved of 12 MB gives 250, and a total of 0 bytes shows a
        // full bar.
        connect(m_backup.get(), &ReceiverBackup::progress, this, [this](int files, int total, qint64 bytes, qint64 totalBytes) {
            const QLocale locale;
            if (total < 0) {
                m_status->setText(QStringLiteral("Looking through the receiver's folders…"));
                return;
            }
            m_status->setText(QStringLiteral("%1 of %2 files, %3 of %4 saved")
                                  .arg(files).arg(total)
                                  .arg(locale.formattedDataSize(bytes), locale.formattedDataSize(totalBytes)));
            m_bar->setRange(0, 1000);
            m_bar->setValue(totalBytes > 0 ? int(bytes * 1000 / totalBytes) : 1000);
        });
        // Roots missing on the receiver and skipped entries are listed below the result, whether
        // it succeeded or failed.
        connect(m_backup.get(), &ReceiverBackup::finished, this, [this](bool ok, const QString &message) {
            const BackupSummary &s = m_backup->summary();
            QStringList lines;
            for (const QString &root : s.missingRoots)
                lines << QStringLiteral("Not on the receiver: ") + root;
            for (const QString &skip : s.skipped)
                lines << QStringLiteral("Skipped: ") + skip;
            done(ok, ok ? QStringLiteral("Saved %1 files (%2) in\n%3")
                              .arg(s.files).arg(QLocale().formattedDataSize(s.bytes), QDir::toNativeSeparators(s.archivePath))
                        : QStringLiteral("The backup failed, so no archive was written: ") + message,
                 lines);
        });
    } else {
        m_restore = std::make_unique<ReceiverRestore>(*m_remote);
        // The dialog is not busy while the user ticks files, so Close works; a failed comparison
        // ends the dialog's work.
        connect(m_restore.get(), &ReceiverRestore::planReady, this, [this](bool ok, const QString &message) {
            setBusy(false);
            if (!ok)
                return done(false, QStringLiteral("Cannot compare with the receiver: ") + message, {});
            fillTree();
            m_action->setEnabled(true);
            m_status->setText(QStringLiteral("Tick what to put back on %1; the receiver's copies of what is replaced are "
                                             "saved first.").arg(m_endpoint.host));
            m_bar->setRange(0, 1);
            m_bar->setValue(0);
        });
        // max(total, 1) keeps a total of 0 from turning the bar back into a busy indicator.
        connect(m_restore.get(), &ReceiverRestore::progress, this, [this](const QString &step, int doneFiles, int total) {
            m_status->setText(QStringLiteral("%1: %2 of %3 files").arg(step).arg(doneFiles).arg(total));
            m_bar->setRange(0, std::max(total, 1));
            m_bar->setValue(doneFiles);
        });
        // Lines come in this order: the before-restore archive, then not restored, restored,
        // unchanged, created folders and notes.
        connect(m_restore.get(), &ReceiverRestore::finished, this, [this](bool ok, const QString &message) {
            const ReceiverRestore::Report &r = m_restore->report();
            QStringList lines;
            if (!r.beforeArchive.isEmpty())
                lines << QStringLiteral("What was replaced is saved in ") + QDir::toNativeSeparators(r.beforeArchive);
            for (const QString &f : r.notRestored)
                lines << QStringLiteral("Not restored: ") + f;
            for (const QString &f : r.restored)
                lines << QStringLiteral("Restored: ") + f;
            for (const QString &f : r.unchanged)
                lines << QStringLiteral("Already the same: ") + f;
            for (const QString &f : r.folderCreated)
                lines << QStringLiteral("Folder created: ") + f;
            for (const QString &n : r.notes)
                lines << QStringLiteral("Note: ") + n;
            done(ok, ok ? QStringLiteral("Restore done: ") + message : QStringLiteral("The restore stopped: ") + message, lines);
            // afterRestore runs only when at least one file was actually restored and a caller set
            // it.
            if (!r.restored.isEmpty() && afterRestore)
                afterRestore();
        });
    }
    // Not busy until start(), so the dialog can be closed before it connects.
    setBusy(false);
}

ReceiverSettingsDialog::~ReceiverSettingsDialog()
{
    // The engines go before the session they use.
    m_backup.reset();
    // Both engines are gone before the session is closed; m_remote itself is destroyed afterwards
    // with the other members.
    m_restore.reset();
    m_remote->disconnectFromHost();
}

// Only for Restore mode, since m_restore is null in Backup mode. A failed open leaves the status
// line unchanged.
bool ReceiverSettingsDialog::openArchive(const QString &path, QString *error)
{
    if (!m_restore->open(path, error))
        return false;
    m_status->setText(QStringLiteral("%1 holds %2 files.").arg(QDir::toNativeSeparators(path)).arg(m_restore->selectedFiles({}).size()));
    return true;
}

// The rest of the flow begins in connected() once the remote access answers.
void ReceiverSettingsDialog::start()
{
    setBusy(true);
    m_status->setText(QStringLiteral("Connecting to %1…").arg(m_endpoint.host));
    m_remote->connectToHost(m_endpoint, [this](const RemoteResult &r) { connected(r); });
}

// A failed connection ends the dialog's work. A backup writes to a free archive name in the
// working folder made from the host and the current time; a restore compares first and waits for
// planReady.
void ReceiverSettingsDialog::connected(const RemoteResult &result)
{
    if (!result.ok())
        return done(false, QStringLiteral("Cannot connect: ") + result.message, {});
    if (m_mode == Mode::Backup) {
        const QString archive = ReceiverBackup::freeArchivePath(m_workingFolder, m_endpoint.host, QDateTime::currentDateTime());
        m_backup->start(archive);
        return;
    }
    m_status->setText(QStringLiteral("Comparing with the receiver…"));
    m_restore->makePlan();
}

// Folder members are skipped. Files are grouped under one checked, auto-tristate row per parent
// folder; for example "/etc/enigma2/lamedb" shows as "lamedb". Blocked files start unticked, and
// each row keeps its full path for tickedFiles.
void ReceiverSettingsDialog::fillTree()
{
    m_tree->clear();
    QHash<QString, QTreeWidgetItem *> folders;
    const QLocale locale;
    for (const ReceiverRestore::Item &item : m_restore->plan()) {
        if (item.member.folder)
            continue;
        const QString folder = remoteParent(item.member.path);
        QTreeWidgetItem *parent = folders.value(folder);
        if (!parent) {
            parent = new QTreeWidgetItem(m_tree, {folder});
            parent->setFlags(parent->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            parent->setCheckState(0, Qt::Checked);
            parent->setExpanded(true);
            folders.insert(folder, parent);
        }
        auto *row = new QTreeWidgetItem(parent, {item.member.path.section(QLatin1Char('/'), -1),
                                                 locale.formattedDataSize(item.member.size),
                                                 ReceiverRestore::changeText(item.change)});
        row->setData(0, Qt::UserRole, item.member.path);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, item.change == ReceiverRestore::Change::Blocked ? Qt::Unchecked : Qt::Checked);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_tree->resizeColumnToContents(1);
}

// Only the file rows are checked, so a partly ticked folder row counts through its children. *all
// becomes false as soon as one file is unticked.
QStringList ReceiverSettingsDialog::tickedFiles(bool *all) const
{
    QStringList files;
    *all = true;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *folder = m_tree->topLevelItem(i);
        for (int j = 0; j < folder->childCount(); ++j) {
            if (folder->child(j)->checkState(0) == Qt::Checked)
                files << folder->child(j)->data(0, Qt::UserRole).toString();
            else
                *all = false;
        }
    }
    return files;
}

// Does nothing with no file ticked or when the question is refused. The before-restore archive's
// name is chosen here so the question can show it.
void ReceiverSettingsDialog::runRestore()
{
    bool all = false;
    const QStringList files = tickedFiles(&all);
    if (files.isEmpty())
        return;
    const QString before =
        ReceiverBackup::freeArchivePath(m_workingFolder, m_endpoint.host, QDateTime::currentDateTime(), QStringLiteral("before-restore"));
    if (!confirm(QStringLiteral("Put %1 files back on %2? The receiver's copies of the files that are replaced are "
                                "saved first in\n%3")
                     .arg(files.size()).arg(m_endpoint.host, QDir::toNativeSeparators(before))))
        return;
    setBusy(true);
    m_action->setEnabled(false);
    // The tree is locked so the ticks cannot change while the restore runs.
    m_tree->setEnabled(false);
    m_restore->run(files, before);
}

// Used for every end, good or bad: the bar is full on success and empty on failure, and Restore
// stays disabled, so a finished dialog cannot run again.
void ReceiverSettingsDialog::done(bool ok, const QString &message, const QStringList &lines)
{
    setBusy(false);
    m_status->setText(message);
    m_bar->setRange(0, 1);
    m_bar->setValue(ok ? 1 : 0);
    if (m_action)
        m_action->setEnabled(false);
    if (!lines.isEmpty()) {
        m_report->setPlainText(lines.join(QLatin1Char('\n')));
        m_report->show();
    }
}

// Stop and Close are never enabled together.
void ReceiverSettingsDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_stop->setEnabled(busy);
    m_close->setEnabled(!busy);
}

// Escape or the window's close while busy acts as Stop; the dialog stays open until the engine
// finishes.
void ReceiverSettingsDialog::reject()
{
    if (m_busy) {
        m_stop->click();
        return;
    }
    QDialog::reject();
}

QString ReceiverSettingsDialog::statusText() const { return m_status->text(); }

QString ReceiverSettingsDialog::reportText() const { return m_report->toPlainText(); }

void installReceiverMenu(TForm1 &shell)
{
    QMenu *menu = new QMenu(QStringLiteral("Receiver"), &shell);
    QMenuBar *bar = shell.menuBar();
    const QList<QAction *> menus = bar->actions();
    // Inserted before the last menu when the bar has at least two; otherwise it is appended.
    bar->insertMenu(menus.size() > 1 ? menus.at(menus.size() - 1) : nullptr, menu); // before Help
    // Over FTP or SFTP, as the Setup tab chooses.
    const auto endpoint = [&shell] { return shell.connection()->endpoint(); };
    QObject::connect(menu->addAction(QStringLiteral("Back up receiver settings…")), &QAction::triggered, &shell, [&shell, endpoint] {
        ReceiverSettingsDialog dialog(ReceiverSettingsDialog::Mode::Backup, endpoint(), shell.workingFolder(), &shell,
                                      shell.connection()->makeFiles());
        dialog.start();
        dialog.exec();
    });
    QObject::connect(menu->addAction(QStringLiteral("Restore receiver settings…")), &QAction::triggered, &shell, [&shell, endpoint] {
        const QString file = QFileDialog::getOpenFileName(&shell, QStringLiteral("Restore receiver settings"), shell.workingFolder(),
                                                          QStringLiteral("Receiver backups (receiver-backup-*.tar.gz);;All files (*)"));
        // A cancelled file choice opens no dialog.
        if (file.isEmpty())
            return;
        ReceiverSettingsDialog dialog(ReceiverSettingsDialog::Mode::Restore, endpoint(), shell.workingFolder(), &shell,
                                      shell.connection()->makeFiles());
        QString error;
        // An archive that cannot be opened is reported and the dialog is never shown.
        if (!dialog.openArchive(file, &error))
            return shell.desktop.showError(error);
        // After files were restored, the window offers the same reload and GUI restart as after an
        // upload.
        dialog.afterRestore = [&shell] { shell.receiver()->offerReloadAndRestart(); };
        dialog.start();
        dialog.exec();
    });
}
