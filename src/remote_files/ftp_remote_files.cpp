// RemoteFiles over TMFtp: one queued operation at a time, each ended by the engine's completion event (or,
// for SITE CHMOD, which raises none, by its reply), with a deadline on every wait.
#include "ftp_remote_files.h"

#include "ftp.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>

// Every engine callback is wired here to the shared per-step state (m_stepError, m_errorKind,
// m_errorText) or to onEvent, onReply, onQuit and the watchdog. The three timers are configured
// once here and are later started only by start, pump and the info callback.
FtpRemoteFiles::FtpRemoteFiles(QObject *parent) : RemoteFiles(parent), m_ftp(std::make_unique<TMFtp>())
{
    TMFtp &ftp = *m_ftp;
    ftp.Retries = 0;
    // The cache is also switched off again just before each refresh in onEvent, so every listing
    // is read from the server.
    ftp.Cache = false;
    // A download replaces the local file only once it has arrived whole; the caller asked for it.
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        // Any other kind of request leaves value as the engine passed it.
        if (need == niOverwrite)
            value = QStringLiteral("Overwrite");
    };
    ftp.OnFtpInfo = [this](TMFtp *, FtpInfo kind, const QString &text) {
        // Any incoming reply or data trace re-arms the watchdog, so it measures silence rather
        // than the whole operation. During Get and Put it uses the longer of the two timeouts: a
        // reply timeout of 30000 ms and a data timeout of 120000 ms give 120000 ms.
        if (kind == ftpTraceIn || kind == ftpDataTrace)
            m_watchdog.start(m_current && (m_current->kind == Kind::Get || m_current->kind == Kind::Put)
                                 ? std::max(m_replyTimeoutMs, m_dataTimeoutMs)
                                 : m_replyTimeoutMs);
        if (kind == ftpTraceIn || kind == ftpTraceOut) {
            QString line = text.trimmed();
            // The password is masked whatever its case, so a traced "pass x" is logged as "PASS
            // ********".
            if (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
                line = QStringLiteral("PASS ********");
            emit logLine(line);
        }
        // The size the engine reports for a download becomes the progress total. Text that is not
        // a number leaves total at the Op default of -1.
        if (kind == ftpFileSize && m_current && m_current->kind == Kind::Get) {
            bool ok = false;
            const qint64 size = text.toLongLong(&ok);
            if (ok)
                m_current->total = size;
        }
    };
    ftp.OnFtpError = [this](TMFtp *, FtpError kind, const QString &text) {
        // Errors are only recorded here; the completion event that follows decides the outcome
        // through m_stepError. An empty text does not erase an earlier message.
        m_stepError = true;
        m_errorKind = kind;
        if (!text.isEmpty())
            m_errorText = text;
        // Before the connection is up nothing else follows an error.
        if (m_current && m_current->kind == Kind::Connect && !m_ftp->Connected())
            failWithEngine(RemoteError::ConnectionRefused, m_current->endpoint.host);
    };
    ftp.OnReply = [this](TMFtp *, const QString &line) {
        // SITE CHMOD raises no completion: its final reply decides.
        if (!m_current || m_current->kind != Kind::ChangeMode || line.size() < 3 || (line.size() > 3 && line.at(3) != u' '))
            return;
        // Only a final reply counts: three digits alone, or followed by a space, so "200-"
        // continuation lines are passed over. "200 ..." succeeds, "150 ..." keeps waiting, "550
        // ..." gives PermissionDenied and any other code gives Protocol.
        if (line.startsWith(QLatin1Char('2')))
            complete(RemoteError::None, QString());
        else if (!line.startsWith(QLatin1Char('1')))
            complete(line.startsWith(QLatin1String("550")) ? RemoteError::PermissionDenied : RemoteError::Protocol,
                     m_current->path + QStringLiteral(": ") + line.trimmed());
    };
    // Each completion maps to its nt code; onEvent ignores any code the current operation is not
    // waiting for.
    ftp.OnLoggedIn = [this](TMFtp *) { onEvent(ntLoggedIn); };
    ftp.OnDirectoryChanged = [this](TMFtp *) { onEvent(ntDirectoryChanged); };
    ftp.OnListingDone = [this](TMFtp *) { onEvent(ntListingDone); };
    ftp.OnFileReceived = [this](TMFtp *) { onEvent(ntFileReceived); };
    ftp.OnFileStored = [this](TMFtp *) { onEvent(ntFileStored); };
    ftp.OnDirectoryCreated = [this](TMFtp *) { onEvent(ntDirectoryCreated); };
    ftp.OnDirectoryDeleted = [this](TMFtp *) { onEvent(ntDirectoryDeleted); };
    ftp.OnFileDeleted = [this](TMFtp *) { onEvent(ntFileDeleted); };
    // A refused rename raises no completion of its own: the ready message decides.
    ftp.OnFtpReady = [this](TMFtp *) { onEvent(ntFtpReady); };
    ftp.OnFtpQuit = [this](TMFtp *) { onQuit(); };

    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &FtpRemoteFiles::onTimeout);
    // While the engine is busy, this polls every 10 ms until m_idleDeadline (set in pump) runs
    // out. On expiry the session is dropped and every queued operation fails with TimedOut; no
    // operation is current here, because pump starts polling only when none is.
    m_idlePoll.setInterval(10);
    connect(&m_idlePoll, &QTimer::timeout, this, [this] {
        if (!m_ftp->Busy()) {
            m_idlePoll.stop();
            start();
        } else if (m_idleDeadline.hasExpired()) {
            m_idlePoll.stop();
            m_ftp->Disconnect();
            failAll(RemoteError::TimedOut, QStringLiteral("The FTP client stayed busy for too long"));
            emit disconnected(QStringLiteral("The FTP client stayed busy for too long"));
        }
    });
    m_progress.setInterval(100);
    // The engine's byte count is sampled every 100 ms, and a callback fires only when the count
    // changed. Because start sets m_lastBytes to -1, even a first sample of 0 is reported.
    connect(&m_progress, &QTimer::timeout, this, [this] {
        if (!m_current || !m_current->progress)
            return;
        const qint64 bytes = m_ftp->BytesTransferred();
        if (bytes != m_lastBytes) {
            m_lastBytes = bytes;
            m_current->progress(bytes, m_current->total);
        }
    });
}

