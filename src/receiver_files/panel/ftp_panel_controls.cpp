/*
 * Each query goes to the SFTP browser while one is set and in use, else to the FTP client, so
 * callers need not know which protocol serves the tab.
 */
#include "ftp_panel_controls.h"
#include "ftp.h"
#include "remote_browser.h"

// A null browser counts as not in use, so the other methods then call through client, which must
// be set.
bool FtpPanelControls::overBrowser() const { return browser && browser->inUse(); }

QString FtpPanelControls::sessionName() const
{
    return overBrowser() ? QStringLiteral("The SFTP session") : QStringLiteral("The FTP client");
}

QString FtpPanelControls::currentFolder() const
{
    return overBrowser() ? browser->currentFolder() : client->CurrentDirectory();
}

QString FtpPanelControls::server() const { return overBrowser() ? browser->server() : client->Server(); }

bool FtpPanelControls::sessionBusy() const { return overBrowser() ? browser->isBusy() : client->Busy(); }

bool FtpPanelControls::sessionConnected() const
{
    return overBrowser() ? browser->isConnected() : client->Connected();
}
