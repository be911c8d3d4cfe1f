/*
 * Keeps one remote file open in the pane through a local scratch copy. OpenRemoteFile settles
 * unsaved text through SettleUnsaved, startDownload fetches into the scratch path, and
 * fileReceived loads it when that download ends. save writes the pane to the copy and uploads it
 * to the remote path it came from; fileStored then clears the pane through markSaved and runs what
 * waited in m_afterSave. Completions come from FTP client listeners or SFTP browser signals, and
 * m_awaitedDownload and m_awaitedUpload mark which transfers are the editor's own; a session end
 * clears them.
 */
#include "remote_editor.h"
#include "editor_file.h"
#include "ftp.h"
#include "ftp_list_view.h"
#include "page_lines.h"
#include "remote_browser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>

namespace {
// A 16 MiB cap on what the pane loads, checked when a download arrives and when a copy is adopted.
constexpr qint64 kMaxEditable = 16 * 1024 * 1024;

QString folderOf(const QString &remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0, or none, gives "/": "/etc/x" and "x" both map to "/", and "/var/etc/x"
    // to "/var/etc".
    return slash <= 0 ? QStringLiteral("/") : remotePath.left(slash);
}

// With no slash lastIndexOf returns -1, so the whole path is the name.
QString nameOf(const QString &remotePath) { return remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1); }
} // namespace

RemoteEditor::RemoteEditor(const FtpPanelControls &controls, const FtpPanelDialogs &dialogs, QObject *parent)
    : QObject(parent), scratchRoot(editorfile::scratchRoot()), c(controls), d(dialogs), m_client(controls.client)
{
    // Listeners rather than the published events, which belong to the receiver exchange.
    const auto ended = [this](bool upload) {
        // The listener is only told that a transfer ended, so success and reason are read from the
        // client at that moment.
        const bool ok = m_client->LastTransferOk();
        const QString why = m_client->LastReply().trimmed();
        upload ? fileStored(ok, why) : fileReceived(ok, why);
    };
    // The slots are kept so the destructor can remove exactly these listeners.
    m_receivedSlot = c.client->AddNotifyListener(ntFileReceived, [ended](TMFtp *) { ended(false); });
    m_storedSlot = c.client->AddNotifyListener(ntFileStored, [ended](TMFtp *) { ended(true); });
    // The session ended: an upload that was not confirmed never will be.
    m_quitSlot = c.client->AddNotifyListener(ntFtpQuit, [this](TMFtp *) {
        m_awaitedDownload.clear();
        m_awaitedUpload.clear();
        // Dropping m_afterSave means the action waiting on an unconfirmed save never runs.
        m_afterSave = nullptr;
    });
    // Without a browser only the FTP listeners exist; the SFTP signals below stay unconnected.
    if (!c.browser)
        return;
    connect(c.browser, &RemoteBrowser::transferEnded, this,
            [this](bool upload, const QString &, const QString &local, const RemoteResult &r) {
                // Only the editor's own transfers: the panel's and the exchange's have other local files.
                if (local != (upload ? m_awaitedUpload : m_awaitedDownload))
                    return;
                // The browser's result message plays the part of the FTP reply as the failure
                // reason.
                upload ? fileStored(r.ok(), r.message) : fileReceived(r.ok(), r.message);
            });
    connect(c.browser, &RemoteBrowser::sessionEnded, this, [this] {
        m_awaitedDownload.clear();
        m_awaitedUpload.clear();
        m_afterSave = nullptr;
    });
}

RemoteEditor::~RemoteEditor()
{
    // m_client is a QPointer: if the client was destroyed first it reads null and there is nothing
    // to unregister.
    if (!m_client)
        return;
    m_client->RemoveNotifyListener(ntFileReceived, m_receivedSlot);
    m_client->RemoveNotifyListener(ntFileStored, m_storedSlot);
    m_client->RemoveNotifyListener(ntFtpQuit, m_quitSlot);
}

QString RemoteEditor::LocalPath() const { return c.label->text(); }

QString RemoteEditor::ScratchPathFor(const QString &server, quint16 port, const QString &user,
                                     const QString &remotePath, QString *why) const
{
    return editorfile::scratchPath(scratchRoot, server, port, user, folderOf(remotePath), nameOf(remotePath), why);
}