FtpRemoteFiles::~FtpRemoteFiles()
{
    // The engine's events must not reach a half-destroyed object.
    m_ftp->OnFtpQuit = nullptr;
    // Clearing these before Disconnect keeps the disconnect from running onQuit or emitting
    // signals on this object.
    m_ftp->OnFtpError = nullptr;
    m_ftp->OnFtpInfo = nullptr;
    m_ftp->OnReply = nullptr;
    if (m_ftp->Connected())
        m_ftp->Disconnect();
}

// Each UTF-8 byte becomes one Latin-1 character, so the engine's single-byte text carries the
// exact bytes. For example, "ä" (U+00E4) becomes the two characters U+00C3 U+00A4.
QString FtpRemoteFiles::toWire(const QString &path) { return QString::fromLatin1(path.toUtf8()); }

// Reverses toWire by turning the characters back into bytes and decoding them as UTF-8. U+00C3
// U+00A4 decodes to "ä", while a lone U+00E4 is invalid UTF-8 and is returned as the server sent
// it.
QString FtpRemoteFiles::fromWire(const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? name : decoded;
}

// A session that is connected but not yet logged in counts as not connected, so any queued
// operation other than Connect fails with NotConnected.
bool FtpRemoteFiles::isConnected() const { return m_ftp->Connected() && m_ftp->LoggedIn(); }

