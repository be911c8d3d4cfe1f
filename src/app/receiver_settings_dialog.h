#pragma once
// The "Receiver" menu's two dialogs: "Back up receiver settings…" and "Restore receiver settings…". The dialog
// owns a session of its own with the receiver (so the Ftp tab's client stays as it is) and drives the backup or
// restore engine; it shows files and bytes with Stop, and for a restore the archive's files as a tree with what
// each would change, ticked by default.
#include "remote_files.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ReceiverBackup;
class ReceiverRestore;
class TForm1;

class ReceiverSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Backup, Restore };
    // remote: the file access for the receiver (the window's connection choice); FTP when none is given.
    ReceiverSettingsDialog(Mode mode, const RemoteEndpoint &endpoint, const QString &workingFolder,
                           QWidget *parent = nullptr, std::unique_ptr<RemoteFiles> remote = nullptr);
    ~ReceiverSettingsDialog() override;

    // Restore: reads and checks the archive; false with *error when it is refused.
    bool openArchive(const QString &path, QString *error);
    // Connects and starts the backup, or the comparison with the box for a restore.
    void start();

    // Asked before a restore writes anything; tests replace it.
    std::function<bool(const QString &question)> confirm;
    // After a restore that put files back: the web-interface reload and GUI restart offer.
    std::function<void()> afterRestore;

    // For tests: the restore's tree, and the text shown at the end.
    QTreeWidget *tree() const { return m_tree; }
    QString statusText() const;
    QString reportText() const;
    QPushButton *actionButton() const { return m_action; }
    bool busy() const { return m_busy; }

protected:
    // While work runs, closing stops it first: a restore must not end without its report.
    void reject() override;

private:
    void connected(const RemoteResult &result);
    void fillTree();
    QStringList tickedFiles(bool *all) const;
    void runRestore();
    void done(bool ok, const QString &message, const QStringList &lines);
    void setBusy(bool busy);

    Mode m_mode;
    RemoteEndpoint m_endpoint;
    QString m_workingFolder;
    std::unique_ptr<RemoteFiles> m_remote;
    std::unique_ptr<ReceiverBackup> m_backup;
    std::unique_ptr<ReceiverRestore> m_restore;
    bool m_busy = false;
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPlainTextEdit *m_report = nullptr;
    QPushButton *m_action = nullptr; // Restore
    QPushButton *m_stop = nullptr;
    QPushButton *m_close = nullptr;
};

// Adds the "Receiver" menu to the window's menu bar, its dialogs using the Setup tab's login.
void installReceiverMenu(TForm1 &shell);
