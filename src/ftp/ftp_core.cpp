// The session's shared core: events and listeners, sending commands, assembling replies and
// handing them to the current operation, announcing ends, errors, the keep-alive, and the data
// connection's shared parts.
#include "ftp.h"

#include "ops/ftp_noop_op.h"
#include "ops/ftp_operation.h"

#include "socket_errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

// A flooding server must not keep the event loop from running: at most this much is read from the
// control connection per notification; the rest waits for the next one.
constexpr qint64 kControlReadPerTurn = 64 * 1024;

QString secondsText(int ms) { return QString::number(ms / 1000.0); }

const char *defaultInfoText(FtpInfo kind)
{
    switch (kind) {
    case ftpServerDisconnected: return "Disconnected";
    case ftpAlreadyBusy: return "The component is busy doing something";
    case ftpSupportResume: return "This site can resume broken downloads/uploads";
    case ftpLoggedIn: return "Logged in";
    case ftpNotSupportResume: return "This site cannot resume broken downloads/uploads";
    case ftpRetrying: return "Retrying...";
    case ftpNothing: return "I am afraid I have nothing to do";
    case ftpRetryFinished: return "Retry Finished";
    case ftpSearchStopped: return "FileList building was terminated abnormally";
    default: return "";
    }
}

} // namespace

TMFtp::TMFtp(QObject *parent)
    : TMSocket(parent)
    , m_keepAlive(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_replyTimer(new QTimer(this))
    , m_dataTimer(new QTimer(this))
    , m_listenSocket(std::make_unique<TMSocket>())
    , m_dataSocket(std::make_unique<TMSocket>())
{
    Password = QStringLiteral("sarvento@example.com");
    SetPortProperty(21);
    m_keepAlive->setInterval(30 * 1000);
    connect(m_keepAlive, &QTimer::timeout, this, [this] { onKeepAlive(); });
    m_keepAlive->start();
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (!m_sessionClosed)
            connectAttempt(true);
        else
            endSession();
    });
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, [this] { onReplyLimit(); });
    m_dataTimer->setSingleShot(true);
    connect(m_dataTimer, &QTimer::timeout, this, [this] { onDataSilence(); });
    OnConnected = [this](TMSocket *) { onControlConnected(); };
    OnDisconnected = [this](TMSocket *) { onControlDisconnected(); };
    OnDataAvailable = [this](TMSocket *) { onControlData(); };
    OnTimeOut = [this](TMSocket *) { onControlTimeOut(); };
}

TMFtp::~TMFtp()
{
    // Closing the sockets here must not call back into a half-destroyed owner.
    OnDisconnected = nullptr;
    m_ops.clear();
    m_dataOwner = nullptr;
    m_dataSocket->OnDisconnected = nullptr;
    m_listenSocket->OnDisconnected = nullptr;
    m_dataSocket->Disconnect();
    m_listenSocket->Disconnect();
    TMSocket::Disconnect();
}

QString TMFtp::Version() const { return QStringLiteral("Sarvento FTP client 0.4.7"); }

quint16 TMFtp::NoopInterval() const { return quint16(m_keepAlive->interval() / 1000); }

void TMFtp::SetNoopInterval(quint16 seconds) { m_keepAlive->setInterval(int(seconds) * 1000); }

void TMFtp::SetAsynchronous(bool on)
{
    if (!m_busy)
        m_asynchronous = on;
}

// --- listeners ---

int TMFtp::AddNotifyListener(int kind, NotifyHandler handler)
{
    if (kind < 1 || kind > 16 || !handler)
        return -1;
    for (int i = 0; i < 4; ++i) {
        if (!m_notifyListeners[kind][i]) {
            m_notifyListeners[kind][i] = std::move(handler);
            return i + 1;
        }
    }
    return -1;
}

void TMFtp::RemoveNotifyListener(int kind, int slot)
{
    if (kind >= 1 && kind <= 16 && slot >= 1 && slot <= 4)
        m_notifyListeners[kind][slot - 1] = nullptr;
}

template <typename H>
static int addToSlots(std::array<H, 4> &table, H handler)
{
    if (!handler)
        return -1;
    for (int i = 0; i < 4; ++i) {
        if (!table[i]) {
            table[i] = std::move(handler);
            return i + 1;
        }
    }
    return -1;
}

