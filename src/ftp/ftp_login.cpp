// Connect and login: proxies, retries, SYST detection, the REST probe, the first directory, the
// session end and Abort.
#include "ftp.h"

#include <QTimer>

void TMFtp::Login()
{
    // A new login replaces any wait for a retry: the old timer must not end the new session.
    m_retryTimer->stop();
    m_retrying = false;
    m_attemptsLeft = Retries;
    m_loginRefused = false;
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
    m_operationOk = true;
    m_sizeSupported = true;
    m_noopSupported = true;
    --m_attemptsLeft;
    RecreateSocket();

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
            finish();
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
    socketCheck();
}

void TMFtp::AddressResolved()
{
    if (socketCheck())
        return;
    UseResolvedAddress();
    SetPort(Port());
    AddressText = GetAddressText();
    info(ftpAddressResolved, AddressText);
    Connect();
    socketCheck();
}

void TMFtp::onControlConnected()
{
    if (socketCheck())
        return;
    info(ftpServerConnected, AddressText);
    m_connected = true;
    m_inLine = false;
    m_splitter.clear();
    m_handler = &TMFtp::welcomeReply;
    // The greeting is the first reply owed, with the same limit as any other.
    m_repliesOwed = 1;
    m_linesRead = 0;
    m_linesAtLastCommand = 0;
    m_lastCommand.clear();
    restartReplyLimit();
}

void TMFtp::onControlTimeOut()
{
    // The attempt itself goes on; only the error is told.
    fatalError(ftpConnectTimeOut, QStringLiteral("Connection timed out"));
}

void TMFtp::welcomeReply(const QString &line)
{
    if (m_urlMode != 0)
        m_urlMode = 2;
    else
        m_op = opLogin;
    if (!line.startsWith(QLatin1Char('2'))) {
        fatalError(ftpServerDown);
        return;
    }
    askIfEmpty(niUser, Username);
    if (ProxyType != proxyNone) {
        SetServer(m_savedServer);
        SetPortProperty(m_savedPort);
    } else if (ServerType == ftpstAutoDetect && line.contains(QLatin1String("NetTerm FTP server"))) {
        ServerType = ftpstNetTerm;
    }
    const QString server = Server();
    const QString portPart = Port() == 21 ? QString() : QStringLiteral(":%1").arg(Port());
    switch (ProxyType) {
    case proxyNone: sendCommand(QStringLiteral("USER ") + Username, &TMFtp::userReply); break;
    case proxyHost: sendCommand(QStringLiteral("HOST ") + server, &TMFtp::hostReply); break;
    case proxyHostUser:
        sendCommand(QStringLiteral("USER ") + server + portPart + QLatin1Char('!') + Username, &TMFtp::userReply);
        break;
    case proxyOpen: sendCommand(QStringLiteral("OPEN ") + server, &TMFtp::openReply); break;
    case proxySite: sendCommand(QStringLiteral("USER ") + ProxyUsername, &TMFtp::proxyUserReply); break;
    case proxyUserSite:
        sendCommand(QStringLiteral("USER ") + Username + QLatin1Char('@') + server + portPart, &TMFtp::userReply);
        break;
    }
}

void TMFtp::sendUser() { sendCommand(QStringLiteral("USER ") + Username, &TMFtp::userReply); }

void TMFtp::hostReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('3')))
        sendUser();
    else
        fatalError(ftpServerDown);
}

void TMFtp::openReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('2')))
        sendUser();
    else
        fatalError(ftpServerDown);
}

void TMFtp::proxyUserReply(const QString &line)
{
    askIfEmpty(niUser, ProxyUsername);
    if (line.startsWith(QLatin1Char('2'))) {
        sendCommand(QStringLiteral("SITE ") + Server(), &TMFtp::siteReply);
    } else if (line.startsWith(QLatin1Char('3'))) {
        askIfEmpty(niPassword, ProxyPassword);
        sendCommand(QStringLiteral("PASS ") + ProxyPassword, &TMFtp::proxyPassReply);
    } else {
        fatalError(ftpAccessDenied);
    }
}

void TMFtp::proxyPassReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('2')))
        sendCommand(QStringLiteral("SITE ") + Server(), &TMFtp::siteReply);
    else
        fatalError(ftpAccessDenied);
}

void TMFtp::siteReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('2')))
        sendUser();
    else
        fatalError(ftpProtocolError);
}

void TMFtp::loginRefused(const QString &reply)
{
    // Another attempt would only send the same refused name or password again.
    m_loginRefused = true;
    m_attemptsLeft = -1;
    fatalError(ftpLoginRefused, QStringLiteral("Login refused by %1: wrong user name or password (%2)")
                                    .arg(Server(), reply.left(200)));
}

void TMFtp::userReply(const QString &line)
{
    if (line.startsWith(QLatin1String("530"))) {
        loginRefused(line);
        return;
    }
    if (line.startsWith(QLatin1Char('2'))) {
        systemStep();
    } else if (line.startsWith(QLatin1Char('3'))) {
        askIfEmpty(niPassword, Password);
        sendCommand(QStringLiteral("PASS ") + Password, &TMFtp::passReply);
    } else {
        fatalError(ftpAccessDenied);
    }
}

