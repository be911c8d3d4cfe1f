/*
 * Wires the tab's tool buttons, context menu, list and tree views to whichever session is active:
 * the FTP client, or the RemoteBrowser when c.overBrowser() holds. The constructor fills dialogs
 * with Qt dialog wrappers, hands them with the controls to RemoteEditor, then binds the client's
 * callbacks and the browser's signals to shared reactions (busy, ready, failure, end). Multi-file
 * downloads and a relisting after CHMOD go into m_queue, whose steps run one at a time as the
 * session turns ready. FTP deletions chain through m_deleteQueue on each completion callback.
 * Transfers drive a progress bar with bytes and rate, and failures of the panel's own transfers
 * name the file.
 */
#include "ftp_panel.h"
#include "frm_banner.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_messenger.h"
#include "ftp_tree_view.h"
#include "permissions_dialog.h"
#include "remote_browser.h"
#include "remote_editor.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

FtpPanel::FtpPanel(const FtpPanelControls &controls, QObject *parent) : QObject(parent), c(controls)
{
    QWidget *w = c.window;
    // Save dialog with overwrite confirmation turned off; an empty string means it was cancelled
    // or no file was chosen.
    dialogs.saveFile = [w](const QString &preset) {
        QFileDialog dlg(w, QStringLiteral("Download"), QString(), QStringLiteral("All Files (*)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        dlg.selectFile(preset);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    };
    dialogs.openFiles = [w] {
        return QFileDialog::getOpenFileNames(w, QStringLiteral("Upload"), QString(), QStringLiteral("All Files (*)"));
    };
    // value is both the preset and the result: it changes only when the user accepts, and the
    // return value says whether they did.
    dialogs.inputBox = [w](const QString &caption, const QString &prompt, QString &value) {
        bool ok = false;
        const QString text = QInputDialog::getText(w, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok)
            value = text;
        return ok;
    };
    dialogs.downloadFolder = [w] {
        return QFileDialog::getExistingDirectory(w, QStringLiteral("Download into folder"));
    };
    // mode is in and out like inputBox's value: the dialog starts from it, and it takes the
    // dialog's mode only on acceptance.
    dialogs.permissions = [w](const QString &name, int &mode) {
        PermissionsDialog dlg(name, mode, w);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        mode = dlg.mode();
        return true;
    };
    dialogs.showMessage = [w](const QString &text) { QMessageBox::information(w, QStringLiteral("Sarvento"), text); };
    dialogs.showError = [w](const QString &text) { QMessageBox::critical(w, QStringLiteral("Error"), text); };
    dialogs.confirm = [w](const QString &title, const QString &question) {
        return QMessageBox::question(w, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    // Save is the default button, and any answer other than Save or Discard counts as Cancel.
    dialogs.askSaveChanges = [w](const QString &text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Sarvento"), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, w);
        box.setDefaultButton(QMessageBox::Save);
        const int answer = box.exec();
        return answer == QMessageBox::Save ? SaveAnswer::Save
               : answer == QMessageBox::Discard ? SaveAnswer::Discard
                                                : SaveAnswer::Cancel;
    };
    // Created only once dialogs is complete, so whatever the editor takes from it holds every
    // entry.
    m_editor = std::make_unique<RemoteEditor>(c, dialogs);
    bindClient();
    bindBrowser();

    connect(c.disconnect, &QAbstractButton::clicked, this, &FtpPanel::ToolButton2Click);
    connect(c.download, &QAbstractButton::clicked, this, &FtpPanel::ToolButton4Click);
    connect(c.upload, &QAbstractButton::clicked, this, &FtpPanel::ToolButton5Click);
    connect(c.editFile, &QAbstractButton::clicked, m_editor.get(), &RemoteEditor::BitBtn10Click);
    connect(c.createDirectory, &QAbstractButton::clicked, this, &FtpPanel::ToolButton11Click);
    connect(c.remove, &QAbstractButton::clicked, this, &FtpPanel::ToolButton6Click);
    connect(c.permissions, &QAbstractButton::clicked, this, &FtpPanel::BitBtn12Click);
    connect(c.parent, &QAbstractButton::clicked, this, &FtpPanel::ToolButton8Click);
    connect(c.refresh, &QAbstractButton::clicked, this, &FtpPanel::ToolButton13Click);
    connect(c.stop, &QAbstractButton::clicked, this, &FtpPanel::ToolButton10Click);
    connect(c.save, &QAbstractButton::clicked, m_editor.get(), &RemoteEditor::BitBtn11Click);
    // A single click selects (a folder can be picked for Delete or Permissions); opening is a double
    // click or Enter.
    connect(c.list, &TMFtpListView::opened, this, &FtpPanel::MFtpListView1Open);
    if (c.pathBar)
        connect(c.pathBar, &QLineEdit::returnPressed, this, &FtpPanel::PathBarEntered);
    // Menu actions are told apart by object name; any other checkable action is taken as a
    // view-style choice.
    for (QAction *a : c.popup->actions()) {
        if (a->objectName() == QLatin1String("CopyLocation1"))
            connect(a, &QAction::triggered, this, &FtpPanel::CopyLocation1Click);
        else if (a->objectName() == QLatin1String("Rename1"))
            connect(a, &QAction::triggered, this, &FtpPanel::Rename1Click);
        else if (a->isCheckable())
            connect(a, &QAction::triggered, this, [this, a] { LargeIcons1Click(a); });
    }
    c.list->OnFileDropped = [this](TMFtpListView *) { MFtpListView1FileDropped(); };
    // The tree takes drops too; they go where the list's drops go, into the current folder.
    c.tree->OnFileDropped = [this](TMFtpTreeView *t) { uploadPaths(t->DroppedFiles()); };
    c.progress->setMaximum(100);
    c.progress->setValue(0);
    // Shown while a transfer runs, with its bytes and rate; an empty bar at rest looked like a text field.
    c.progress->setTextVisible(true);
    c.progress->hide();
}

FtpPanel::~FtpPanel() = default;

void FtpPanel::bindClient()
{
    TMFtp *ftp = c.client;
    // Commands return at once and their completion arrives through the callbacks set below; the
    // queues and the busy/ready handling depend on that.
    ftp->SetAsynchronous(true);
    ftp->MultiThreaded = false;
    ftp->SetPortProperty(21);
    ftp->TimeOut = 20;
    ftp->Retries = 3;
    ftp->RetryInterval = 15;
    ftp->SetNoopInterval(30);
    ftp->Passive = false;
    ftp->TransferMode = BinaryTransfer;
    ftp->ServerType = ftpstAutoDetect;
    ftp->FileMask = QStringLiteral("-a");
    // Listings normally come from the cache; ForcedListing turns the cache off around one Refresh.
    ftp->Cache = true;
    ftp->CacheExpire = 7;
    ftp->ProxyType = proxyNone;
    ftp->ProxyPort = 21;

    c.list->SetAccept(false); // until the client first reports ready
    c.list->SetWebStyle(false);
    c.list->SortType = stName;
    c.list->SetClient(ftp);
    c.tree->SetAccept(true);
    c.tree->WebStyle = true;
    c.tree->Preload = true;
    c.tree->SetClient(ftp);
    c.messenger->SetStyle(msgClassic);
    c.messenger->AutoScroll = true;
    c.messenger->SetClient(ftp);

    ftp->OnFtpBusy = [this](TMFtp *) { sessionBusyNow(); };
    ftp->OnFtpReady = [this](TMFtp *) { sessionReady(); };
    ftp->OnFtpError = [this](TMFtp *, FtpError, const QString &text) { showFailure(text); };
    // The reply to a SITE CHMOD: the entry is listed again once the server confirms it.
    ftp->OnReply = [this, previous = ftp->OnReply](TMFtp *f, const QString &line) {
        if (previous)
            previous(f, line);
        modeReply(line);
    };
    ftp->OnFtpInfo = [this](TMFtp *, FtpInfo info, const QString &text) { MFtp1FtpInfo(info, text); };
    ftp->OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded, QString &) {}; // every answer stays empty
    // During an SFTP session the FTP client's quit does not clear the tab, which then belongs to
    // the browser session.
    ftp->OnFtpQuit = [this](TMFtp *) {
        if (!c.overBrowser())
            sessionEnded(QString());
    };
    // A new session starts somewhere else: the rows of the old one's folder go at once, and the
    // login's own listing fills the list. An SFTP session ends: the tab follows the FTP client again.
    ftp->AddInfoListener([this](TMFtp *, FtpInfo info, const QString &) {
        // Either the address lookup or the connect of a new FTP session releases a browser session
        // in use and clears the list.
        if (info == ftpResolvingAddress || info == ftpServerConnected) {
            if (c.browser && c.browser->inUse())
                c.browser->release();
            SessionStarting();
        }
    });
    ftp->OnDirectoryChanged = [this](TMFtp *f) {
        c.list->Clear(); // never another folder's rows, also when the listing is refused
        if (c.pathBar)
            c.pathBar->setText(f->CurrentDirectory());
        // The new folder is listed at once; this listing may come from the cache.
        f->Refresh();
    };
    // Both transfer-end notices read the client's last reply and transfer status at the moment
    // they fire.
    const auto ended = [this](bool upload) {
        const QString reply = c.client->LastReply().trimmed();
        transferEnded(upload, c.client->LastTransferOk(), reply);
    };
    ftp->AddNotifyListener(ntFileReceived, [ended](TMFtp *) { ended(false); });
    ftp->AddNotifyListener(ntFileStored, [ended](TMFtp *) { ended(true); });
    // Creating, storing, aborting and renaming all relist from the server, so the list shows the
    // change.
    ftp->OnDirectoryCreated = [this](TMFtp *) { ForcedListing(); };
    // Each deletion's completion starts the next queued one, and the last one relists (see
    // nextDeletion).
    ftp->OnDirectoryDeleted = [this](TMFtp *) { nextDeletion(); };
    ftp->OnFileDeleted = [this](TMFtp *) { nextDeletion(); };
    ftp->OnFileStored = [this](TMFtp *) { ForcedListing(); };
    ftp->OnAborted = [this](TMFtp *) { ForcedListing(); };
    ftp->OnFileRenamed = [this](TMFtp *) { ForcedListing(); };
}

void FtpPanel::bindBrowser()
{
    RemoteBrowser *b = c.browser;
    // Without a browser only FTP sessions exist, and no browser signal is bound.
    if (!b)
        return;
    c.list->SetBrowser(b);
    c.tree->SetBrowser(b);
    c.messenger->SetBrowser(b);
    connect(b, &RemoteBrowser::sessionStarting, this, &FtpPanel::SessionStarting);
    connect(b, &RemoteBrowser::busy, this, &FtpPanel::sessionBusyNow);
    connect(b, &RemoteBrowser::ready, this, &FtpPanel::sessionReady);
    connect(b, &RemoteBrowser::failed, this, &FtpPanel::showFailure);
    // A failed login is shown both in the status bar and in an error box naming the server and the
    // protocol.
    connect(b, &RemoteBrowser::loginFailed, this, [this](const RemoteResult &r) {
        showFailure(r.message);
        dialogs.showError(QStringLiteral("Cannot log in to %1 over %2: %3").arg(c.server(), c.browser->scheme().toUpper(), r.message));
    });
    connect(b, &RemoteBrowser::loggedIn, this, [this] {
        emit statusText(QStringLiteral("Connected to %1 over %2").arg(c.server(), c.browser->scheme().toUpper()));
    });
    connect(b, &RemoteBrowser::folderChanged, this, [this] {
        if (c.pathBar)
            c.pathBar->setText(c.browser->currentFolder());
    });
    connect(b, &RemoteBrowser::sessionEnded, this, &FtpPanel::sessionEnded);
    // A known total that differs from the current one rescales the bar; a negative total leaves
    // the bar as it is.
    connect(b, &RemoteBrowser::progress, this, [this](qint64 done, qint64 total) {
        if (total >= 0 && total != m_transferSize)
            setTransferSize(total);
        showBytes(done);
    });
    connect(b, &RemoteBrowser::transferEnded, this,
            [this](bool upload, const QString &remote, const QString &local, const RemoteResult &r) {
                // The last progress text may be older than the end: the status says it is done.
                if (r.ok() && !upload)
                    emit statusText(QStringLiteral("Downloaded %1 to %2").arg(remote, local));
                if (!upload && local != m_awaitedDownload.second)
                    return; // the editor's download, not the panel's
                // Stop is no failure: the person asked for it.
                transferEnded(upload, r.ok() || r.error == RemoteError::Aborted, r.message);
            });
    connect(b, &RemoteBrowser::modeChanged, this,
            [this](const QString &name, const RemoteResult &r) { modeDone(name, r.ok(), r.message); });
}

void FtpPanel::connectBrowser(std::unique_ptr<RemoteFiles> files, const RemoteEndpoint &endpoint)
{
    if (!c.browser)
        return;
    // One session at a time on the tab: an FTP session ends before the SFTP one starts.
    if (c.client->Connected())
        c.client->Disconnect();
    // The tree's sites of the old session go before the new one connects.
    c.tree->Sites().ClearSites();
    SessionStarting();
    c.browser->connectTo(std::move(files), endpoint);
}

bool FtpPanel::listed(const QString &name) const
{
    // Looks in the listing of whichever session is active; used to warn before an upload replaces
    // a name.
    const TMFtpFileInfoList &files = c.overBrowser() ? c.browser->files() : c.client->Files();
    const TMFtpFileInfoList &folders = c.overBrowser() ? c.browser->directories() : c.client->Directories();
    return files.IndexOfName(name) >= 0 || folders.IndexOfName(name) >= 0;
}

void FtpPanel::changeFolder(const QString &nameOrPath)
{
    if (c.overBrowser())
        c.browser->openFolder(nameOrPath);
    else if (nameOrPath == QLatin1String(".."))
        c.client->ChangeToParentDirectory();
    else
        c.client->ChangeDirectory(nameOrPath);
}

void FtpPanel::sessionBusyNow()
{
    c.window->unsetCursor();
    // The list stays with SetAccept(false) until sessionReady turns it back on.
    c.list->SetAccept(false);
}

void FtpPanel::sessionReady()
{
    c.window->unsetCursor();
    c.progress->hide();
    c.list->SetAccept(true);
    if (!m_queue.isEmpty())
        QTimer::singleShot(0, this, &FtpPanel::runQueue); // after the completion event and its listing
}

void FtpPanel::showFailure(const QString &text)
{
    c.progress->hide();
    // A blank failure text leaves the status bar unchanged.
    if (!text.trimmed().isEmpty())
        emit statusText(text.trimmed());
}

// The session ended (asked for or dropped): nothing on the tab claims a connection any more.
void FtpPanel::sessionEnded(const QString &why)
{
    // Every pending batch, awaited transfer and CHMOD is forgotten, so a late notice of the old
    // session cannot act on the next one or report its failure.
    m_deleteQueue.clear();
    m_awaitedDownload = {};
    m_awaitedUpload.clear();
    c.tree->Sites().ClearSites();
    c.list->Clear();
    c.progress->hide();
    m_queue.clear();
    m_modePending.clear();
    if (c.pathBar)
        c.pathBar->clear();
    emit statusText(why.isEmpty() ? QStringLiteral("Disconnected") : QStringLiteral("Disconnected: ") + why);
}

void FtpPanel::MFtp1FtpInfo(FtpInfo info, const QString &text)
{
    switch (info) {
    case ftpFileSize: {
        bool ok = false;
        const qint64 size = text.trimmed().toLongLong(&ok);
        if (ok && size >= 0) // an odd size text leaves the bar as it was
            setTransferSize(size);
        break;
    }
    // Each data trace moves the bar to the client's byte count; showBytes ignores it unless a
    // transfer is showing the bar.
    case ftpDataTrace: showBytes(c.client->BytesTransferred()); break;
    // The path bar and the status follow the FTP login.
    case ftpLoggedIn:
        if (c.pathBar)
            c.pathBar->setText(c.client->CurrentDirectory());
        emit statusText(QStringLiteral("Connected to %1").arg(c.client->Server()));
        break;
    // During an SFTP session the FTP client's disconnect says nothing; the browser reports its own
    // end through sessionEnded.
    case ftpServerDisconnected:
        if (!c.overBrowser())
            emit statusText(QStringLiteral("Disconnected"));
        break;
    // The banner dialog is made on the first greeting and reused; the window is its parent.
    case ftpBannerAvailable:
        if (!m_banner)
            m_banner = new TfrmBanner(c.window);
        m_banner->ShowLines(c.client->BannerLines());
        break;
    default: break;
    }
}

void FtpPanel::setTransferSize(qint64 size)
{
    // The bar counts in int; a size of 2 GiB or more is shown in steps of a power of two.
    m_progressShift = 0;
    m_transferSize = size; // a transfer starts: its bytes and rate count from here
    m_transferClock.invalidate();
    m_shownAt.invalidate();
    // For example, 6 GiB is 6442450944 bytes; shifted once it is 3221225472, still above
    // 2147483647, and shifted twice it is 1610612736. So the shift is 2 and each bar step is 4
    // bytes.
    while ((size >> m_progressShift) > std::numeric_limits<int>::max())
        ++m_progressShift;
    c.progress->setMaximum(int(size >> m_progressShift));
}

void FtpPanel::showBytes(qint64 bytes)
{
    // Only a transfer that shows the bar; listings pass here too and say nothing.
    if (!c.progress->isVisible())
        return;
    m_bytes = bytes;
    // Bytes use the same shift as the maximum and are capped at it, so a transfer larger than
    // announced keeps the bar full.
    c.progress->setValue(int(qMin<qint64>(bytes >> m_progressShift, c.progress->maximum())));
    showTransfer();
}

void FtpPanel::SessionStarting()
{
    // A half-done Delete of the old session must not continue on the new one.
    m_deleteQueue.clear();
    c.list->Clear();
}

void FtpPanel::ForcedListing()
{
    // Over SFTP the browser lists; over FTP nothing happens unless the client is connected.
    if (c.overBrowser())
        return c.browser->refresh();
    if (!c.client->Connected())
        return;
    // Cache is off only around this Refresh call, so this listing does not come from the cache;
    // the flag is on again right after.
    c.client->Cache = false;
    c.client->Refresh();
    c.client->Cache = true;
}

void FtpPanel::ToolButton2Click()
{
    if (c.overBrowser())
        c.browser->disconnectFromHost();
    else
        c.client->Disconnect();
}

void FtpPanel::ToolButton4Click()
{
    const QStringList files = c.list->SelectedFiles();
    if (files.isEmpty())
        return;
    if (files.size() == 1) {
        // The save dialog offers the remote name; cancelling it downloads nothing.
        const QString target = dialogs.saveFile(files.first());
        if (!target.isEmpty()) {
            // Recorded so transferEnded can name the file in an error, and so the browser's
            // handler can tell this download from the editor's by its local path.
            m_awaitedDownload = {editorfileRemote(files.first()), target};
            if (c.overBrowser())
                c.browser->download(files.first(), target);
            else
                c.client->GetFile(files.first(), target);
            // The bar appears once the transfer is started; its size comes later from ftpFileSize
            // or from the browser's progress.
            startProgress();
        }
        return;
    }
    // Several files: one folder for all of them, downloaded one after another under their names.
    const QString folder = dialogs.downloadFolder();
    if (folder.isEmpty())
        return;
    // Each file becomes a queued step: the first runs now if the session is idle, and each next
    // one runs when sessionReady fires after the previous one.
    for (const QString &name : files)
        enqueue([this, name, folder] {
            // The local name is the remote name inside the chosen folder.
            const QString target = QDir(folder).filePath(name);
            m_awaitedDownload = {editorfileRemote(name), target};
            if (c.overBrowser())
                c.browser->download(name, target);
            else
                c.client->GetFile(name, target);
            startProgress();
        });
}

void FtpPanel::ToolButton5Click()
{
    const QStringList paths = dialogs.openFiles();
    if (!paths.isEmpty())
        uploadPaths(paths);
}

namespace {
// A list of names for a question: the first few, then how many more.
QString nameList(const QStringList &names)
{
    // For example, 15 names give 12 indented lines and then "    ... and 3 more".
    constexpr int kShown = 12;
    QStringList lines;
    for (int i = 0; i < names.size() && i < kShown; ++i)
        lines << QStringLiteral("    ") + names[i];
    if (names.size() > kShown)
        lines << QStringLiteral("    ... and %1 more").arg(names.size() - kShown);
    return lines.join(QLatin1Char('\n'));
}
} // namespace

QString FtpPanel::whereText() const
{
    return QStringLiteral("%1 in %2").arg(c.server(), c.currentFolder());
}

void FtpPanel::uploadPaths(const QStringList &paths)
{
    // Remote names are the local file names without their folders; a name already in the current
    // listing goes on the replace list.
    QStringList names, replaced;
    for (const QString &p : paths) {
        names << QFileInfo(p).fileName();
        if (listed(names.last()))
            replaced << names.last();
    }
    if (!replaced.isEmpty()
        && !dialogs.confirm(QStringLiteral("Upload"),
                            QStringLiteral("These files exist on the receiver (%1) and will be replaced:\n%2\n\n"
                                           "Replace them?")
                                .arg(whereText(), nameList(replaced))))
        return;
    // One file is named by its remote path; several are named by a count, e.g. "3 files into
    // /var".
    m_awaitedUpload = names.size() == 1 ? editorfileRemote(names.first())
                                        : QStringLiteral("%1 files into %2").arg(names.size()).arg(c.currentFolder());
    if (c.overBrowser())
        c.browser->upload(paths, names);
    else
        c.client->PutFiles(paths, names);
    startProgress();
}

QString FtpPanel::editorfileRemote(const QString &name) const
{
    const QString folder = c.currentFolder();
    // For example, folder "/" and "a" give "/a", and "/etc" and "a" give "/etc/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The panel's own transfers: a failure names the file, not only the session log.
void FtpPanel::transferEnded(bool upload, bool ok, const QString &reply)
{
    const QString why = reply.isEmpty() ? QString() : QStringLiteral(": ") + reply;
    if (upload) {
        // Taking the awaited upload clears it, so only the first end notice of a transfer can
        // report it; an empty value means the upload was not the panel's.
        const QString what = std::exchange(m_awaitedUpload, QString());
        if (!what.isEmpty() && !ok)
            dialogs.showError(QStringLiteral("Upload of %1 to %2 failed%3").arg(what, c.server(), why));
        return;
    }
    // Same rule for downloads: the pair is taken and cleared, and an empty remote path means
    // nothing of the panel's was awaited.
    const auto [remote, local] = std::exchange(m_awaitedDownload, {});
    if (!remote.isEmpty() && !ok)
        dialogs.showError(QStringLiteral("Download of %1 from %2 to %3 failed%4").arg(remote, c.server(), local, why));
}

void FtpPanel::MFtpListView1FileDropped() { uploadPaths(c.list->DroppedFiles()); }

void FtpPanel::ToolButton11Click()
{
    QString name;
    if (!dialogs.inputBox(QStringLiteral("FTP Panel"), QStringLiteral("What name is the new directory?"), name))
        return;
    // Over SFTP an empty name is dropped without a message.
    if (c.overBrowser() && !name.isEmpty())
        c.browser->makeFolder(name);
    else if (!c.overBrowser())
        c.client->CreateDirectory(name); // as typed: not trimmed, an empty name is sent too
}

bool FtpPanel::parentRowSelected() const
{
    // The parent row is row 0 when the model has one; a selection touching that row counts.
    return c.list->model()->hasParentRow() && c.list->selectionModel()->rowIntersectsSelection(0, {});
}

QStringList FtpPanel::selectedFolders() const
{
    QStringList folders = c.list->SelectedDirectories();
    // When the parent row is selected, the first selected folder is removed as that row, so ".."
    // is never deleted, renamed or copied as a folder.
    if (parentRowSelected() && !folders.isEmpty())
        folders.removeFirst();
    return folders;
}

void FtpPanel::ToolButton6Click()
{
    const QStringList files = c.list->SelectedFiles();
    const QStringList folders = selectedFolders();
    if (files.isEmpty() && folders.isEmpty())
        return;
    // A busy session, or a Delete still in progress, refuses a new batch rather than mixing it
    // into the running one.
    if (c.sessionBusy() || !m_deleteQueue.isEmpty()) {
        dialogs.showMessage(c.sessionName() + QStringLiteral(" is busy. Nothing was deleted; press Delete again when it has finished."));
        return;
    }
    QStringList shown = files;
    for (const QString &f : folders)
        shown << f + QStringLiteral("/ (folder)");
    if (!dialogs.confirm(QStringLiteral("Delete"),
                         QStringLiteral("Delete on the receiver (%1):\n%2\n\nThis cannot be undone.")
                             .arg(whereText(), nameList(shown))))
        return;
    // One at a time: the client takes one command while it is idle, and each completion starts the next.
    for (const QString &f : files)
        m_deleteQueue.append({false, f});
    for (const QString &f : folders)
        m_deleteQueue.append({true, f});
    if (c.overBrowser()) // the browser takes the whole batch and lists once at its end
        return c.browser->remove(std::exchange(m_deleteQueue, {}));
    // Over FTP the first deletion starts here; OnFileDeleted and OnDirectoryDeleted call
    // nextDeletion for each next one.
    nextDeletion();
}

void FtpPanel::nextDeletion()
{
    // An empty queue means the batch is done or was cleared, and the folder is relisted once.
    if (m_deleteQueue.isEmpty())
        return ForcedListing();
    // Files were queued before folders, so the selected folders are removed after the selected
    // files.
    const auto [folder, name] = m_deleteQueue.takeFirst();
    if (folder)
        c.client->RemoveDirectory(name);
    else
        c.client->DeleteFile(name);
}

void FtpPanel::BitBtn12Click()
{
    const QStringList files = c.list->SelectedFiles();
    if (files.isEmpty())
        return;
    const QString name = files.first();
    // The dialog starts from the entry's own attributes; a listing without Unix attributes starts at 644.
    int mode = -1;
    for (int r = 0; r < c.list->model()->rowCount(); ++r)
        if (c.list->model()->caption(r) == name) {
            // A negative result falls back to 0644, just like no matching row.
            mode = permissions::modeFromAttributes(
                c.list->model()->index(r, FtpListModel::Attributes).data().toString());
            break;
        }
    if (mode < 0)
        mode = 0644;
    if (!dialogs.permissions(name, mode))
        return;
    // bit tests one permission bit of the chosen mode; e.g. 0754 gives owner rwx, group r-x,
    // others r--.
    const auto bit = [mode](int b) { return (mode & b) != 0; };
    emit statusText(QStringLiteral("Changing the permissions of %1 to %2").arg(name, permissions::modeText(mode)));
    if (c.overBrowser())
        return c.browser->changeMode(name, mode);
    // Remembered so modeReply can match the server's next final reply line to this entry.
    m_modePending = name;
    c.client->ChangeMode(name, bit(0400), bit(0200), bit(0100), bit(040), bit(020), bit(010), bit(04), bit(02), bit(01));
}

void FtpPanel::modeReply(const QString &line)
{
    if (m_modePending.isEmpty() || line.size() < 4 || line.at(3) == QLatin1Char('-'))
        return; // not waiting, or a continuation line of a longer reply
    const QString name = m_modePending;
    m_modePending.clear();
    // Any 2xx code counts as success, e.g. "200 SITE CHMOD command successful"; any other code,
    // e.g. 550, counts as failure.
    const bool ok = line.startsWith(QLatin1Char('2'));
    modeDone(name, ok, line.trimmed());
    if (!ok)
        return;
    // The listing shows the server's new attributes; a busy client lists when it is ready.
    if (c.client->Busy())
        enqueue([this] { ForcedListing(); });
    else
        QTimer::singleShot(0, this, &FtpPanel::ForcedListing);
}

void FtpPanel::modeDone(const QString &name, bool ok, const QString &why)
{
    emit statusText(ok ? QStringLiteral("Permissions of %1 changed").arg(name)
                       : QStringLiteral("The permissions of %1 were not changed: %2").arg(name, why));
}

void FtpPanel::enqueue(std::function<void()> step)
{
    m_queue << std::move(step);
    // Runs at once if the session is idle; otherwise sessionReady runs it later.
    runQueue();
}

void FtpPanel::runQueue()
{
    // A busy session keeps the queue for its next ready; a session that is no longer connected
    // drops the whole batch.
    if (m_queue.isEmpty() || c.sessionBusy())
        return;
    if (!c.sessionConnected()) {
        m_queue.clear();
        return;
    }
    // The step is taken out before it runs, so a step that enqueues or clears sees the queue
    // without itself.
    const std::function<void()> step = m_queue.takeFirst();
    step();
}

void FtpPanel::startProgress()
{
    // Stays -1 until a size is known; showTransfer then shows bytes without a total.
    m_transferSize = -1;
    m_bytes = 0;
    m_transferClock.invalidate();
    m_shownAt.invalidate();
    c.progress->setValue(0);
    // An empty format shows no text on the bar until the first showTransfer.
    c.progress->setFormat(QString());
    c.progress->show();
}

void FtpPanel::showTransfer()
{
    // Bytes so far, the size when the server told it, and the mean rate; at most ten updates a second.
    if (!m_transferClock.isValid())
        m_transferClock.start();
    // At most one update per 100 ms. The rate's clock starts on the first byte report, not at
    // startProgress.
    if (m_shownAt.isValid() && m_shownAt.elapsed() < 100)
        return;
    m_shownAt.start();
    const QLocale locale;
    const qint64 bytes = m_bytes;
    QString text = locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    if (m_transferSize > 0)
        text += QStringLiteral(" of ") + locale.formattedDataSize(m_transferSize, 1, QLocale::DataSizeTraditionalFormat);
    const qint64 ms = m_transferClock.elapsed();
    // For example, 5 MB after 2000 ms gives 5242880 * 1000 / 2000 = 2621440 bytes per second,
    // shown as 2.5 MB/s.
    if (ms > 0)
        text += QStringLiteral(", ") + locale.formattedDataSize(bytes * 1000 / ms, 1, QLocale::DataSizeTraditionalFormat)
                + QStringLiteral("/s");
    c.progress->setFormat(text);
    emit statusText(text);
}

void FtpPanel::ToolButton8Click() { changeFolder(QStringLiteral("..")); }
void FtpPanel::ToolButton13Click() { ForcedListing(); }
void FtpPanel::ToolButton10Click()
{
    m_queue.clear(); // Stop ends the whole batch, not only its running step
    if (c.overBrowser())
        c.browser->abort();
    else
        c.client->Abort();
}

void FtpPanel::LargeIcons1Click(QAction *item)
{
    // The action's data carries the view style as an int; checking the action keeps the menu
    // showing the chosen style.
    c.list->SetViewStyle(TViewStyle(item->data().toInt()));
    item->setChecked(true);
}

QString FtpPanel::LocationText()
{
    // The parent row is no folder of this one and never counts.
    const QStringList folders = selectedFolders();
    // The session's location prefix for the current folder, to which the selected name is
    // appended.
    const QString location = c.overBrowser() ? c.browser->location() : c.client->GetLocation();
    // One selected folder gives its location with a trailing slash; otherwise it is the first
    // selected file, or nothing.
    if (folders.size() == 1)
        return location + folders.first() + QLatin1Char('/');
    const QStringList files = c.list->SelectedFiles();
    return files.isEmpty() ? QString() : location + files.first();
}

void FtpPanel::CopyLocation1Click()
{
    const QString text = LocationText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void FtpPanel::MFtpListView1Click()
{
    // A click on the parent row goes up; otherwise the first selected folder is entered, and a
    // selection of only files does nothing.
    if (parentRowSelected())
        return changeFolder(QStringLiteral(".."));
    const QStringList folders = selectedFolders();
    if (!folders.isEmpty())
        changeFolder(folders.first());
}

void FtpPanel::MFtpListView1Open(int row)
{
    FtpListModel *model = c.list->model();
    // A row out of range, e.g. -1, does nothing.
    if (row < 0 || row >= model->rowCount())
        return;
    if (model->hasParentRow() && row == 0)
        changeFolder(QStringLiteral(".."));
    else if (model->isFolder(row))
        changeFolder(model->caption(row));
    else
        m_editor->OpenRemoteFile(model->caption(row));
}

void FtpPanel::PathBarEntered()
{
    const QString path = c.pathBar->text().trimmed();
    // A blank path, or the folder already shown, does nothing.
    if (path.isEmpty() || path == c.currentFolder())
        return;
    changeFolder(path);
}

void FtpPanel::Rename1Click()
{
    const QStringList files = c.list->SelectedFiles();
    const QStringList folders = selectedFolders();
    if (files.size() + folders.size() != 1)
        return; // one entry at a time; the parent row is no entry of this folder
    const QString from = files.isEmpty() ? folders.first() : files.first();
    QString to = from;
    if (!dialogs.inputBox(QStringLiteral("Rename"), QStringLiteral("New name for %1:").arg(from), to))
        return;
    // A name, not a path: a slash would move the entry elsewhere, control characters end the command line.
    const bool controls = std::any_of(to.cbegin(), to.cend(), [](QChar ch) { return ch.unicode() < 0x20; });
    if (to.trimmed().isEmpty() || to == from || to.contains(QLatin1Char('/')) || controls || to == QLatin1String(".")
        || to == QLatin1String("..")) {
        // An unchanged name returns quietly; a changed but unusable one, e.g. "a/b" or "..", is
        // reported.
        if (to != from)
            dialogs.showMessage(QStringLiteral("\"%1\" cannot be a name on the receiver. Nothing was renamed.").arg(to));
        return;
    }
    if (c.overBrowser())
        c.browser->rename(from, to);
    else
        c.client->Rename(from, to);
    // The status says the rename has started; over FTP the listing afterwards comes from
    // OnFileRenamed.
    emit statusText(QStringLiteral("Renaming %1 to %2").arg(from, to));
}