int TMFtp::AddInfoListener(InfoHandler handler) { return addToSlots(m_infoListeners, std::move(handler)); }

void TMFtp::RemoveInfoListener(int slot)
{
    if (slot >= 1 && slot <= 4)
        m_infoListeners[slot - 1] = nullptr;
}

int TMFtp::AddErrorListener(ErrorHandler handler) { return addToSlots(m_errorListeners, std::move(handler)); }

void TMFtp::RemoveErrorListener(int slot)
{
    if (slot >= 1 && slot <= 4)
        m_errorListeners[slot - 1] = nullptr;
}

// --- reports ---

void TMFtp::info(FtpInfo kind, const QString &text)
{
    const QString addInfo = text.isEmpty() ? QString::fromLatin1(defaultInfoText(kind)) : text;
    if (OnFtpInfo)
        OnFtpInfo(this, kind, addInfo);
    // Copies: a listener may remove itself.
    const auto listeners = m_infoListeners;
    for (const InfoHandler &l : listeners)
        if (l)
            l(this, kind, addInfo);
}

void TMFtp::error(FtpError kind, const QString &text)
{
    if (!text.isEmpty())
        m_errorText = text;
    if (FtpOperation *op = currentOp())
        op->fail();
    m_errorCode = kind;
    const QString addInfo = m_errorText;
    m_errorText.clear();
    if (!SocketConnected)
        m_loginPending = false; // nothing more follows an error before the connection is up
    if (OnFtpError)
        OnFtpError(this, kind, addInfo);
    const auto listeners = m_errorListeners;
    for (const ErrorHandler &l : listeners)
        if (l)
            l(this, kind, addInfo);
}

void TMFtp::notify(int kind)
{
    const NotifyHandler *published = nullptr;
    switch (kind) {
    case ntDirectoryChanged: published = &OnDirectoryChanged; break;
    case ntDirectoryCreated: published = &OnDirectoryCreated; break;
    case ntDirectoryDeleted: published = &OnDirectoryDeleted; break;
    case ntFileDeleted: published = &OnFileDeleted; break;
    case ntFileReceived: published = &OnFileReceived; break;
    case ntFileRenamed: published = &OnFileRenamed; break;
    case ntFileStored: published = &OnFileStored; break;
    case ntFtpQuit: published = &OnFtpQuit; break;
    case ntFtpReady: published = &OnFtpReady; break;
    case ntListingDone: published = &OnListingDone; break;
    case ntLoggedIn: published = &OnLoggedIn; break;
    case ntFtpBusy: published = &OnFtpBusy; break;
    case ntAborted: published = &OnAborted; break;
    case ntIndexFileReceived: published = &OnIndexFileReceived; break;
    case ntResolvedLinks: published = &OnResolvedLinks; break;
    case ntFileTransferred: published = &OnFileTransferred; break;
    default: return;
    }
    if (*published) {
        const NotifyHandler h = *published;
        h(this);
    }
    const auto listeners = m_notifyListeners[kind];
    for (const NotifyHandler &l : listeners)
        if (l)
            l(this);
}

// --- operations ---

bool TMFtp::startOperation()
{
    if (!m_connected) {
        info(ftpServerDisconnected, QStringLiteral("Not connected to the server"));
        return false;
    }
    // One operation at a time: a login in progress counts, though it does not make the session busy.
    if (m_busy || !m_ops.empty()) {
        info(ftpAlreadyBusy);
        return false;
    }
    m_busy = true;
    notify(ntFtpBusy);
    m_keepAlive->stop();
    m_errorCode = ftpNone;
    return true;
}

void TMFtp::startOp(std::unique_ptr<FtpOperation> op)
{
    FtpOperation *started = op.get();
    m_ops.push_back(std::move(op));
    started->start();
}

void TMFtp::retire(std::unique_ptr<FtpOperation> op)
{
    if (!op)
        return;
    if (m_dataOwner == op.get())
        closeDataQuietly();
    // Later: it may be the caller of whoever retires it.
    op.release()->deleteLater();
}

void TMFtp::retireAll()
{
    while (!m_ops.empty()) {
        std::unique_ptr<FtpOperation> op = std::move(m_ops.back());
        m_ops.pop_back();
        retire(std::move(op));
    }
}

int TMFtp::repliesOwed() const
{
    const FtpOperation *op = currentOp();
    return op ? op->repliesOwed() : 0;
}