void FtpRemoteFiles::connectToHost(const RemoteEndpoint &endpoint, Done done)
{
    // A connect is queued like any other operation, so one issued behind pending work waits its
    // turn.
    Op op{Kind::Connect, {}, {}, 0, endpoint, std::move(done), {}, {}};
    enqueue(std::move(op));
}

void FtpRemoteFiles::list(const QString &folder, Listed done)
{
    Op op{Kind::List, folder, {}, 0, {}, {}, std::move(done), {}};
    enqueue(std::move(op));
}

void FtpRemoteFiles::get(const QString &remoteFile, const QString &localFile, Progress progress, Done done)
{
    // For transfers, other holds the local file and mode stays 0.
    enqueue({Kind::Get, remoteFile, localFile, 0, {}, std::move(done), {}, std::move(progress)});
}

void FtpRemoteFiles::put(const QString &localFile, const QString &remoteFile, Progress progress, Done done)
{
    enqueue({Kind::Put, remoteFile, localFile, 0, {}, std::move(done), {}, std::move(progress)});
}

void FtpRemoteFiles::makeDirectory(const QString &folder, Done done)
{
    enqueue({Kind::MakeDir, folder, {}, 0, {}, std::move(done), {}, {}});
}

void FtpRemoteFiles::removeDirectory(const QString &folder, Done done)
{
    enqueue({Kind::RemoveDir, folder, {}, 0, {}, std::move(done), {}, {}});
}

void FtpRemoteFiles::removeFile(const QString &file, Done done)
{
    enqueue({Kind::RemoveFile, file, {}, 0, {}, std::move(done), {}, {}});
}

void FtpRemoteFiles::changeMode(const QString &path, int mode, Done done)
{
    enqueue({Kind::ChangeMode, path, {}, mode, {}, std::move(done), {}, {}});
}

void FtpRemoteFiles::rename(const QString &from, const QString &to, Done done)
{
    enqueue({Kind::Rename, from, to, 0, {}, std::move(done), {}, {}});
}

void FtpRemoteFiles::enqueue(Op op)
{
    // The queued pump call also runs after the caller's own code has returned.
    m_queue.enqueue(std::move(op));
    // Never from inside the call that asked.
    QMetaObject::invokeMethod(this, &FtpRemoteFiles::pump, Qt::QueuedConnection);
}

// Starts the next operation when none is running and no idle wait is already polling. It is
// reached from enqueue, from each delivered completion, and after a Flush.
void FtpRemoteFiles::pump()
{
    if (m_current || m_queue.isEmpty() || m_idlePoll.isActive())
        return;
    // The keep-alive or an aborted transfer may still hold the engine.
    m_idleDeadline.setRemainingTime(std::max(m_replyTimeoutMs, 1000));
    if (m_ftp->Busy())
        m_idlePoll.start();
    else
        start();
}

