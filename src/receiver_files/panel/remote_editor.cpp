#include "remote_editor.h"
#include "editor_file.h"
#include "ftp.h"
#include "ftp_list_view.h"
#include "page_lines.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>

RemoteEditor::RemoteEditor(const FtpPanelControls &controls, const FtpPanelDialogs &dialogs, QObject *parent)
    : QObject(parent), c(controls), d(dialogs), m_client(controls.client)
{
    // Listeners rather than the published events, which belong to the receiver exchange.
    m_receivedSlot = c.client->AddNotifyListener(ntFileReceived, [this](TMFtp *) { fileReceived(); });
    m_storedSlot = c.client->AddNotifyListener(ntFileStored, [this](TMFtp *) { fileStored(); });
}

RemoteEditor::~RemoteEditor()
{
    if (!m_client)
        return;
    m_client->RemoveNotifyListener(ntFileReceived, m_receivedSlot);
    m_client->RemoveNotifyListener(ntFileStored, m_storedSlot);
}

QString RemoteEditor::LocalPath() const { return c.label->text(); }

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
    const QString local = editorfile::localPath(c.workingFolder(), remoteName, &why);
    if (local.isEmpty()) {
        d.showMessage(why + QStringLiteral(" Nothing was downloaded."));
        return false;
    }
    if (c.client->Busy()) {
        d.showMessage(QStringLiteral("The FTP client is busy. Open the file again when the transfer has ended."));
        return false;
    }
    c.label->setText(local);
    if (QFile::exists(local))
        QFile::remove(local);
    m_awaitedDownload = local;
    c.client->GetFile(remoteName, local);
    c.progress->show();
    return true;
}

void RemoteEditor::fileReceived()
{
    if (m_awaitedDownload.isEmpty())
        return; // somebody else's download (the satellites.xml exchange)
    const QString local = m_awaitedDownload;
    m_awaitedDownload.clear();
    // A refused or broken download leaves the pane as it was; the session log tells why.
    if (!c.client->LastTransferOk() || local != c.label->text())
        return;
    QFile f(local);
    constexpr qint64 kMaxEditable = 16 * 1024 * 1024;
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (f.size() > kMaxEditable) {
        d.showMessage(QStringLiteral("The file is too large for the editor."));
        return;
    }
    c.memo->setPlainText(pagelines::split(f.readAll()).join(QLatin1Char('\n')));
}

void RemoteEditor::BitBtn11Click()
{
    const QString local = c.label->text();
    if (!QFile::exists(local))
        return;
    if (c.client->Busy() || !c.client->Connected()) {
        d.showMessage(c.client->Busy()
                          ? QStringLiteral("The FTP client is busy. The file was not saved; press Save again when the transfer has ended.")
                          : QStringLiteral("Not connected. The file was not saved; connect and press Save again."));
        return;
    }
    QSaveFile out(local);
    if (!out.open(QIODevice::WriteOnly) || out.write(editorfile::fileBytes(c.memo->toPlainText())) < 0
        || !out.commit()) {
        d.showError(QStringLiteral("Cannot write %1: %2").arg(local, out.errorString()));
        return;
    }
    m_awaitedUpload = local;
    c.client->PutFile(local, QFileInfo(local).fileName());
    c.progress->show();
}

void RemoteEditor::fileStored()
{
    if (m_awaitedUpload.isEmpty())
        return;
    const QString local = m_awaitedUpload;
    m_awaitedUpload.clear();
    // Only a file the server confirmed lets the pane and the local copy go.
    if (!c.client->LastTransferOk())
        return;
    if (local == c.label->text())
        c.memo->clear();
    QFile::remove(local);
}
