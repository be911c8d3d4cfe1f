#pragma once
// The Ftp tab's text editor for files on the receiver: open a remote file into the pane through a local
// copy in a scratch folder of its own (one per remote path, never the working folder), and store it back
// with Save to the remote path it came from. The pane is replaced only by a download the editor itself
// started and that arrived whole; the pane's text and the local copy stay until the client reports the
// file stored. Text changed since it was opened or saved is never dropped without a question.
#include "ftp_panel_controls.h"

#include <QObject>
#include <QPointer>
#include <functional>

class TMFtp;

class RemoteEditor : public QObject
{
    Q_OBJECT
public:
    RemoteEditor(const FtpPanelControls &controls, const FtpPanelDialogs &dialogs, QObject *parent = nullptr);
    ~RemoteEditor() override;

    // "Edit file" and a double click in the remote list: the first selected file.
    void BitBtn10Click();
    // "Save": the pane into the local copy, uploaded to the remote file it came from.
    void BitBtn11Click();
    // Downloads a file of the current remote folder into the editor. Returns false, with a message, when
    // the name cannot be a local file, the client is busy, or the user kept the edited text.
    bool OpenRemoteFile(const QString &remoteName);
    // Shows a local copy that arrived from elsewhere ("Edit card sharing") as the remote file remotePath.
    bool AdoptLocalCopy(const QString &remotePath, const QString &localPath);
    QString LocalPath() const;
    QString RemotePath() const { return m_remotePath; }
    // The scratch copy for a remote file of that server (for downloads the editor does not start itself).
    QString ScratchPathFor(const QString &server, quint16 port, const QString &user, const QString &remotePath,
                           QString *why = nullptr) const;

    // Whether the pane holds text of an open file that differs from what was opened or last saved.
    bool HasUnsavedChanges() const;
    QString UnsavedChangesText() const;
    // Before the pane's text would go: with no unsaved text, then() runs at once. Otherwise the user is
    // asked: Discard runs then() at once, Save runs it once the receiver confirmed the file stored,
    // Cancel runs nothing. Returns false when then() will not run (cancelled, or the save could not start).
    bool SettleUnsaved(const std::function<void()> &then);

    // Where scratch copies go; tests point it elsewhere.
    QString scratchRoot;

private:
    void fileReceived(bool ok, const QString &why);
    void fileStored(bool ok, const QString &why);
    bool save();
    bool startDownload(const QString &remotePath, const QString &local);
    void markSaved(const QString &text);

    FtpPanelControls c;
    const FtpPanelDialogs &d;
    QPointer<TMFtp> m_client; // the tab may let the client go first
    int m_receivedSlot = -1, m_storedSlot = -1, m_quitSlot = -1;
    QString m_remotePath;      // the open file on the receiver; empty when none is open
    QString m_baseline;        // the pane's text as opened or last saved
    QString m_awaitedDownload; // the local copy of the editor's running download
    QString m_awaitedRemote;   // and its remote path
    QString m_awaitedUpload;   // the local copy of the editor's running upload
    QString m_uploadedText;    // the text that upload carries
    std::function<void()> m_afterSave; // what waits for the running upload to be confirmed
};