void TMFtp::waitStep()
{
    if (!MultiThreaded) {
        // Lets every pending event run, sleeping in the event loop rather than spinning.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    // The old thread-by-thread wait: one round of events, then half a second of sleep.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(500);
}

void TMFtp::waitWhileBusy()
{
    if (m_asynchronous)
        return;
    while (m_busy)
        waitStep();
}

void TMFtp::sendRaw(const QByteArray &bytes, bool urgent)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!hasSocket())
            return;
        const qint64 n = urgent ? SendUrgent(bytes.constData() + sent, bytes.size() - sent)
                                : SendData(bytes.constData() + sent, bytes.size() - sent);
        sent += n;
        if (socketCheck() || !m_connected)
            return;
        if (sent < bytes.size())
            waitStep(); // the send buffer is full: let the peer catch up
    }
}

void TMFtp::writeCommand(const QString &command)
{
    const QString text = command + QStringLiteral("\r\n");
    info(ftpTraceOut, text.startsWith(QLatin1String("PASS ")) ? QStringLiteral("PASS (want to know) :-P\r\n") : text);
    m_linesAtLastCommand = m_linesRead;
    m_lastCommand = command.section(QLatin1Char(' '), 0, 0);
    restartReplyLimit();
    const QByteArray bytes = text.toLatin1();
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!hasSocket() || !m_connected)
            return;
        sent += SendData(bytes.constData() + sent, bytes.size() - sent);
        if (socketCheck())
            return;
        if (sent < bytes.size())
            waitStep();
    }
}

void TMFtp::onControlData()
{
    if (m_inLine)
        return; // the line being handled finishes first; its caller goes on receiving
    for (qint64 taken = 0; taken < kControlReadPerTurn;) {
        char buffer[4096];
        const qint64 n = ReceiveData(buffer, sizeof buffer);
        if (socketCheck())
            return;
        taken += n;
        QByteArray chunk(buffer, int(n));
        const qsizetype zero = chunk.indexOf('\0');
        if (zero >= 0)
            chunk.truncate(zero);
        info(ftpTraceIn, QString::fromLatin1(chunk));
        if (chunk.isEmpty())
            return;
        const QStringList lines = m_splitter.feed(chunk);
        // Every line of this read arrived before any command its handlers send now.
        const quint64 first = m_linesRead + 1;
        m_linesRead += quint64(lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            m_inLine = true;
            processLine(lines[i], first + quint64(i));
            m_inLine = false;
            if (!hasSocket())
                return; // the connection ended while handling the line
        }
    }
    // The read notification is armed again by the last receive: the rest comes on the next turn.
}

void TMFtp::processLine(const QString &line, quint64 lineNumber)
{
    const std::optional<ftptext::ReplyAssembler::Reply> reply = m_assembler.take(line);
    if (m_assembler.overflowed()) {
        fatalError(ftpProtocolError, QStringLiteral("The reply from %1 is longer than %2 lines")
                                         .arg(Server())
                                         .arg(ftptext::ReplyAssembler::kMaxReplyLines));
        return;
    }
    if (!reply)
        return;
    // A reply nobody is owed (none outstanding, or read before the one command outstanding was
    // sent) would shift every later pairing: it is logged and dropped.
    FtpOperation *op = currentOp();
    const bool preliminary = reply->line.startsWith(QLatin1Char('1'));
    const int owed = op ? op->repliesOwed() : 0;
    if (owed == 0 || (owed == 1 && lineNumber <= m_linesAtLastCommand)) {
        info(ftpDebug, QStringLiteral("Dropped a reply no command was waiting for: ") + reply->line.left(200));
        return;
    }
    op->countReply(reply->line);
    if (preliminary) {
        // The transfer runs now; the data connection's own limit watches it.
        if (m_dataLive)
            m_replyTimer->stop();
    } else {
        restartReplyLimit();
    }
    // A quiet command (keep-alive, SITE CHMOD) is over with its last reply: whoever hears of that
    // reply finds the session free.
    if (op->quiet() && op->repliesOwed() == 0)
        m_busy = false;
    if (!reply->bannerLines.isEmpty()) {
        m_bannerLines = reply->bannerLines;
        info(ftpBannerAvailable);
    }
    m_lastReply = reply->line;
    if (OnReply)
        OnReply(this, reply->line);
    if (currentOp() != op)
        return; // the listener ended the session or started over
    op->handle(reply->line);
    if (currentOp() == op && op->endedQuietly()) {
        std::unique_ptr<FtpOperation> done = std::move(m_ops.back());
        m_ops.pop_back();
        retire(std::move(done));
        m_keepAlive->start();
    }
}