// Runs only once the engine is idle. It either sends a Flush after an abort, or dequeues the next
// operation, resets the step state and sends its command. The operation then sits in m_current
// until onEvent, onReply, onQuit or the watchdog completes it.
void FtpRemoteFiles::start()
{
    if (m_current || m_queue.isEmpty())
        return;
    if (m_drain && isConnected()) {
        // The engine's abort sequence may leave bytes that spoil the next command: a change to the home
        // folder takes them, whatever it answers.
        m_drain = false;
        m_current = std::make_unique<Op>(Op{Kind::Flush, m_home, {}, 0, {}, {}, {}, {}});
        m_watchdog.start(m_replyTimeoutMs);
        m_ftp->ChangeDirectory(toWire(m_home));
        return;
    }
    // A drain still pending when the session has dropped is discarded, so the next connect starts
    // clean.
    m_drain = false;
    m_current = std::make_unique<Op>(m_queue.dequeue());
    // Resetting the step state keeps an error left over from the previous operation from failing
    // this one.
    m_stepError = false;
    m_errorKind = 0;
    m_errorText.clear();
    m_lastBytes = -1;
    Op &op = *m_current;
    TMFtp &ftp = *m_ftp;
    // Completing at once still goes through complete's deferred pump, so the queue moves on.
    if (op.kind != Kind::Connect && !isConnected())
        return complete(RemoteError::NotConnected, remoteErrorText(RemoteError::NotConnected));
    m_watchdog.start(m_replyTimeoutMs);
    const QString wire = toWire(op.path);
    switch (op.kind) {
    case Kind::Connect: {
        const RemoteEndpoint &e = op.endpoint;
        // Both timeouts are clamped to at least 100 ms, so an endpoint value of 0 becomes 100. The
        // watchdog is then restarted with the new reply timeout, replacing the one started just
        // above with the old value.
        m_replyTimeoutMs = std::max(e.replyTimeoutMs, 100);
        m_dataTimeoutMs = std::max(e.dataTimeoutMs, 100);
        m_watchdog.start(m_replyTimeoutMs);
        if (ftp.Connected())
            ftp.Disconnect();
        ftp.SetServer(e.host);
        // A port of 0 means the FTP default, 21.
        ftp.SetPortProperty(e.port ? e.port : 21);
        ftp.Username = e.user;
        ftp.Password = e.password;
        ftp.Passive = e.passive;
        ftp.Login();
        return;
    }
    case Kind::List:
        // Listing takes two steps: change into the folder here, then refresh after
        // ntDirectoryChanged arrives, so the listing belongs to that folder.
        ftp.ChangeDirectory(wire);
        return;
    case Kind::ListRefresh:
    case Kind::Flush:
        return; // steps of their own, never queued
    case Kind::Get:
        // Into a file of its own beside the target, moved over it only when whole (an aborted or failed
        // download leaves neither a part nor a changed file).
        QFile::remove(partFile(op.other));
        m_progress.start();
        ftp.GetFile(wire, partFile(op.other));
        return;
    case Kind::Put: {
        const QFileInfo local(op.other);
        // The local file is checked before anything is sent, so a missing or unreadable file fails
        // without touching the server. Its size becomes the progress total.
        if (!local.isFile() || !local.isReadable())
            return complete(RemoteError::LocalFileError, op.other + QStringLiteral(": cannot be read"));
        op.total = local.size();
        m_progress.start();
        ftp.PutFile(op.other, wire);
        return;
    }
    case Kind::MakeDir:
        ftp.CreateDirectory(wire);
        return;
    case Kind::RemoveDir:
        ftp.RemoveDirectory(wire);
        return;
    case Kind::RemoveFile:
        ftp.DeleteFile(wire);
        return;
    case Kind::ChangeMode: {
        // 0777 is the most the nine permission flags can carry. Set-user, set-group and sticky
        // bits, as in 04755, are refused rather than dropped.
        if (op.mode < 0 || op.mode > 0777)
            return complete(RemoteError::Protocol, op.path + QStringLiteral(": FTP sets only the permission bits 0 to 777"));
        const int m = op.mode;
        // Each bit becomes one flag, in owner, group, other order and read, write, execute within
        // each: 0754 gives true,true,true, true,false,true, true,false,false.
        ftp.ChangeMode(wire, m & 0400, m & 0200, m & 0100, m & 040, m & 020, m & 010, m & 04, m & 02, m & 01);
        return;
    }
    case Kind::Rename:
        ftp.Rename(wire, toWire(op.other));
        return;
    }
}