bool RemoteEditor::HasUnsavedChanges() const
{
    // With no file open nothing counts as unsaved, whatever the pane holds.
    return !m_remotePath.isEmpty() && c.memo->toPlainText() != m_baseline;
}

QString RemoteEditor::UnsavedChangesText() const
{
    return QStringLiteral("The text of %1 in the Ftp tab's editor has changed since it was opened or saved.")
        .arg(m_remotePath);
}

bool RemoteEditor::SettleUnsaved(const std::function<void()> &then)
{
    if (!HasUnsavedChanges()) {
        then();
        return true;
    }
    switch (d.askSaveChanges(UnsavedChangesText() + QStringLiteral("\nSave it on the receiver first?"))) {
    case SaveAnswer::Discard:
        then();
        return true;
    case SaveAnswer::Save:
        // If the upload cannot start, then() is dropped and the pane keeps its text.
        if (!save())
            return false;
        // Set after save(), because save() clears m_afterSave; fileStored takes it up once the
        // upload is confirmed.
        m_afterSave = then;
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

void RemoteEditor::BitBtn10Click()
{
    const QStringList files = c.list->SelectedFiles();
    if (files.isEmpty())
        return;
    OpenRemoteFile(files.first());
}

bool RemoteEditor::OpenRemoteFile(const QString &remoteName)
{
    QString why;
    const bool browser = c.overBrowser();
    // The scratch path is keyed by the active session's server, port and user as well as the
    // folder and name.
    const QString folder = browser ? c.browser->currentFolder() : c.client->CurrentDirectory();
    const QString remotePath = editorfile::remoteJoin(folder, remoteName);
    const QString local = browser ? editorfile::scratchPath(scratchRoot, c.browser->server(), c.browser->port(),
                                                            c.browser->user(), folder, remoteName, &why)
                                  : editorfile::scratchPath(scratchRoot, c.client->Server(), c.client->Port(),
                                                            c.client->Username, folder, remoteName, &why);
    // An empty path means scratchPath refused the name; why carries its reason.
    if (local.isEmpty()) {
        d.showMessage(why + QStringLiteral(" Nothing was downloaded."));
        return false;
    }
    // Checked before asking about unsaved text; startDownload checks again because a save may have
    // run in between.
    if (c.sessionBusy()) {
        d.showMessage(c.sessionName() + QStringLiteral(" is busy. Open the file again when the transfer has ended."));
        return false;
    }
    // The download starts once the edited text is settled (at once, or after its upload was confirmed).
    return SettleUnsaved([this, remotePath, local] { startDownload(remotePath, local); });
}

bool RemoteEditor::startDownload(const QString &remotePath, const QString &local)
{
    if (c.sessionBusy() || !c.sessionConnected()) {
        d.showMessage(c.sessionName() + QStringLiteral(" is busy or not connected; %1 was not opened.").arg(remotePath));
        return false;
    }
    QDir().mkpath(QFileInfo(local).absolutePath());
    if (QFile::exists(local))
        QFile::remove(local); // the client then finds no local file and asks nothing
    // Set before the transfer starts, since fileReceived ignores any completion while this is
    // empty.
    m_awaitedDownload = local;
    m_awaitedRemote = remotePath;
    if (c.overBrowser())
        c.browser->download(remotePath, local);
    else
        c.client->GetFile(remotePath, local);
    c.progress->show();
    return true;
}

bool RemoteEditor::AdoptLocalCopy(const QString &remotePath, const QString &localPath)
{
    QFile f(localPath);
    // A file over kMaxEditable is refused with the same error as an unreadable one.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxEditable) {
        d.showError(QStringLiteral("Cannot read the local copy %1 of %2.").arg(localPath, remotePath));
        return false;
    }
    c.label->setText(localPath);
    m_remotePath = remotePath;
    c.memo->setPlainText(pagelines::split(f.readAll()).join(QLatin1Char('\n')));
    // The baseline is read back from the pane, not taken from the joined text, so
    // HasUnsavedChanges compares the pane with its own form of the text.
    m_baseline = c.memo->toPlainText();
    return true;
}

void RemoteEditor::fileReceived(bool ok, const QString &why)
{
    if (m_awaitedDownload.isEmpty())
        return; // somebody else's download (the satellites.xml exchange)
    // std::exchange clears the awaited state first, so a second completion for the same transfer
    // is ignored.
    const QString local = std::exchange(m_awaitedDownload, QString());
    const QString remote = std::exchange(m_awaitedRemote, QString());
    // A refused or broken download leaves the pane as it was, and says which file failed.
    if (!ok) {
        // The failed copy is removed so no partial file stays in the scratch folder.
        QFile::remove(local);
        d.showError(QStringLiteral("Cannot open %1 from the receiver%2").arg(remote, why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why));
        return;
    }
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly))
        return d.showError(QStringLiteral("Cannot read the local copy %1 of %2.").arg(local, remote));
    // An oversized download gets a message rather than AdoptLocalCopy's error.
    if (f.size() > kMaxEditable) {
        d.showMessage(QStringLiteral("The file is too large for the editor."));
        return;
    }
    // Closed before AdoptLocalCopy opens the file again itself.
    f.close();
    AdoptLocalCopy(remote, local);
}

