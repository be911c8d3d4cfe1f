// The exchange over the window's FTP client: the client's own calls and events, nothing in between.
#include "receiver_exchange.h"
#include "receiver_link.h"

#include "ftp.h"

// Every client event of interest gets a listener that forwards it through report(). The slot
// numbers are kept so the destructor removes exactly these listeners.
FtpReceiverLink::FtpReceiverLink(TMFtp &client) : m_ftp(client), m_alive(&client)
{
    const std::pair<int, Event> kinds[] = {{ntLoggedIn, Event::LoggedIn},         {ntDirectoryChanged, Event::DirectoryChanged},
                                           {ntFileReceived, Event::FileReceived}, {ntFileStored, Event::FileStored},
                                           {ntListingDone, Event::ListingDone},   {ntFtpQuit, Event::Quit}};
    for (const auto &[kind, event] : kinds) {
        const int slot = m_ftp.AddNotifyListener(kind, [this, event = event](TMFtp *) { report(event); });
        // A slot of zero or less means the client had no free listener. That event is then never
        // reported, and it is not removed later.
        if (slot > 0)
            m_notifySlots.append({kind, slot});
        else
            qWarning("ReceiverExchange: no free listener slot for notification %d", kind);
    }
    m_infoSlot = m_ftp.AddInfoListener([this](TMFtp *, FtpInfo kind, const QString &) {
        // Only busy and server-disconnected infos count as a refusal; every other info kind is
        // ignored.
        if (kind == ftpAlreadyBusy || kind == ftpServerDisconnected)
            reportRefused();
    });
    m_errorSlot = m_ftp.AddErrorListener(
        [this](TMFtp *, FtpError kind, const QString &text) { reportError(kind == ftpLoginRefused, text); });
}

FtpReceiverLink::~FtpReceiverLink()
{
    if (!m_alive)
        return; // the client went first, and its listener tables with it
    for (const auto &[kind, slot] : m_notifySlots)
        m_ftp.RemoveNotifyListener(kind, slot);
    if (m_infoSlot > 0)
        m_ftp.RemoveInfoListener(m_infoSlot);
    if (m_errorSlot > 0)
        m_ftp.RemoveErrorListener(m_errorSlot);
    // Puts back the client's cache setting if list(true) turned it off.
    restoreCache();
}

void FtpReceiverLink::logIn(const ReceiverLogin &login)
{
    m_ftp.SetServer(login.host);
    m_ftp.SetPortProperty(login.port);
    m_ftp.Username = login.user;
    m_ftp.Password = login.password;
    m_ftp.Account = login.account;
    m_ftp.Login();
}

QString FtpReceiverLink::server() const { return m_ftp.Server(); }
int FtpReceiverLink::port() const { return m_ftp.Port(); }
bool FtpReceiverLink::busy() const { return m_ftp.Busy(); }
bool FtpReceiverLink::connected() const { return m_alive && m_ftp.Connected(); }
bool FtpReceiverLink::loggedIn() const { return m_alive && m_ftp.LoggedIn(); }
QString FtpReceiverLink::lastReply() const { return m_ftp.LastReply(); }
bool FtpReceiverLink::lastTransferOk() const { return m_ftp.LastTransferOk(); }

QString FtpReceiverLink::loginRefusedText() const
{
    return QStringLiteral("Login refused by %1: wrong user name or password").arg(m_ftp.Server());
}

void FtpReceiverLink::changeDirectory(const QString &folder) { m_ftp.ChangeDirectory(folder); }

void FtpReceiverLink::list(bool fresh)
{
    if (fresh) {
        // The client's own setting is saved only on the first fresh listing. After two fresh lists
        // in a row, restoreCache therefore brings back the original and not false.
        if (!m_cacheOverridden) {
            m_savedCache = m_ftp.Cache;
            m_cacheOverridden = true;
        }
        m_ftp.Cache = false;
    }
    m_ftp.Refresh();
}

void FtpReceiverLink::restoreCache()
{
    if (m_cacheOverridden && m_alive)
        m_ftp.Cache = m_savedCache;
    m_cacheOverridden = false;
}

bool FtpReceiverLink::listed(const QString &name) const
{
    // Scans the client's current listing for an exact name match.
    const TMFtpFileInfoList &files = m_ftp.Files();
    for (int i = 0; i < files.Count(); ++i)
        if (files.GetInfo(i).name == name)
            return true;
    return false;
}

void FtpReceiverLink::getFile(const QString &name, const QString &localPath) { m_ftp.GetFile(name, localPath); }

void FtpReceiverLink::putFile(const QString &localPath, const QString &name) { m_ftp.PutFile(localPath, name); }