// Ends the running operation: stops its timers, moves it out of m_current, builds the result and
// queues its callback. With no current operation it does nothing, so a late second completion has
// no effect.
void FtpRemoteFiles::complete(RemoteError error, const QString &message, const RemoteEntryList &entries)
{
    if (!m_current)
        return;
    m_watchdog.stop();
    m_progress.stop();
    std::unique_ptr<Op> op = std::move(m_current);
    // On success the message is always empty. On failure an empty message is replaced by the
    // error's standard text.
    const RemoteResult result{error, error == RemoteError::None ? QString()
                                     : message.isEmpty()        ? remoteErrorText(error)
                                                                : message};
    // If the last sample missed the final count, a successful transfer sends one more report
    // first: sampled at 900 of 1000 bytes, it still reports 1000 before done.
    if (op->progress && result.ok() && m_lastBytes != m_ftp->BytesTransferred() && (op->kind == Kind::Get || op->kind == Kind::Put))
        op->progress(m_ftp->BytesTransferred(), op->total);
    // Callbacks run from the event loop, and may ask for more.
    QMetaObject::invokeMethod(this, [this, op = std::shared_ptr<Op>(std::move(op)), result, entries] {
        // A List operation carries listed; every other carries done. pump runs after the callback,
        // so work it enqueues joins the queue first.
        if (op->listed)
            op->listed(result, entries);
        else if (op->done)
            op->done(result);
        pump();
    }, Qt::QueuedConnection);
}

// Classifies a failure by the last reply code first (530, 552 or 452, 550), then by the engine's
// error kind, and otherwise returns fallback. For a 550 without "permission" or "denied", a
// Protocol fallback becomes NoSuchFile, while a fallback such as PermissionDenied is kept.
RemoteError FtpRemoteFiles::errorFromReply(RemoteError fallback) const
{
    const QString reply = m_ftp->LastReply();
    if (reply.startsWith(QLatin1String("530")))
        return RemoteError::LoginRefused;
    if (reply.startsWith(QLatin1String("552")) || reply.startsWith(QLatin1String("452")))
        return RemoteError::DiskFull;
    if (reply.startsWith(QLatin1String("550"))) {
        // "ermission" matches both "Permission" and "permission".
        if (reply.contains(QLatin1String("ermission")) || reply.contains(QLatin1String("denied")))
            return RemoteError::PermissionDenied;
        return fallback == RemoteError::Protocol ? RemoteError::NoSuchFile : fallback;
    }
    switch (m_errorKind) {
    case ftpFileOpen:
    case ftpFileWrite:
    case ftpFileRead: return RemoteError::LocalFileError;
    case ftpAddressResolutionError:
    case ftpInvalidAddress: return RemoteError::HostNotFound;
    case ftpConnectionRefused: return RemoteError::ConnectionRefused;
    case ftpConnectTimeOut:
    case ftpTimeOut: return RemoteError::TimedOut;
    default: break;
    }
    return fallback;
}

// Combines the engine's error text with the last reply as "text (reply)" when both exist and
// differ. A 2xx reply is left out. For example, "Transfer failed" plus "550 Denied" gives "path:
// Transfer failed (550 Denied)", and with neither the standard error text is used.
void FtpRemoteFiles::failWithEngine(RemoteError fallback, const QString &what)
{
    const RemoteError error = errorFromReply(fallback);
    QString why = m_errorText.trimmed();
    const QString reply = m_ftp->LastReply().trimmed();
    if (!reply.isEmpty() && !reply.startsWith(QLatin1Char('2')) && why != reply)
        why = why.isEmpty() ? reply : why + QStringLiteral(" (") + reply + QLatin1Char(')');
    if (why.isEmpty())
        why = remoteErrorText(error);
    complete(error, what.isEmpty() ? why : what + QStringLiteral(": ") + why);
}

// "/tmp/a.ts" becomes "/tmp/a.ts.part".
QString FtpRemoteFiles::partFile(const QString &localFile) { return localFile + QStringLiteral(".part"); }

