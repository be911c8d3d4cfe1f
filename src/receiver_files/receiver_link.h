#pragma once
// What the receiver exchange asks of its connection: log in, change folder, list it, fetch and store a file
// by name, each finishing with one event. Two kinds: the window's FTP client (its Ftp tab sees the same
// session and its logins serve armed requests too), and a RemoteFiles session of the exchange's own (SFTP),
// opened for the requests and closed once they are served.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "remote_files.h"

class TMFtp;
struct ReceiverLogin;

// A line of a session log: what was asked, what came back.
enum class SessionLogKind { Command, Reply, Status, Error };

class ReceiverLink
{
public:
    enum class Event { LoggedIn, DirectoryChanged, FileReceived, FileStored, ListingDone, Quit };
    // How the link reports: the end of each operation, errors (said before the end of the operation they
    // belong to) and a call refused at once (busy or not connected).
    struct Sink {
        std::function<void(Event)> event;
        std::function<void(bool loginRefused, const QString &text)> error;
        std::function<void()> refused;
    };

    virtual ~ReceiverLink() = default;
    void setSink(Sink sink) { m_sink = std::move(sink); }

    virtual void logIn(const ReceiverLogin &login) = 0;
    virtual QString server() const = 0;
    virtual int port() const = 0;
    // "FTP client", "SFTP connection": for messages.
    virtual QString name() const = 0;
    virtual bool busy() const = 0;
    virtual bool connected() const = 0;
    virtual bool loggedIn() const = 0;
    // The server's last reply, for messages when an error said nothing.
    virtual QString lastReply() const = 0;
    virtual bool lastTransferOk() const = 0;
    // What a refused user name, password or key is called.
    virtual QString loginRefusedText() const = 0;

    virtual void changeDirectory(const QString &folder) = 0;
    // Lists the current folder; fresh asks the server, not a cache.
    virtual void list(bool fresh) = 0;
    // The cache as it was before a fresh listing.
    virtual void restoreCache() {}
    // The last listing holds a file of this name.
    virtual bool listed(const QString &name) const = 0;
    // A file of the current folder to a local path, and back.
    virtual void getFile(const QString &name, const QString &localPath) = 0;
    virtual void putFile(const QString &localPath, const QString &name) = 0;
    // The armed requests are served; moreArmed: others were armed meanwhile.
    virtual void served(bool moreArmed) { (void)moreArmed; }

protected:
    void report(Event e) const
    {
        if (m_sink.event)
            m_sink.event(e);
    }
    void reportError(bool loginRefused, const QString &text) const
    {
        if (m_sink.error)
            m_sink.error(loginRefused, text);
    }
    void reportRefused() const
    {
        if (m_sink.refused)
            m_sink.refused();
    }

private:
    Sink m_sink;
};

// Over the window's TMFtp client: joins its listener tables and leaves them again.
class FtpReceiverLink : public ReceiverLink
{
public:
    explicit FtpReceiverLink(TMFtp &client);
    ~FtpReceiverLink() override;

    void logIn(const ReceiverLogin &login) override;
    QString server() const override;
    int port() const override;
    QString name() const override { return QStringLiteral("FTP client"); }
    bool busy() const override;
    bool connected() const override;
    bool loggedIn() const override;
    QString lastReply() const override;
    bool lastTransferOk() const override;
    QString loginRefusedText() const override;
    void changeDirectory(const QString &folder) override;
    void list(bool fresh) override;
    void restoreCache() override;
    bool listed(const QString &name) const override;
    void getFile(const QString &name, const QString &localPath) override;
    void putFile(const QString &localPath, const QString &name) override;

private:
    TMFtp &m_ftp;
    QPointer<TMFtp> m_alive; // the window may let the client go first
    QList<std::pair<int, int>> m_notifySlots; // kind, slot
    int m_infoSlot = -1, m_errorSlot = -1;
    bool m_savedCache = true;
    bool m_cacheOverridden = false; // a fresh listing turned the cache off
};

// Over a RemoteFiles session of its own, made by the login's factory for each new session.
class RemoteReceiverLink : public QObject, public ReceiverLink
{
    Q_OBJECT
public:
    RemoteReceiverLink() = default;
    ~RemoteReceiverLink() override;

    void logIn(const ReceiverLogin &login) override;
    QString server() const override { return m_endpoint.host; }
    int port() const override { return m_endpoint.port; }
    QString name() const override;
    bool busy() const override { return m_pending || (m_files && m_files->isBusy()); }
    bool connected() const override { return m_files && m_files->isConnected(); }
    bool loggedIn() const override { return m_loggedIn; }
    QString lastReply() const override { return QString(); }
    bool lastTransferOk() const override { return m_transferOk; }
    QString loginRefusedText() const override { return m_loginFailure.message; }
    void changeDirectory(const QString &folder) override;
    void list(bool fresh) override;
    bool listed(const QString &name) const override;
    void getFile(const QString &name, const QString &localPath) override;
    void putFile(const QString &localPath, const QString &name) override;
    void served(bool moreArmed) override;

    // Why the last login failed, as the session said it.
    RemoteResult loginFailure() const { return m_loginFailure; }
    // Something moved on the session (a reply, a piece of a transfer).
    std::function<void()> activity;
    // The session's log: each operation, its outcome, and the session's own lines (connecting, login).
    std::function<void(SessionLogKind, const QString &)> log;

private:
    bool usable();
    void listInto(const QString &folder, Event event);
    void fail(const RemoteResult &r);
    // The end of a get or put on files: logged, and its event told.
    RemoteFiles::Done transferEnded(RemoteFiles *files, Event event);
    void close();
    void stirred() const
    {
        if (activity)
            activity();
    }
    void logLine(SessionLogKind kind, const QString &line) const
    {
        if (log)
            log(kind, line);
    }

    std::unique_ptr<RemoteFiles> m_files;
    RemoteEndpoint m_endpoint;
    RemoteResult m_loginFailure;
    QString m_folder;
    RemoteEntryList m_entries;
    bool m_loggedIn = false;
    bool m_opening = false;
    bool m_again = false;   // a login was asked while the session served: serve again before closing
    bool m_pending = false; // an operation was asked and has not ended yet
    Event m_pendingEvent = Event::ListingDone; // the event it ends with
    bool m_transferOk = false;
};
