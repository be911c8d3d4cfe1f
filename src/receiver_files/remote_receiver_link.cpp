// The exchange over a RemoteFiles session of its own: FTP's "current folder" kept here, each operation's
// result turned into the event the exchange waits for.
#include "receiver_exchange.h"
#include "receiver_link.h"

#include <QTimer>

RemoteReceiverLink::~RemoteReceiverLink()
{
    if (RemoteFiles *files = m_files.get()) {
        QObject::disconnect(files, nullptr, this, nullptr);
        files->disconnectFromHost();
    }
    // Sessions go while this is whole: an operation they end finds no session of its own and returns.
    m_files.reset();
    qDeleteAll(findChildren<RemoteFiles *>(Qt::FindDirectChildrenOnly));
}

QString RemoteReceiverLink::name() const
{
    return (m_files ? m_files->protocolName().toUpper() : QStringLiteral("SFTP")) + QStringLiteral(" connection");
}

void RemoteReceiverLink::logIn(const ReceiverLogin &login)
{
    if (m_files) {
        // The session is opening or serving: what was armed meanwhile is served before it closes.
        if (m_loggedIn)
            m_again = true;
        return;
    }
    m_endpoint = login.remote;
    m_loginFailure = {};
    m_files = login.remoteFiles ? login.remoteFiles() : nullptr;
    if (!m_files) {
        m_loginFailure = {RemoteError::NotConnected, QStringLiteral("no connection could be made")};
        QTimer::singleShot(0, this, [this] { reportError(false, m_loginFailure.message); });
        return;
    }
    RemoteFiles *files = m_files.get();
    connect(files, &RemoteFiles::logLine, this, [this](const QString &line) {
        stirred();
        logLine(SessionLogKind::Status, line);
    });
    connect(files, &RemoteFiles::disconnected, this, [this, files](const QString &why) {
        if (files != m_files.get() || !m_loggedIn)
            return; // a failed login says why through its own result
        // The running step ends first, with why, so its message names what was not done.
        const bool pending = m_pending;
        close();
        if (pending) {
            m_transferOk = false;
            fail({RemoteError::ConnectionLost, why});
            report(m_pendingEvent);
        }
        report(Event::Quit);
    });
    m_opening = true;
    logLine(SessionLogKind::Command, QStringLiteral("connect %1://%2@%3:%4")
                                         .arg(files->protocolName(), m_endpoint.user, m_endpoint.host)
                                         .arg(m_endpoint.port));
    files->connectToHost(m_endpoint, [this, files](const RemoteResult &r) {
        if (files != m_files.get())
            return;
        m_opening = false;
        if (!r.ok()) {
            m_loginFailure = r;
            logLine(SessionLogKind::Error, r.message.isEmpty() ? remoteErrorText(r.error) : r.message);
            close();
            reportError(r.error == RemoteError::LoginRefused,
                        r.message.isEmpty() ? remoteErrorText(r.error) : r.message);
            return;
        }
        m_loggedIn = true;
        m_folder = files->homeFolder();
        report(Event::LoggedIn);
    });
}

bool RemoteReceiverLink::usable()
{
    if (m_files && m_loggedIn && !m_pending)
        return true;
    reportRefused();
    return false;
}

void RemoteReceiverLink::fail(const RemoteResult &r)
{
    const QString text = r.message.isEmpty() ? remoteErrorText(r.error) : r.message;
    logLine(SessionLogKind::Error, text);
    reportError(false, text);
}

void RemoteReceiverLink::listInto(const QString &folder, Event event)
{
    if (!usable())
        return;
    m_pending = true;
    m_pendingEvent = event;
    RemoteFiles *files = m_files.get();
    logLine(SessionLogKind::Command, QStringLiteral("ls ") + folder);
    files->list(folder, [this, files, folder, event](const RemoteResult &r, const RemoteEntryList &entries) {
        if (files != m_files.get())
            return; // the session ended meanwhile, and said so
        m_pending = false;
        stirred();
        if (r.ok()) {
            m_folder = folder;
            m_entries = entries;
            const auto folders = std::count_if(entries.cbegin(), entries.cend(), [](const RemoteEntry &e) { return e.isFolder(); });
            logLine(SessionLogKind::Reply,
                    QStringLiteral("%1 folder(s), %2 file(s)").arg(folders).arg(entries.size() - folders));
        } else {
            m_entries.clear();
            fail(r);
        }
        report(event);
    });
}

void RemoteReceiverLink::changeDirectory(const QString &folder)
{
    // A folder is changed to by listing it: it must exist, and the listing is at hand for the next step.
    listInto(folder, Event::DirectoryChanged);
}

void RemoteReceiverLink::list(bool) { listInto(m_folder, Event::ListingDone); }

bool RemoteReceiverLink::listed(const QString &name) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&](const RemoteEntry &e) { return e.name == name && !e.isFolder(); });
}

void RemoteReceiverLink::getFile(const QString &name, const QString &localPath)
{
    if (!usable())
        return;
    m_pending = true;
    m_pendingEvent = Event::FileReceived;
    m_transferOk = false;
    RemoteFiles *files = m_files.get();
    logLine(SessionLogKind::Command, QStringLiteral("get ") + remoteJoin(m_folder, name));
    files->get(remoteJoin(m_folder, name), localPath, [this](qint64, qint64) { stirred(); },
               transferEnded(files, Event::FileReceived));
}

void RemoteReceiverLink::putFile(const QString &localPath, const QString &name)
{
    if (!usable())
        return;
    m_pending = true;
    m_pendingEvent = Event::FileStored;
    m_transferOk = false;
    RemoteFiles *files = m_files.get();
    logLine(SessionLogKind::Command, QStringLiteral("put ") + remoteJoin(m_folder, name));
    files->put(localPath, remoteJoin(m_folder, name), [this](qint64, qint64) { stirred(); },
               transferEnded(files, Event::FileStored));
}

RemoteFiles::Done RemoteReceiverLink::transferEnded(RemoteFiles *files, Event event)
{
    return [this, files, event](const RemoteResult &r) {
        if (files != m_files.get())
            return; // a session given up meanwhile
        m_pending = false;
        m_transferOk = r.ok();
        if (r.ok())
            logLine(SessionLogKind::Reply, QStringLiteral("OK"));
        else
            fail(r);
        report(event);
    };
}

void RemoteReceiverLink::served(bool moreArmed)
{
    if (!m_files)
        return;
    if (m_loggedIn && (moreArmed || std::exchange(m_again, false))) {
        QTimer::singleShot(0, this, [this] {
            if (m_loggedIn)
                report(Event::LoggedIn);
        });
        return;
    }
    close();
}

// The session is let go from the event loop: this may run inside one of its own callbacks.
void RemoteReceiverLink::close()
{
    m_loggedIn = m_opening = m_pending = m_again = false;
    m_entries.clear();
    RemoteFiles *files = m_files.release();
    if (!files)
        return;
    QObject::disconnect(files, nullptr, this, nullptr);
    files->setParent(this); // gone with the link at the latest, should the event loop not run again
    QTimer::singleShot(0, files, [files] {
        files->disconnectFromHost();
        files->deleteLater();
    });
}