// Hands an engine completion to the current operation. Each kind waits for one code and ignores
// the others; once it arrives, m_stepError, set by OnFtpError since the command was sent, decides
// between failure and success.
void FtpRemoteFiles::onEvent(int kind)
{
    if (!m_current) {
        // An aborted operation's end: its part file goes.
        if (kind == ntFileReceived && !m_abortedPart.isEmpty())
            QFile::remove(std::exchange(m_abortedPart, QString()));
        return;
    }
    Op &op = *m_current;
    const auto expect = [&](int wanted) { return kind == wanted; };
    switch (op.kind) {
    // A Flush has no caller to answer: it is dropped, and a queued pump resumes the queue.
    case Kind::Flush:
        if (!expect(ntDirectoryChanged))
            return;
        m_watchdog.stop();
        m_current.reset();
        QMetaObject::invokeMethod(this, &FtpRemoteFiles::pump, Qt::QueuedConnection);
        return;
    case Kind::Connect:
        if (!expect(ntLoggedIn))
            return;
        m_everConnected = true;
        // The engine's folder after login becomes the home folder, which Flush returns to and
        // callers read through homeFolder. An empty folder means "/".
        m_home = m_ftp->CurrentDirectory().isEmpty() ? QStringLiteral("/") : fromWire(m_ftp->CurrentDirectory());
        return complete(RemoteError::None, QString());
    case Kind::List:
        if (!expect(ntDirectoryChanged))
            return;
        // A failed change of folder is reported as NoSuchFile unless the reply classifies it
        // otherwise.
        if (m_stepError)
            return failWithEngine(RemoteError::NoSuchFile, op.path);
        // The same Op continues as ListRefresh, with its error state cleared so the folder change
        // cannot fail the listing.
        op.kind = Kind::ListRefresh;
        m_stepError = false;
        m_errorText.clear();
        // Started from the event loop: the engine finishes its change of folder first.
        QMetaObject::invokeMethod(this, [this] {
            // If the list was aborted or timed out before this runs, no refresh is sent.
            if (m_current && m_current->kind == Kind::ListRefresh) {
                m_ftp->Cache = false;
                m_ftp->Refresh();
            }
        }, Qt::QueuedConnection);
        return;
    case Kind::ListRefresh:
        if (!expect(ntListingDone))
            return;
        // An error while reading the listing falls back to PermissionDenied.
        if (m_stepError)
            return failWithEngine(RemoteError::PermissionDenied, op.path);
        return complete(RemoteError::None, QString(), listedEntries());
    case Kind::Get:
        if (!expect(ntFileReceived))
            return;
        // A download counts only when no error was recorded and the engine's transfer flag is set.
        // On failure the part file is removed so nothing partial stays behind.
        if (m_stepError || !m_ftp->LastTransferOk()) {
            QFile::remove(partFile(op.other));
            return failWithEngine(RemoteError::Protocol, op.path);
        }
        {
            std::error_code ec;
            // The part file takes the target's name; per std::filesystem::rename, an existing
            // non-folder target is replaced. encodeName gives the path's local 8-bit form.
            std::filesystem::rename(QFile::encodeName(partFile(op.other)).toStdString(),
                                    QFile::encodeName(op.other).toStdString(), ec);
            if (ec) {
                QFile::remove(partFile(op.other));
                return complete(RemoteError::LocalFileError,
                                op.other + QStringLiteral(": ") + QString::fromStdString(ec.message()));
            }
        }
        return complete(RemoteError::None, QString());
    case Kind::Put:
        if (!expect(ntFileStored))
            return;
        if (m_stepError || !m_ftp->LastTransferOk())
            return failWithEngine(RemoteError::Protocol, op.path);
        return complete(RemoteError::None, QString());
    // MakeDir, RemoveDir, RemoveFile and Rename each end on one event and share the error check
    // after the switch.
    case Kind::MakeDir:
        if (!expect(ntDirectoryCreated))
            return;
        break;
    case Kind::RemoveDir:
        if (!expect(ntDirectoryDeleted))
            return;
        break;
    case Kind::RemoveFile:
        if (!expect(ntFileDeleted))
            return;
        break;
    case Kind::Rename:
        if (!expect(ntFtpReady))
            return;
        break;
    case Kind::ChangeMode:
        // A refused SITE CHMOD ends with the engine's ready message too.
        if (m_stepError)
            return failWithEngine(RemoteError::PermissionDenied, op.path);
        return;
    }
    if (m_stepError)
        return failWithEngine(RemoteError::Protocol, op.path);
    complete(RemoteError::None, QString());
}