void RemoteEditor::BitBtn11Click() { save(); }

bool RemoteEditor::save()
{
    const QString local = c.label->text();
    if (m_remotePath.isEmpty() || local.isEmpty())
        return false; // no file open: nothing to store
    // One upload at a time: a second Save while m_awaitedUpload is set is refused with the busy
    // message.
    if (!m_awaitedUpload.isEmpty() || c.sessionBusy() || !c.sessionConnected()) {
        d.showMessage(c.sessionConnected()
                          ? c.sessionName() + QStringLiteral(" is busy. The file was not saved; press Save again when the transfer has ended.")
                          : QStringLiteral("Not connected. The file was not saved; connect and press Save again."));
        return false;
    }
    const QString text = c.memo->toPlainText();
    QDir().mkpath(QFileInfo(local).absolutePath());
    // QSaveFile replaces the copy only on commit, so a failed write leaves the previous copy in
    // place.
    QSaveFile out(local);
    if (!out.open(QIODevice::WriteOnly) || out.write(editorfile::fileBytes(text)) < 0 || !out.commit()) {
        d.showError(QStringLiteral("Cannot write %1: %2").arg(local, out.errorString()));
        return false;
    }
    m_awaitedUpload = local;
    // Kept so markSaved can tell whether typing went on during the upload.
    m_uploadedText = text;
    // An earlier pending action is dropped; SettleUnsaved sets its own after this returns.
    m_afterSave = nullptr;
    // Stored where it came from, whatever folder the list shows now.
    if (c.overBrowser())
        c.browser->uploadTo(local, m_remotePath);
    else
        c.client->PutFile(local, m_remotePath);
    c.progress->show();
    return true;
}

void RemoteEditor::fileStored(bool ok, const QString &why)
{
    if (m_awaitedUpload.isEmpty())
        return;
    const QString local = std::exchange(m_awaitedUpload, QString());
    // Taken out before the check, so on failure the waiting action is dropped, not run.
    const auto then = std::exchange(m_afterSave, nullptr);
    // Only a file the server confirmed lets the text go; a failure says which file, and the text stays.
    if (!ok) {
        d.showError(QStringLiteral("%1 was not saved on the receiver%2 The text stays in the editor.")
                        .arg(m_remotePath, why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why + QLatin1Char('.')));
        return;
    }
    markSaved(local);
    // What waited for the save (another file, closing) asks again when text was typed meanwhile.
    if (then && HasUnsavedChanges())
        SettleUnsaved(then);
    else if (then)
        then();
}

void RemoteEditor::markSaved(const QString &local)
{
    // If another copy was adopted meanwhile, the stored file no longer matches the pane and
    // nothing is cleared.
    if (local != c.label->text())
        return;
    // Example: opened "a", uploaded "ab", now showing "abc": the baseline becomes "ab", so the
    // pane still reads as unsaved.
    if (c.memo->toPlainText() != m_uploadedText) {
        // Typed while the upload ran: that text stays, and counts as not saved yet.
        m_baseline = m_uploadedText;
        return;
    }
    // Stored as shown: the pane and the local copy go, as after every save.
    c.memo->clear();
    // The label keeps the old path, but with m_remotePath empty save() stores nothing.
    m_remotePath.clear();
    m_baseline.clear();
    QFile::remove(local);
}