void TMFtp::passReply(const QString &line)
{
    if (line.startsWith(QLatin1String("530"))) {
        loginRefused(line);
        return;
    }
    if (line.startsWith(QLatin1Char('2'))) {
        systemStep();
    } else if (line.startsWith(QLatin1Char('3'))) {
        askIfEmpty(niAccount, Account);
        sendCommand(QStringLiteral("ACCT ") + Account, &TMFtp::acctReply);
    } else {
        fatalError(ftpAccessDenied);
    }
}

void TMFtp::acctReply(const QString &line)
{
    if (line.startsWith(QLatin1String("530"))) {
        loginRefused(line);
        return;
    }
    if (line.startsWith(QLatin1Char('2')))
        systemStep();
    else
        fatalError(ftpAccessDenied);
}

void TMFtp::systemStep()
{
    if (ServerType == ftpstAutoDetect) {
        sendCommand(QStringLiteral("SYST"), &TMFtp::systReply);
        return;
    }
    sendCommand(QStringLiteral("REST 100"), &TMFtp::restReply);
}

void TMFtp::systReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('5')) || ServerType == ftpstAutoDetect)
        ServerType = ftptext::serverTypeFromSyst(line);
    sendCommand(QStringLiteral("REST 100"), &TMFtp::restReply);
}

void TMFtp::restReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('3'))) {
        m_resumeSupported = true;
        info(ftpSupportResume);
        sendCommand(QStringLiteral("REST 0"), &TMFtp::restZeroReply);
        return;
    }
    m_resumeSupported = false;
    info(ftpNotSupportResume);
    continueAfterLogin();
}

void TMFtp::restZeroReply(const QString &) { continueAfterLogin(); }

void TMFtp::continueAfterLogin()
{
    if (m_urlMode == 1 || m_urlMode == 2) {
        urlStep();
        return;
    }
    if (!InitialDirectory.isEmpty()) {
        sendCommand(QStringLiteral("CWD ") + InitialDirectory, &TMFtp::initialCwdReply);
        return;
    }
    sendCommand(QStringLiteral("PWD"), &TMFtp::loginPwdReply);
}

void TMFtp::initialCwdReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('2')))
        m_currentDirectory = ftptext::quotedPath(line, ServerType);
    if (!m_currentDirectory.isEmpty()) {
        info(ftpLoggedIn);
        finish();
        return;
    }
    sendCommand(QStringLiteral("PWD"), &TMFtp::loginPwdReply);
}

void TMFtp::loginPwdReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        fatalError(ftpProtocolError);
        return;
    }
    m_currentDirectory = ftptext::quotedPath(line, ServerType);
    info(ftpLoggedIn);
    finish();
}

void TMFtp::onControlDisconnected()
{
    m_replyTimer->stop();
    m_repliesOwed = 0;
    if (m_retrying)
        return;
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
        // The wait runs on a timer rather than in a nested loop; Abort cuts it short.
        m_retryTimer->start(RetryIntervalMs > 0 ? RetryIntervalMs : int(RetryInterval) * 1000);
        return;
    }
    if (m_sessionClosed)
        endSession();
}

void TMFtp::endSession()
{
    // The transfer's local file is settled now: a transfer cut by the session's end lacks its data
    // or its final reply and fails; one that had both (its completion already posted) stands.
    m_batchMode = false;
    if (m_op == opDownload || m_op == opUpload || m_op == opBatchUpload)
        finalizeTransfer();
    closeDataQuietly();
    m_connected = false;
    info(ftpServerDisconnected, QStringLiteral("Disconnected"));
    QMetaObject::invokeMethod(this, [this] { onQuitMessage(); }, Qt::QueuedConnection);
    m_op = opNone;
    finish();
}

void TMFtp::Abort()
{
    switch (m_op) {
    case opNone:
    case opLogin:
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
        return;
    case opBatchUpload:
        if (m_finishPosted && !m_batchMode)
            return;
        if (m_batchMode && m_batchIndex < m_batchLocal.size())
            info(ftpDebug, QStringLiteral("Batch upload aborted: %1 file(s) not sent").arg(m_batchLocal.size() - m_batchIndex));
        m_batchMode = false;
        m_batchAllOk = false;
        abortTransfer();
        return;
    case opDownload:
    case opUpload:
    case opListing:
        if (m_finishPosted)
            return; // it has ended; its completion is on its way
        abortTransfer();
        return;
    default:
        return;
    }
}

void TMFtp::abortTransfer()
{
    if (m_aborting)
        return;
    m_aborting = true;
    m_operationOk = false;
    // Many servers (vsftpd by default) read no command while a transfer runs: closing the data
    // connection first is what stops them. Then Telnet IP, DM as urgent data, and ABOR; the replies
    // still owed (the transfer's and the ABOR's) are taken before the operation ends.
    closeDataQuietly();
    sendRaw(QByteArray("\xFF\xF4", 2), false);
    sendRaw(QByteArray("\xFF\xF2", 2), true);
    sendCommand(QStringLiteral("ABOR"), &TMFtp::abortReply);
}

void TMFtp::abortReply(const QString &)
{
    if (m_repliesOwed > 0)
        return;
    m_handler = nullptr;
    finish();
}
