#pragma once
// The Ftp tab: the receiver's file system through FTP. Its tool bar, views and editor pane are laid out and
// dressed here; the tab's handlers, the FTP client and the receiver exchange join it with the FTP engine.
#include "remote_files.h"

#include <QObject>
#include <QString>
#include <memory>

class TForm1;
class TMFtp;
class FtpPanel;
class RemoteBrowser;
class QMenu;
namespace Ui { class TForm1; }

class FtpTab : public QObject
{
    Q_OBJECT
public:
    explicit FtpTab(TForm1 &shell);

    // The tab's one FTP client (MFtp1), shared with the receiver exchange.
    TMFtp &client();
    // Lists the client's current folder again into the remote views (from the cache when fresh).
    void refreshRemoteViews();
    // The editor pane's text.
    QString editorText() const;
    void setEditorText(const QString &text);
    // Downloads a file of the current remote folder into the editor pane (the editor's local copy in the
    // working folder). False, with a message shown, when the name or the client's state does not allow it.
    bool editRemoteFile(const QString &remoteName);
    // Shows the tool bar's progress bar (a transfer started from outside the tab).
    void showProgress();

    // Connect with the receiver through files (SFTP): the tab's views, editor and tools follow that
    // session until the next FTP login.
    void connectOverSsh(std::unique_ptr<RemoteFiles> files, const RemoteEndpoint &endpoint);
    // The same with the Setup tab's SSH settings, host-key and passphrase questions.
    void connectWithSettings();
    RemoteBrowser &browser() { return *m_browser; }

    // The file manager behind the tab's controls (handlers, dialogs, editor, banner).
    FtpPanel &panel() { return *m_panel; }

    // The local copy the editor pane works on (Label7).
    void setEditorFile(const QString &localPath);

private:
    void decorate();
    void showFolderStatus();
    void rememberListLayout();
    void followEditor();

    TForm1 &m_shell;
    TMFtp *MFtp1 = nullptr;
    RemoteBrowser *m_browser = nullptr;
    FtpPanel *m_panel = nullptr;
    Ui::TForm1 *ui;
    QMenu *PopupMenu1 = nullptr; // the remote list's view styles and Copy Location
};
