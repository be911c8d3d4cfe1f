#include "ftp_panel.h"
#include "frm_banner.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_messenger.h"
#include "ftp_tree_view.h"
#include "remote_editor.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpinBox>

FtpPanel::FtpPanel(const FtpPanelControls &controls, QObject *parent) : QObject(parent), c(controls)
{
    QWidget *w = c.window;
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
    dialogs.inputBox = [w](const QString &caption, const QString &prompt, QString &value) {
        bool ok = false;
        const QString text = QInputDialog::getText(w, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok)
            value = text;
        return ok;
    };
    dialogs.showMessage = [w](const QString &text) { QMessageBox::information(w, QStringLiteral("Sarvento"), text); };
    dialogs.showError = [w](const QString &text) { QMessageBox::critical(w, QStringLiteral("Error"), text); };
    dialogs.confirm = [w](const QString &title, const QString &question) {
        return QMessageBox::question(w, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    dialogs.askSaveChanges = [w](const QString &text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Sarvento"), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, w);
        box.setDefaultButton(QMessageBox::Save);
        const int answer = box.exec();
        return answer == QMessageBox::Save ? SaveAnswer::Save
               : answer == QMessageBox::Discard ? SaveAnswer::Discard
                                                : SaveAnswer::Cancel;
    };
    m_editor = std::make_unique<RemoteEditor>(c, dialogs);
    bindClient();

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
    connect(c.list, &TMFtpListView::clicked, this, &FtpPanel::MFtpListView1Click);
    connect(c.list, &TMFtpListView::doubleClicked, m_editor.get(), &RemoteEditor::BitBtn10Click);
    for (QAction *a : c.popup->actions()) {
        if (a->objectName() == QLatin1String("CopyLocation1"))
            connect(a, &QAction::triggered, this, &FtpPanel::CopyLocation1Click);
        else if (a->isCheckable())
            connect(a, &QAction::triggered, this, [this, a] { LargeIcons1Click(a); });
    }
    c.list->OnFileDropped = [this](TMFtpListView *) { MFtpListView1FileDropped(); };
    // The tree takes drops too; they go where the list's drops go, into the current folder.
    c.tree->OnFileDropped = [this](TMFtpTreeView *t) { uploadPaths(t->DroppedFiles()); };
    c.progress->setMaximum(100);
    c.progress->setValue(0);
    c.progress->show();
}

FtpPanel::~FtpPanel() = default;

void FtpPanel::bindClient()
{
    TMFtp *ftp = c.client;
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

    ftp->OnFtpBusy = [this](TMFtp *) {
        c.window->unsetCursor();
        c.list->SetAccept(false);
    };
    ftp->OnFtpReady = [this](TMFtp *) {
        c.window->unsetCursor();
        c.progress->hide();
        c.list->SetAccept(true);
    };
    ftp->OnFtpError = [this](TMFtp *, FtpError, const QString &) { c.progress->hide(); };
    ftp->OnFtpInfo = [this](TMFtp *, FtpInfo info, const QString &text) { MFtp1FtpInfo(info, text); };
    ftp->OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded, QString &) {}; // every answer stays empty
    ftp->OnFtpQuit = [this](TMFtp *) {
        m_deleteQueue.clear();
        m_awaitedDownload = {};
        m_awaitedUpload.clear();
        c.tree->Sites().ClearSites();
        c.list->Clear();
    };
    // A new session starts somewhere else: the rows of the old one's folder go at once, and the
    // login's own listing fills the list.
    ftp->AddInfoListener([this](TMFtp *, FtpInfo info, const QString &) {
        if (info == ftpResolvingAddress || info == ftpServerConnected)
            SessionStarting();
    });
    ftp->OnDirectoryChanged = [this](TMFtp *f) {
        c.list->Clear(); // never another folder's rows, also when the listing is refused
        f->Refresh();
    };
    ftp->AddNotifyListener(ntFileReceived, [this](TMFtp *) { transferEnded(false); });
    ftp->AddNotifyListener(ntFileStored, [this](TMFtp *) { transferEnded(true); });
    ftp->OnDirectoryCreated = [this](TMFtp *) { ForcedListing(); };
    ftp->OnDirectoryDeleted = [this](TMFtp *) { nextDeletion(); };
    ftp->OnFileDeleted = [this](TMFtp *) { nextDeletion(); };
    ftp->OnFileStored = [this](TMFtp *) { ForcedListing(); };
    ftp->OnAborted = [this](TMFtp *) { ForcedListing(); };
}

void FtpPanel::MFtp1FtpInfo(FtpInfo info, const QString &text)
{
    switch (info) {
    case ftpFileSize: {
        // The bar counts in int; a size of 2 GiB or more is shown in steps of a power of two.
        bool ok = false;
        qint64 size = text.trimmed().toLongLong(&ok);
        if (!ok || size < 0)
            break; // an odd size text leaves the bar as it was
        m_progressShift = 0;
        while ((size >> m_progressShift) > std::numeric_limits<int>::max())
            ++m_progressShift;
        c.progress->setMaximum(int(size >> m_progressShift));
        break;
    }
    case ftpDataTrace:
        if (c.progress->isVisible())
            c.progress->setValue(int(qMin<qint64>(c.client->BytesTransferred() >> m_progressShift, c.progress->maximum())));
        break;
    case ftpBannerAvailable:
        if (!m_banner)
            m_banner = new TfrmBanner(c.window);
        m_banner->ShowLines(c.client->BannerLines());
        break;
    default: break;
    }
}

void FtpPanel::SessionStarting()
{
    m_deleteQueue.clear();
    c.list->Clear();
}

void FtpPanel::ForcedListing()
{
    if (!c.client->Connected())
        return;
    c.client->Cache = false;
    c.client->Refresh();
    c.client->Cache = true;
}

void FtpPanel::ToolButton2Click() { c.client->Disconnect(); }

void FtpPanel::ToolButton4Click()
{
    const QStringList files = c.list->SelectedFiles();
    if (files.isEmpty())
        return;
    const QString target = dialogs.saveFile(files.first());
    if (!target.isEmpty()) {
        m_awaitedDownload = {editorfileRemote(files.first()), target};
        c.client->GetFile(files.first(), target);
    }
    c.progress->show();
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
    return QStringLiteral("%1 in %2").arg(c.client->Server(), c.client->CurrentDirectory());
}

void FtpPanel::uploadPaths(const QStringList &paths)
{
    QStringList names, replaced;
    for (const QString &p : paths) {
        names << QFileInfo(p).fileName();
        if (c.client->Files().IndexOfName(names.last()) >= 0 || c.client->Directories().IndexOfName(names.last()) >= 0)
            replaced << names.last();
    }
    if (!replaced.isEmpty()
        && !dialogs.confirm(QStringLiteral("Upload"),
                            QStringLiteral("These files exist on the receiver (%1) and will be replaced:\n%2\n\n"
                                           "Replace them?")
                                .arg(whereText(), nameList(replaced))))
        return;
    m_awaitedUpload = names.size() == 1 ? editorfileRemote(names.first())
                                        : QStringLiteral("%1 files into %2").arg(names.size()).arg(c.client->CurrentDirectory());
    c.client->PutFiles(paths, names);
    c.progress->show();
}

QString FtpPanel::editorfileRemote(const QString &name) const
{
    const QString folder = c.client->CurrentDirectory();
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The panel's own transfers: a failure names the file, not only the session log.
void FtpPanel::transferEnded(bool upload)
{
    const bool ok = c.client->LastTransferOk();
    const QString reply = c.client->LastReply().trimmed();
    const QString why = reply.isEmpty() ? QString() : QStringLiteral(": ") + reply;
    if (upload) {
        const QString what = std::exchange(m_awaitedUpload, QString());
        if (!what.isEmpty() && !ok)
            dialogs.showError(QStringLiteral("Upload of %1 to %2 failed%3").arg(what, c.client->Server(), why));
        return;
    }
    const auto [remote, local] = std::exchange(m_awaitedDownload, {});
    if (!remote.isEmpty() && !ok)
        dialogs.showError(QStringLiteral("Download of %1 from %2 to %3 failed%4").arg(remote, c.client->Server(), local, why));
}

void FtpPanel::MFtpListView1FileDropped() { uploadPaths(c.list->DroppedFiles()); }

void FtpPanel::ToolButton11Click()
{
    QString name;
    if (dialogs.inputBox(QStringLiteral("FTP Panel"), QStringLiteral("What name is the new directory?"), name))
        c.client->CreateDirectory(name); // as typed: not trimmed, an empty name is sent too
}

bool FtpPanel::parentRowSelected() const
{
    return c.list->model()->hasParentRow() && c.list->selectionModel()->isRowSelected(0, {});
}

QStringList FtpPanel::selectedFolders() const
{
    QStringList folders = c.list->SelectedDirectories();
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
    if (c.client->Busy() || !m_deleteQueue.isEmpty()) {
        dialogs.showMessage(QStringLiteral("The FTP client is busy. Nothing was deleted; press Delete again when it has finished."));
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
    nextDeletion();
}

void FtpPanel::nextDeletion()
{
    if (m_deleteQueue.isEmpty())
        return ForcedListing();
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
    const int owner = c.spinOwner->value(), group = c.spinGroup->value(), others = c.spinOthers->value();
    const auto r = [](int v) { return (v & 4) != 0; };
    const auto w = [](int v) { return (v & 2) != 0; };
    const auto x = [](int v) { return (v & 1) != 0; };
    c.client->ChangeMode(files.first(), r(owner), w(owner), x(owner), r(group), w(group), x(group), r(others),
                         w(others), x(others));
}

void FtpPanel::ToolButton8Click() { c.client->ChangeToParentDirectory(); }
void FtpPanel::ToolButton13Click() { ForcedListing(); }
void FtpPanel::ToolButton10Click() { c.client->Abort(); }

void FtpPanel::LargeIcons1Click(QAction *item)
{
    c.list->SetViewStyle(TViewStyle(item->data().toInt()));
    item->setChecked(true);
}

QString FtpPanel::LocationText()
{
    // The parent row is no folder of this one and never counts.
    const QStringList folders = selectedFolders();
    if (folders.size() == 1)
        return c.client->GetLocation() + folders.first() + QLatin1Char('/');
    const QStringList files = c.list->SelectedFiles();
    return files.isEmpty() ? QString() : c.client->GetLocation() + files.first();
}

void FtpPanel::CopyLocation1Click()
{
    const QString text = LocationText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void FtpPanel::MFtpListView1Click()
{
    if (parentRowSelected()) {
        c.client->ChangeToParentDirectory();
        return;
    }
    const QStringList folders = selectedFolders();
    if (!folders.isEmpty())
        c.client->ChangeDirectory(folders.first());
}
