#pragma once
// The Ftp tab: the receiver's file system through FTP. Its tool bar, views and editor pane are laid out and
// dressed here; the tab's handlers, the FTP client and the receiver exchange join it with the FTP engine.
#include <QObject>

class TForm1;
class QMenu;
namespace Ui { class TForm1; }

class FtpTab : public QObject
{
    Q_OBJECT
public:
    explicit FtpTab(TForm1 &shell);

    // The pending one-click requests, served after the next FTP login.
    bool PendingGetXml = false;
    bool PendingPutXml = false;
    bool PendingCardSharing = false;

private:
    void decorate();

    TForm1 &m_shell;
    Ui::TForm1 *ui;
    QMenu *PopupMenu1 = nullptr; // the remote list's view styles and Copy Location
};
