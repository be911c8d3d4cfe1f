// Connecting and the session's life: attempts and retries, the session's end, Abort. What is
// said on the control connection during the login is the login operation's (ops/ftp_login_op).
#include "ftp.h"

#include "ops/ftp_login_op.h"

#include <QTimer>

void TMFtp::Login()
{
    // A new login replaces any wait for a retry: the old timer must not end the new session.
    m_retryTimer->stop();
    m_retrying = false;
    m_attemptsLeft = Retries;
    m_loginRefused = false;
    m_sessionClosed = false;
    m_busy = false;
    m_loggedIn = false;
    m_loginPending = true;
    connectAttempt(false);
    if (!m_asynchronous)
        while (m_loginPending)
            waitStep();
}

void TMFtp::askIfEmpty(TMFtpInfoNeeded need, QString &value)
{
    if (value.isEmpty() && OnFtpNeedInfo)
        OnFtpNeedInfo(this, need, value);
}

void TMFtp::connectAttempt(bool retry)
{
    Q_UNUSED(retry);
    m_retrying = false;
    if (m_busy) {
        info(ftpAlreadyBusy);
        return;
    }
    LastError = 0;
    m_currentDirectory.clear();
    m_assembler.clear();
    m_errorCode = ftpNone;
    m_sizeSupported = true;
    m_noopSupported = true;
    --m_attemptsLeft;
    RecreateSocket();
    // Whatever ran on the old connection is over; this attempt's login takes the replies.
    m_connected = false;
    retireAll();
    startOp(std::make_unique<FtpLoginOp>(*this));
    FtpOperation *const attempt = currentOp();

    if (ProxyServer.trimmed().isEmpty()) {
        ProxyType = proxyNone;
    } else if (ProxyType != proxyNone) {
        m_savedServer = Server();
        m_savedPort = Port();
        SetServer(ProxyServer);
        SetPortProperty(quint16(ProxyPort));
    }
    if (Server().isEmpty()) {
        QString answer;
        if (OnFtpNeedInfo)
            OnFtpNeedInfo(this, niHost, answer);
        answer = answer.trimmed();
        if (answer.isEmpty()) {
            error(ftpNoServer);
            m_loginPending = false;
            if (FtpOperation *op = currentOp())
                op->cutShort();
            return;
        }
        SetServer(answer);
    }
    if (Port() == 0)
        SetPortProperty(21);
    if (!AddressText.isEmpty()) {
        SetAddress(AddressText);
        SetPort(Port());
        Connect();
    } else {
        info(ftpResolvingAddress, HostName);
        ResolveHost(HostName);
    }
    if (socketCheck())
        abandonAttempt(attempt);
}

void TMFtp::AddressResolved()
{
    FtpOperation *const attempt = currentOp();
    if (socketCheck()) {
        abandonAttempt(attempt);
        return;
    }
    UseResolvedAddress();
    SetPort(Port());
    AddressText = GetAddressText();
    info(ftpAddressResolved, AddressText);
    Connect();
    if (socketCheck())
        abandonAttempt(attempt);
}

void TMFtp::abandonAttempt(const FtpOperation *attempt)
{
    // A look-up or connect that failed has said so; nothing else follows (no retry, no session
    // end), and nothing of the attempt stays: the client is free, and a socket left half open
    // cannot start a retry when it is closed later. Unless the error's handler logged in anew.
    if (currentOp() != attempt)
        return;
    CloseSilently();
    m_replyTimer->stop();
    m_loginPending = false;
    retireAll();
}

void TMFtp::onControlConnected()
{
    FtpOperation *const attempt = currentOp();
    if (socketCheck()) {
        abandonAttempt(attempt);
        return;
    }
    info(ftpServerConnected, AddressText);
    m_connected = true;
    m_inLine = false;
    m_splitter.clear();
    // The greeting is the first reply owed, with the same limit as any other.
    if (FtpOperation *op = currentOp())
        op->expectGreeting();
    m_linesRead = 0;
    m_linesAtLastCommand = 0;
    m_lastCommand.clear();
    restartReplyLimit();
}

void TMFtp::onControlTimeOut()
{
    // The attempt is given up: a connection arriving after the error was told would log in behind
    // the owner's back.
    FtpOperation *const attempt = currentOp();
    fatalError(ftpConnectTimeOut, QStringLiteral("Connection timed out"));
    abandonAttempt(attempt);
}

void TMFtp::onControlDisconnected()
{
    m_replyTimer->stop();
    if (m_retrying)
        return;
    const FtpOperation *login = m_ops.empty() ? nullptr : dynamic_cast<const FtpLoginOp *>(m_ops.front().get());
    if (login && !login->ended() && !m_loggedIn && !m_sessionClosed && m_errorCode == ftpNone) {
        // The server hung up on the login without a reply saying why: a failure like any other
        // of the login, retried while attempts are left.
        error(ftpPrematureDisconnect,
              QStringLiteral("The connection to %1 ended before the login was complete").arg(Server()));
    }
    if (m_loginRefused) {
        m_loginRefused = false;
        m_sessionClosed = true;
    } else if (m_attemptsLeft < 0) {
        info(ftpRetryFinished);
        m_sessionClosed = true;
    } else if (!m_loggedIn && m_errorCode != ftpNone) {
        info(ftpRetrying);
        m_retrying = true;
        m_sessionClosed = false;
        m_loginPending = true; // the Login call goes on with the next attempt
        // The wait runs on a timer rather than in a nested loop; Abort cuts it short.
        m_retryTimer->start(RetryIntervalMs > 0 ? RetryIntervalMs : int(RetryInterval) * 1000);
        return;
    }
    if (m_sessionClosed)
        endSession();
}

void TMFtp::endSession()
{
    // Whatever was running ends with the session: a transfer that lacks its data or its final
    // reply fails and says so; one that had both (its end already on its way) stands.
    const std::vector<FtpOperation *> running = [this] {
        std::vector<FtpOperation *> ops;
        for (const auto &op : m_ops)
            ops.push_back(op.get());
        return ops;
    }();
    for (FtpOperation *op : running)
        op->sessionEnding();
    closeDataQuietly();
    m_connected = false;
    info(ftpServerDisconnected, QStringLiteral("Disconnected"));
    QMetaObject::invokeMethod(this, [this] { onQuitMessage(); }, Qt::QueuedConnection);
    for (FtpOperation *op : running)
        op->cutShort();
    finish();
}

void TMFtp::Abort()
{
    // The operation the caller started decides (a batch, not the file it is sending).
    if (!m_ops.empty() && !dynamic_cast<FtpLoginOp *>(m_ops.front().get())) {
        m_ops.front()->abort();
        return;
    }
    abortLogin();
}

void TMFtp::abortLogin()
{
    if (m_loggedIn)
        return;
    m_attemptsLeft = -1;
    m_sessionClosed = true;
    TMSocket::Disconnect();
    notify(ntAborted);
    if (m_retryTimer->isActive()) {
        // Waiting for the next attempt: none follows, and the session ends after this call.
        m_retryTimer->stop();
        m_retrying = false;
        QMetaObject::invokeMethod(this, [this] { endSession(); }, Qt::QueuedConnection);
    }
}

void TMFtp::markLoggedInByUrl()
{
    if (m_loggedIn)
        return;
    m_loggedIn = true;
    m_sessionClosed = true;
    m_loginPending = false;
    info(ftpLoggedIn);
}