// Runs when the connection closes. The current operation fails with ConnectionLost (a Connect
// through failWithEngine, keeping the reply's reason), then the queue fails with the same reason.
// disconnected is emitted only if a login had succeeded, so a refused connect reports only through
// its callback.
void FtpRemoteFiles::onQuit()
{
    const QString why = m_errorText.isEmpty() ? QStringLiteral("The server closed the connection") : m_errorText.trimmed();
    if (m_current && m_current->kind == Kind::Connect)
        failWithEngine(RemoteError::ConnectionLost, m_current->endpoint.host);
    else if (m_current)
        complete(RemoteError::ConnectionLost, m_current->path + QStringLiteral(": ") + why);
    failAll(RemoteError::ConnectionLost, why);
    if (m_everConnected) {
        m_everConnected = false;
        emit disconnected(why);
    }
}

void FtpRemoteFiles::onTimeout()
{
    if (!m_current)
        return;
    // Reached when neither reply nor data arrived within the watchdog's time.
    const QString what = m_current->kind == Kind::Connect ? m_current->endpoint.host : m_current->path;
    complete(RemoteError::TimedOut, what + QStringLiteral(": ") + remoteErrorText(RemoteError::TimedOut));
    // The session's state is unknown now: it ends.
    m_ftp->OnFtpQuit = nullptr;
    if (m_ftp->Connected())
        m_ftp->Disconnect();
    m_ftp->OnFtpQuit = [this](TMFtp *) { onQuit(); };
    failAll(RemoteError::ConnectionLost, remoteErrorText(RemoteError::TimedOut));
    if (m_everConnected) {
        m_everConnected = false;
        emit disconnected(remoteErrorText(RemoteError::TimedOut));
    }
}

// Each queued operation passes through m_current so complete can deliver its failure as usual.
// Callers complete the running operation first, because the assignment here would replace it
// without its callback.
void FtpRemoteFiles::failAll(RemoteError error, const QString &message)
{
    while (!m_queue.isEmpty()) {
        m_current = std::make_unique<Op>(m_queue.dequeue());
        complete(error, message);
    }
}

// Completes the current operation and the queue with Aborted at once, then stops the engine. A
// Connect is abandoned by disconnecting. Get, Put and ListRefresh call Abort and set m_drain so
// the next start sends a Flush first; other kinds get no engine call.
void FtpRemoteFiles::abort()
{
    if (m_current) {
        // Kind and local path are copied first, because complete moves m_current out.
        const Kind kind = m_current->kind;
        const QString local = m_current->other;
        complete(RemoteError::Aborted, m_current->path.isEmpty() ? QString() : m_current->path + QStringLiteral(": Aborted"));
        if (kind == Kind::Get)
            m_abortedPart = partFile(local);
        if (kind == Kind::Connect) {
            m_ftp->Abort();
            if (m_ftp->Connected())
                m_ftp->Disconnect();
        } else if (kind == Kind::Get || kind == Kind::Put || kind == Kind::ListRefresh) {
            m_ftp->Abort(); // its end arrives later and is passed by
            m_drain = true;
        }
    }
    failAll(RemoteError::Aborted, remoteErrorText(RemoteError::Aborted));
}

void FtpRemoteFiles::disconnectFromHost()
{
    // onQuit is detached so it does not add its own report. The empty reason passed to
    // disconnected marks the end as asked for.
    m_ftp->OnFtpQuit = nullptr;
    if (m_current)
        complete(RemoteError::ConnectionLost, remoteErrorText(RemoteError::ConnectionLost));
    failAll(RemoteError::ConnectionLost, remoteErrorText(RemoteError::ConnectionLost));
    if (m_ftp->Connected())
        m_ftp->Disconnect();
    m_ftp->OnFtpQuit = [this](TMFtp *) { onQuit(); };
    if (m_everConnected) {
        m_everConnected = false;
        emit disconnected(QString());
    }
}