void TMFtp::restartReplyLimit()
{
    if (repliesOwed() > 0 && ReplyLimitMs > 0)
        m_replyTimer->start(ReplyLimitMs);
    else
        m_replyTimer->stop();
}

void TMFtp::onReplyLimit()
{
    if (repliesOwed() <= 0 || !SocketConnected)
        return;
    const QString text = m_lastCommand.isEmpty()
                             ? QStringLiteral("No greeting from %1 within %2 s").arg(Server(), secondsText(ReplyLimitMs))
                             : QStringLiteral("No complete reply to %1 from %2 within %3 s")
                                   .arg(m_lastCommand, Server(), secondsText(ReplyLimitMs));
    fatalError(ftpTimeOut, text);
}

void TMFtp::touchData()
{
    if (m_dataLive && DataSilenceLimitMs > 0)
        m_dataTimer->start(DataSilenceLimitMs);
}

void TMFtp::onDataSilence()
{
    if (!m_dataLive)
        return;
    m_dataLive = false;
    fatalError(ftpTimeOut, QStringLiteral("The data connection was silent for %1 s").arg(secondsText(DataSilenceLimitMs)));
}

bool TMFtp::socketCheck()
{
    if (LastError == 0) {
        m_errorCode = ftpNone;
        return false;
    }
    const sockerr::Classified c = sockerr::classify(LastError);
    if (!c.isError)
        return false;
    fatalError(c.kind, c.text);
    return true;
}

void TMFtp::fatalError(FtpError kind, const QString &text)
{
    m_errorCode = kind;
    error(kind, text);
    m_replyTimer->stop();
    closeDataQuietly();
    if (SocketConnected)
        TMSocket::Disconnect();
}

void TMFtp::finish()
{
    // One message announces whatever has ended by the time it runs.
    if (m_finishPosted || m_concluding)
        return;
    m_finishPosted = true;
    QMetaObject::invokeMethod(this, [this] { onReadyMessage(); }, Qt::QueuedConnection);
}

void TMFtp::onReadyMessage()
{
    m_finishPosted = false;
    // Ended operations leave from the top; one that was part of another (a batch's file) is
    // handed to it, which goes on or ends in turn.
    std::unique_ptr<FtpOperation> ended;
    bool handedOn = false;
    m_concluding = true;
    while (!m_ops.empty() && m_ops.back()->ended()) {
        retire(std::move(ended));
        ended = std::move(m_ops.back());
        m_ops.pop_back();
        ended->settle();
        if (m_dataOwner == ended.get())
            closeDataQuietly();
        handedOn = !m_ops.empty();
        if (handedOn)
            m_ops.back()->subEnded(*ended);
    }
    m_concluding = false;
    if (handedOn) {
        retire(std::move(ended));
        return; // the operation it belonged to goes on
    }
    m_busy = false;
    m_keepAlive->start();
    notify(ntFtpReady);
    if (ended) {
        if (const int kind = ended->conclude())
            notify(kind);
        retire(std::move(ended));
    }
}

void TMFtp::onQuitMessage()
{
    m_busy = false;
    m_keepAlive->stop();
    m_loggedIn = false;
    m_loginPending = false;
    notify(ntFtpQuit);
    if (m_urlMode == 1)
        Login();
}

// --- keep-alive ---

void TMFtp::onKeepAlive()
{
    if (m_busy || !m_loggedIn || !m_noopSupported || !m_ops.empty())
        return;
    m_busy = true;
    startOp(std::make_unique<FtpNoopOp>(*this));
}

// --- the data connection's shared parts ---

void TMFtp::closeDataQuietly()
{
    m_dataLive = false;
    m_dataTimer->stop();
    m_dataOwner = nullptr;
    for (TMSocket *s : {m_dataSocket.get(), m_listenSocket.get()}) {
        s->OnConnected = nullptr;
        s->OnDisconnected = nullptr;
        s->OnDataAvailable = nullptr;
        s->OnReadyToSend = nullptr;
        s->OnAcceptReady = nullptr;
        s->Disconnect();
    }
}
