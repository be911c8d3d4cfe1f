#pragma once
// The Ftp tab's text editor for files on the receiver: open a remote file into the pane through a local
// copy in the working folder, and store it back with Save. The pane is replaced only by a download the
// editor itself started and that arrived whole; the pane's text and the local copy stay until the
// client reports the file stored.
#include "ftp_panel_controls.h"

#include <QObject>
#include <QPointer>

class TMFtp;

class RemoteEditor : public QObject
{
    Q_OBJECT
public:
    RemoteEditor(const FtpPanelControls &controls, const FtpPanelDialogs &dialogs, QObject *parent = nullptr);
    ~RemoteEditor() override;

    // "Edit file" and a double click in the remote list: the first selected file.
    void BitBtn10Click();
    // "Save": the pane into the local copy, uploaded under its name into the current remote folder.
    void BitBtn11Click();
    // Downloads a file of the current remote folder into the editor (also for "Edit card sharing").
    // Returns false, with a message, when the name cannot be a local file or the client is busy.
    bool OpenRemoteFile(const QString &remoteName);
    QString LocalPath() const;

private:
    void fileReceived();
    void fileStored();

    FtpPanelControls c;
    const FtpPanelDialogs &d;
    QPointer<TMFtp> m_client; // the tab may let the client go first
    int m_receivedSlot = -1, m_storedSlot = -1;
    QString m_awaitedDownload; // the local copy of the editor's running download
    QString m_awaitedUpload;   // the local copy of the editor's running upload
};
