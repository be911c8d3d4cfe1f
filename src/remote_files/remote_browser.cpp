/*
 * Drives a RemoteFiles session for a file browser. It opens the session, tracks the current
 * folder, and turns each user action into calls whose results become signals and log lines.
 * Callbacks built by step are counted in m_pending, so busy is emitted when work starts and ready
 * when it all ends. Those callbacks are dropped once m_session moves on, so late answers reach
 * neither a destroyed browser nor a later session. Listings become TMFtpFileInfoList rows, with
 * modes and dates written in the FTP list's text form.
 */
#include "remote_browser.h"
#include "listing_fields.h"

#include <QFileInfo>
#include <QPointer>

namespace {
// Rebuilds the text mode field: a type letter from kind, then one rwx letter for each set bit, so
// a Folder with 04755 gives "drwsr-xr-x". A special bit makes its execute slot s or t, or S or T
// when execute is clear. Mode -1 shows the type letter and nine "?".
QString attributesOf(const RemoteEntry &e)
{
    QString text(10, QLatin1Char('-'));
    switch (e.kind) {
    case RemoteEntry::Kind::Folder: text[0] = QLatin1Char('d'); break;
    case RemoteEntry::Kind::Symlink: text[0] = QLatin1Char('l'); break;
    case RemoteEntry::Kind::Special: text[0] = QLatin1Char('s'); break;
    case RemoteEntry::Kind::File: break;
    }
    if (e.mode < 0)
        return text.left(1) + QStringLiteral("?????????");
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (e.mode & (0400 >> i))
            text[1 + i] = QLatin1Char(letters[i]);
    if (e.mode & 04000)
        text[3] = text[3] == QLatin1Char('x') ? QLatin1Char('s') : QLatin1Char('S');
    if (e.mode & 02000)
        text[6] = text[6] == QLatin1Char('x') ? QLatin1Char('s') : QLatin1Char('S');
    if (e.mode & 01000)
        text[9] = text[9] == QLatin1Char('x') ? QLatin1Char('t') : QLatin1Char('T');
    return text;
}

// The FTP list's date form ("11/20/2026 1:05 PM"; hours up to 12 are AM), so both sort and show alike.
QString dateOf(const QDateTime &t)
{
    if (!t.isValid())
        return listing::unreadableDate();
    // The time is converted to UTC, matching the UTC stamp the FTP parse gives. 13:05 gives "1:05
    // PM", with minutes zero-padded.
    const QDateTime u = t.toUTC();
    const int hour = u.time().hour();
    return QStringLiteral("%1/%2/%3 %4:%5 %6")
        .arg(u.date().month())
        .arg(u.date().day())
        .arg(u.date().year())
        .arg(hour <= 12 ? hour : hour - 12)
        .arg(u.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour <= 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString resultText(const RemoteResult &r) { return r.message.isEmpty() ? remoteErrorText(r.error) : r.message; }
} // namespace

RemoteBrowser::RemoteBrowser(QObject *parent) : QObject(parent) {}

RemoteBrowser::~RemoteBrowser()
{
    ++m_session; // nothing the old session still calls back reaches this object
}

void RemoteBrowser::toRows(const RemoteEntryList &entries, TMFtpFileInfoList &directories, TMFtpFileInfoList &files)
{
    // A symlink whose target listing::linkIsFolder accepts goes with the folders. A size of -1
    // becomes an empty field, and a target is shown as "-> target".
    directories.Clear();
    files.Clear();
    for (const RemoteEntry &e : entries) {
        const QString link = e.linkTarget.isEmpty() ? QString() : QStringLiteral("-> ") + e.linkTarget;
        const bool folder = e.isFolder() || (e.kind == RemoteEntry::Kind::Symlink && !e.linkTarget.isEmpty()
                                             && listing::linkIsFolder(e.linkTarget));
        (folder ? directories : files)
            .AddEntry(e.name, attributesOf(e), dateOf(e.modified), e.size < 0 ? QString() : QString::number(e.size),
                      link, e.owner, e.group, QString());
    }
}

// Without a session the scheme defaults to "sftp".
QString RemoteBrowser::scheme() const { return m_remote ? m_remote->protocolName() : QStringLiteral("sftp"); }

QString RemoteBrowser::siteText() const { return scheme() + QStringLiteral("://") + server() + QLatin1Char('/'); }

QString RemoteBrowser::siteKey() const
{
    return scheme() + QStringLiteral("://") + user() + QLatin1Char('@') + server() + QLatin1Char(':')
           + QString::number(port());
}

QString RemoteBrowser::location() const
{
    QString folder = m_folder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return scheme() + QStringLiteral("://") + server() + (port() ? QLatin1Char(':') + QString::number(port()) : QString())
           + folder;
}

bool RemoteBrowser::isConnected() const { return m_remote && m_loggedIn && m_remote->isConnected(); }

// Absolute paths are kept as given, ".." becomes the current folder's parent, and anything else is
// joined to the current folder.
QString RemoteBrowser::pathOf(const QString &nameOrPath) const
{
    if (nameOrPath.startsWith(QLatin1Char('/')))
        return nameOrPath;
    if (nameOrPath == QLatin1String(".."))
        return remoteParent(m_folder);
    return remoteJoin(m_folder, nameOrPath);
}

void RemoteBrowser::start()
{
    // busy is emitted only when m_pending goes from 0 to 1, and ready only when it falls back to
    // 0. A finish with nothing pending is ignored.
    if (m_pending++ == 0)
        emit busy();
}

void RemoteBrowser::finish()
{
    if (m_pending > 0 && --m_pending == 0)
        emit ready();
}

void RemoteBrowser::fail(const QString &message)
{
    emit logLine(LogKind::Error, message);
    emit failed(message);
}

// Returns the Done callback for one operation: it logs the command, counts it as pending, and on
// answer runs then and finish. If the browser is gone, or ended has bumped m_session since, the
// callback does nothing; ended has already reset m_pending.
RemoteFiles::Done RemoteBrowser::step(const QString &what, std::function<void(const RemoteResult &)> then, bool sayOk)
{
    emit logLine(LogKind::Command, what);
    start();
    QPointer<RemoteBrowser> self(this);
    const quint64 session = m_session;
    return [self, session, then = std::move(then), sayOk](const RemoteResult &r) {
        if (!self || self->m_session != session)
            return;
        if (r.ok() && sayOk)
            emit self->logLine(LogKind::Reply, QStringLiteral("OK"));
        then(r);
        self->finish();
    };
}

void RemoteBrowser::connectTo(std::unique_ptr<RemoteFiles> files, const RemoteEndpoint &endpoint)
{
    // Any earlier session is disconnected and deleted later, then the new one is owned here.
    release();
    m_inUse = true;
    m_remote = std::move(files);
    m_endpoint = endpoint;
    m_folder.clear();
    m_connecting = true;
    emit sessionStarting();
    connect(m_remote.get(), &RemoteFiles::logLine, this, [this](const QString &line) { emit logLine(LogKind::Status, line); });
    connect(m_remote.get(), &RemoteFiles::disconnected, this, &RemoteBrowser::ended);
    const QString target = QStringLiteral("%1://%2@%3:%4").arg(scheme(), user(), server()).arg(port());
    emit logLine(LogKind::Command, QStringLiteral("connect ") + target);
    start();
    // Not through step(): the session may report its end before the login's own answer comes.
    QPointer<RemoteBrowser> self(this);
    const RemoteFiles *current = m_remote.get();
    m_remote->connectToHost(endpoint, [self, current](const RemoteResult &r) {
        // The callback only counts if it comes from the session installed here; a replaced
        // session's answer is ignored.
        if (self && self->m_remote.get() == current)
            self->loginDone(r);
    });
}

void RemoteBrowser::loginDone(const RemoteResult &r)
{
    // If ended ran for an asked-for end, m_connecting is already false, and a failure is not
    // reported as a login failure.
    const bool waited = std::exchange(m_connecting, false);
    if (!r.ok()) {
        // The views are cleared first; the failure is the last word in the log and the status.
        const QString message = resultText(r);
        ended(message);
        if (waited) {
            emit logLine(LogKind::Error, message);
            emit loginFailed({r.error, message});
        }
        return;
    }
    m_loggedIn = true;
    m_folder = m_remote->homeFolder().isEmpty() ? QStringLiteral("/") : m_remote->homeFolder();
    emit logLine(LogKind::Status, QStringLiteral("Login successful"));
    emit loggedIn();
    // The first listing marks a folder change so the views follow it; finish balances the start in
    // connectTo.
    list(m_folder, true);
    finish();
}

void RemoteBrowser::ended(const QString &why)
{
    if (why.isEmpty())
        m_connecting = false; // asked for: no login to report
    // With no login and nothing pending, only the rows are cleared and no signal is emitted.
    const bool wasUp = m_loggedIn || m_pending > 0, wasLoggedIn = m_loggedIn;
    ++m_session; // what was still running ended with the session; its late callbacks are ignored
    m_loggedIn = false;
    m_directories.Clear();
    m_files.Clear();
    if (m_pending > 0) {
        m_pending = 0;
        emit ready();
    }
    if (!wasUp)
        return;
    // A login that never completed is reported as such, not as a disconnection; an asked-for end is
    // logged by the session itself.
    if (wasLoggedIn && !why.isEmpty())
        emit logLine(LogKind::Error, QStringLiteral("Disconnected: ") + why);
    emit sessionEnded(why);
}

void RemoteBrowser::disconnectFromHost()
{
    if (!m_remote)
        return;
    m_remote->disconnectFromHost();
    // The empty reason marks this end as asked for.
    ended(QString());
}

void RemoteBrowser::release()
{
    if (m_remote) {
        disconnectFromHost();
        // Deleted once its own calls have returned: a callback may be running now.
        m_remote.release()->deleteLater();
    }
    m_inUse = false;
}

void RemoteBrowser::list(const QString &folder, bool changes)
{
    if (!m_remote)
        return;
    // rows is shared by both callbacks: the listing callback stores the entries, then calls done,
    // whose step callback reads them. changes forces folderChanged even when the folder is
    // unchanged, as after login.
    auto rows = std::make_shared<RemoteEntryList>();
    m_remote->list(folder, [done = step(QStringLiteral("ls ") + folder, [this, folder, changes, rows](const RemoteResult &r) {
                                   if (!r.ok())
                                       return fail(QStringLiteral("Cannot list %1: %2").arg(folder, resultText(r)));
                                   toRows(*rows, m_directories, m_files);
                                   emit logLine(LogKind::Reply, QStringLiteral("%1 folder(s), %2 file(s)")
                                                                    .arg(m_directories.Count())
                                                                    .arg(m_files.Count()));
                                   if (changes || folder != m_folder) {
                                       m_folder = folder;
                                       emit folderChanged();
                                   }
                                   emit listingDone();
                               }, false),
                        rows](const RemoteResult &r, const RemoteEntryList &entries) {
        *rows = entries;
        done(r);
    });
}

void RemoteBrowser::openFolder(const QString &nameOrPath)
{
    QString path = pathOf(nameOrPath);
    // Trailing slashes are removed except for root: "/a/b/" becomes "/a/b" and "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    list(path, path != m_folder);
}

void RemoteBrowser::refresh() { list(m_folder, false); }

void RemoteBrowser::download(const QString &remotePath, const QString &localFile)
{
    if (!m_remote)
        return;
    const QString remote = pathOf(remotePath);
    // Progress goes straight to the progress signal; transferEnded comes once, after the
    // operation, with the success or failure.
    m_remote->get(remote, localFile, [this](qint64 done, qint64 total) { emit progress(done, total); },
                  step(QStringLiteral("get %1 %2").arg(remote, localFile), [this, remote, localFile](const RemoteResult &r) {
                      if (!r.ok())
                          emit logLine(LogKind::Error, resultText(r));
                      emit transferEnded(false, remote, localFile, r);
                  }));
}

void RemoteBrowser::uploadTo(const QString &localFile, const QString &remotePath)
{
    upload({localFile}, {pathOf(remotePath)});
}

void RemoteBrowser::upload(const QStringList &localFiles, const QStringList &names)
{
    if (!m_remote || localFiles.isEmpty() || localFiles.size() != names.size())
        return;
    // The first failure is the batch's result; the rest are still sent, as a person dropping several
    // files expects, and Abort ends them all.
    auto first = std::make_shared<RemoteResult>();
    const QString what = names.size() == 1 ? pathOf(names.first()) : m_folder;
    const QString local = localFiles.size() == 1 ? localFiles.first() : QString();
    start();
    for (qsizetype i = 0; i < localFiles.size(); ++i) {
        const QString remote = pathOf(names[i]);
        const bool last = i == localFiles.size() - 1;
        m_remote->put(localFiles[i], remote, [this](qint64 done, qint64 total) { emit progress(done, total); },
                      step(QStringLiteral("put %1 %2").arg(localFiles[i], remote),
                           [this, first, last, what, local](const RemoteResult &r) {
                               if (!r.ok()) {
                                   emit logLine(LogKind::Error, resultText(r));
                                   if (first->ok())
                                       *first = r;
                               }
                               if (!last)
                                   return;
                               emit transferEnded(true, what, local, *first);
                               refresh();
                               finish();
                           }));
    }
}

void RemoteBrowser::makeFolder(const QString &name)
{
    if (!m_remote)
        return;
    const QString path = pathOf(name);
    m_remote->makeDirectory(path, step(QStringLiteral("mkdir ") + path, [this, path](const RemoteResult &r) {
        // Listed again only when something changed, so that a refusal stays in the status.
        if (!r.ok())
            return fail(QStringLiteral("Cannot create %1: %2").arg(path, resultText(r)));
        refresh();
    }));
}

void RemoteBrowser::remove(const QList<std::pair<bool, QString>> &entries)
{
    if (!m_remote || entries.isEmpty())
        return;
    // As in upload, the extra start keeps the batch busy until the last callback. Each failure is
    // reported by fail, and the folder is listed once at the end.
    start();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[folder, name] = entries[i];
        const QString path = pathOf(name);
        const bool last = i == entries.size() - 1;
        auto then = step((folder ? QStringLiteral("rmdir ") : QStringLiteral("rm ")) + path,
                         [this, path, last](const RemoteResult &r) {
                             if (!r.ok())
                                 fail(QStringLiteral("Cannot delete %1: %2").arg(path, resultText(r)));
                             if (last) {
                                 refresh();
                                 finish();
                             }
                         });
        if (folder)
            m_remote->removeDirectory(path, std::move(then));
        else
            m_remote->removeFile(path, std::move(then));
    }
}

void RemoteBrowser::changeMode(const QString &name, int mode)
{
    if (!m_remote)
        return;
    const QString path = pathOf(name);
    m_remote->changeMode(path, mode,
                         step(QStringLiteral("chmod %1 %2").arg(mode, 3, 8, QLatin1Char('0')).arg(path),
                              [this, name](const RemoteResult &r) {
                                  if (!r.ok())
                                      emit logLine(LogKind::Error, resultText(r));
                                  // A failure always carries a message, filled by resultText when
                                  // the session gave none.
                                  emit modeChanged(name, r.ok() ? r : RemoteResult{r.error, resultText(r)});
                                  if (r.ok())
                                      refresh();
                              }));
}

void RemoteBrowser::rename(const QString &from, const QString &to)
{
    if (!m_remote)
        return;
    const QString source = pathOf(from), target = pathOf(to);
    // A refused rename is reported without listing the folder again.
    m_remote->rename(source, target, step(QStringLiteral("rename %1 %2").arg(source, target), [this, source](const RemoteResult &r) {
        if (!r.ok())
            return fail(QStringLiteral("Cannot rename %1: %2").arg(source, resultText(r)));
        refresh();
    }));
}

void RemoteBrowser::abort()
{
    // An idle browser ignores Stop.
    if (!m_remote || !isBusy())
        return;
    if (!m_loggedIn)
        return disconnectFromHost(); // Stop while connecting: no session is wanted any more
    emit logLine(LogKind::Status, QStringLiteral("Stopping"));
    // The refresh is queued behind the abort and, for FTP, behind its drain step.
    m_remote->abort();
    // The folder as it is now; the listing waits for the session to be usable again.
    refresh();
}