namespace {

// "drwxr-xr-x" -> 0755, with set-user, set-group and sticky bits; -1 when the text is no such field.
int modeOf(const QString &attributes)
{
    if (attributes.size() < 10)
        return -1;
    int mode = 0;
    for (int i = 0; i < 9; ++i) {
        const QChar c = attributes.at(1 + i);
        // Position i maps to bit 0400 >> i, so i=0 (owner read) is 0400 and i=8 (other execute) is
        // 01. "-rwsr-xr-x" gives 04755: the owner's "s" sets both 0100 and 04000.
        const int bit = 1 << (8 - i);
        const bool exec = i % 3 == 2;
        if (c == u'-')
            continue;
        if (c == u'r' || c == u'w' || c == u'x')
            mode |= bit;
        else if (exec && (c == u's' || c == u't'))
            mode |= bit;
        else if (!exec || (c != u'S' && c != u'T'))
            return -1;
        if (exec && c.toLower() == u's')
            mode |= i == 2 ? 04000 : 02000;
        if (exec && c.toLower() == u't' && i == 8)
            mode |= 01000;
    }
    return mode;
}

RemoteEntry::Kind kindOf(const MFtpFileInfo &info, bool folder)
{
    // The link test comes first, so a link the engine lists among its folders still reads as
    // Symlink. c, b, p and s are special files; otherwise the engine's list, or a leading "d",
    // decides between folder and file.
    const QChar type = info.attributes.isEmpty() ? QChar() : info.attributes.at(0);
    if (type == u'l' || !info.linkTarget.isEmpty())
        return RemoteEntry::Kind::Symlink;
    if (type == u'c' || type == u'b' || type == u'p' || type == u's')
        return RemoteEntry::Kind::Special;
    return folder || type == u'd' ? RemoteEntry::Kind::Folder : RemoteEntry::Kind::File;
}

// The engine's normalized date ("11/20/2026 1:05 PM"); listings give server time, taken as UTC.
QDateTime dateOf(const QString &text)
{
    // Tries 12-hour with AM/PM, then 24-hour, then date only. The first valid parse keeps its
    // clock values and is marked UTC; text matching none gives an invalid QDateTime.
    const QLocale c = QLocale::c();
    for (const char *format : {"M/d/yyyy h:mm AP", "M/d/yyyy H:mm", "M/d/yyyy"}) {
        QDateTime t = c.toDateTime(text, QString::fromLatin1(format));
        if (t.isValid()) {
            t.setTimeZone(QTimeZone::utc());
            return t;
        }
    }
    return {};
}

} // namespace

RemoteEntryList FtpRemoteFiles::listedEntries() const
{
    RemoteEntryList entries;
    // Reads the folder and file lists that the last refresh filled, folders first.
    for (const auto &[list, folder] : {std::pair{&m_ftp->Directories(), true}, std::pair{&m_ftp->Files(), false}}) {
        for (int i = 0; i < list->Count(); ++i) {
            const MFtpFileInfo info = list->GetInfo(i);
            RemoteEntry e;
            e.name = fromWire(info.name);
            if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
                continue;
            e.kind = kindOf(info, folder);
            bool ok = false;
            const qint64 size = info.size.toLongLong(&ok);
            // A size that is not a non-negative number becomes -1, which the browser shows as an
            // empty field.
            e.size = ok && size >= 0 ? size : -1;
            e.modified = dateOf(info.date);
            e.mode = modeOf(info.attributes);
            e.owner = info.owner;
            e.group = info.group;
            QString target = info.linkTarget;
            // "-> /x" becomes "/x".
            if (target.startsWith(QLatin1String("->")))
                target = target.mid(2).trimmed();
            e.linkTarget = fromWire(target);
            entries.append(e);
        }
    }
    return entries;
}
