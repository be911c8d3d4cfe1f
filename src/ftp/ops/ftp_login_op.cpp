/*
 * Logs in. It waits for the greeting, sends the user name in the form the proxy type needs, and
 * answers 3xx replies with PASS and then ACCT. It then detects the server type with SYST when
 * asked, tests REST, and finds the starting folder. Each reply handler sends the next command, and
 * most refusals end the session through fatalError. For a session opened from an address, the
 * login starts an FtpUrlOp and reports that operation's completion as its own.
 */
#include "ftp_login_op.h"

#include "ftp.h"
#include "ftp_url_op.h"

void FtpLoginOp::start()
{
    // The greeting is owed once the connection is up (the session counts it then).
    setNext([this](const QString &l) { welcomeReply(l); });
}

// Aborting is left to the session's abortLogin.
void FtpLoginOp::abort() { m_ftp.abortLogin(); }

void FtpLoginOp::welcomeReply(const QString &line)
{
    TMFtp &f = m_ftp;
    // A nonzero urlMode becomes 2 once the greeting arrives; continueAfterLogin treats 1 and 2
    // alike.
    if (f.m_urlMode != 0)
        f.m_urlMode = 2;
    if (!line.startsWith(QLatin1Char('2'))) {
        f.fatalError(ftpServerDown);
        return;
    }
    // An empty user name is asked for before any form of it is sent.
    f.askIfEmpty(niUser, f.Username);
    if (f.ProxyType != proxyNone) {
        // With a proxy, the saved server and port are put back, so Server() and Port() below give
        // the target the proxy commands name.
        f.SetServer(f.m_savedServer);
        f.SetPortProperty(f.m_savedPort);
    } else if (f.ServerType == ftpstAutoDetect && line.contains(QLatin1String("NetTerm FTP server"))) {
        f.ServerType = ftpstNetTerm;
    }
    const QString server = f.Server();
    // Port 21 is left out. Port 2121 gives, for example, "USER host:2121!name" with proxyHostUser.
    const QString portPart = f.Port() == 21 ? QString() : QStringLiteral(":%1").arg(f.Port());
    const auto user = [this](const QString &l) { userReply(l); };
    // A proxy's own step must answer 3xx (HOST) or 2xx (OPEN) before the user name goes.
    const auto proxyStep = [this](QChar wanted) {
        return [this, wanted](const QString &l) {
            if (l.startsWith(wanted))
                sendUser();
            else
                m_ftp.fatalError(ftpServerDown);
        };
    };
    switch (f.ProxyType) {
    case proxyNone: send(QStringLiteral("USER ") + f.Username, user); break;
    case proxyHost: send(QStringLiteral("HOST ") + server, proxyStep(QLatin1Char('3'))); break;
    case proxyHostUser: send(QStringLiteral("USER ") + server + portPart + QLatin1Char('!') + f.Username, user); break;
    case proxyOpen: send(QStringLiteral("OPEN ") + server, proxyStep(QLatin1Char('2'))); break;
    // proxySite logs in to the proxy with its own user first; SITE then names the server.
    case proxySite: send(QStringLiteral("USER ") + f.ProxyUsername, [this](const QString &l) { proxyUserReply(l); }); break;
    case proxyUserSite: send(QStringLiteral("USER ") + f.Username + QLatin1Char('@') + server + portPart, user); break;
    }
}

void FtpLoginOp::sendUser()
{
    send(QStringLiteral("USER ") + m_ftp.Username, [this](const QString &l) { userReply(l); });
}

void FtpLoginOp::proxyUserReply(const QString &line)
{
    TMFtp &f = m_ftp;
    const auto site = [this] {
        send(QStringLiteral("SITE ") + m_ftp.Server(), [this](const QString &l) {
            if (l.startsWith(QLatin1Char('2')))
                sendUser();
            else
                m_ftp.fatalError(ftpProtocolError);
        });
    };
    f.askIfEmpty(niUser, f.ProxyUsername);
    if (line.startsWith(QLatin1Char('2'))) {
        site();
    } else if (line.startsWith(QLatin1Char('3'))) {
        f.askIfEmpty(niPassword, f.ProxyPassword);
        // The proxy password answers a 3xx. A 2xx reply to it leads to SITE; anything else is
        // access denied.
        send(QStringLiteral("PASS ") + f.ProxyPassword, [this, site](const QString &l) {
            if (l.startsWith(QLatin1Char('2')))
                site();
            else
                m_ftp.fatalError(ftpAccessDenied);
        });
    } else {
        f.fatalError(ftpAccessDenied);
    }
}

void FtpLoginOp::refused(const QString &reply)
{
    // Another attempt would only send the same refused name or password again.
    m_ftp.m_loginRefused = true;
    m_ftp.m_attemptsLeft = -1;
    // The server's reply is cut to 200 characters in the message.
    m_ftp.fatalError(ftpLoginRefused, QStringLiteral("Login refused by %1: wrong user name or password (%2)")
                                          .arg(m_ftp.Server(), reply.left(200)));
}

void FtpLoginOp::userReply(const QString &line)
{
    // 530 is checked before the reply classes. 2xx means no password is needed, and 3xx asks for
    // one.
    if (line.startsWith(QLatin1String("530"))) {
        refused(line);
    } else if (line.startsWith(QLatin1Char('2'))) {
        systemStep();
    } else if (line.startsWith(QLatin1Char('3'))) {
        m_ftp.askIfEmpty(niPassword, m_ftp.Password);
        send(QStringLiteral("PASS ") + m_ftp.Password, [this](const QString &l) { passReply(l); });
    } else {
        m_ftp.fatalError(ftpAccessDenied);
    }
}

void FtpLoginOp::passReply(const QString &line)
{
    if (line.startsWith(QLatin1String("530"))) {
        refused(line);
    } else if (line.startsWith(QLatin1Char('2'))) {
        systemStep();
    } else if (line.startsWith(QLatin1Char('3'))) {
        // A 3xx reply to PASS asks for an account, which ACCT sends.
        m_ftp.askIfEmpty(niAccount, m_ftp.Account);
        send(QStringLiteral("ACCT ") + m_ftp.Account, [this](const QString &l) { acctReply(l); });
    } else {
        m_ftp.fatalError(ftpAccessDenied);
    }
}

void FtpLoginOp::acctReply(const QString &line)
{
    if (line.startsWith(QLatin1String("530")))
        refused(line);
    else if (line.startsWith(QLatin1Char('2')))
        systemStep();
    else
        m_ftp.fatalError(ftpAccessDenied);
}

void FtpLoginOp::systemStep()
{
    // REST 100 tests for resume support; its reply decides m_resumeSupported in restReply.
    const auto rest = [this] { send(QStringLiteral("REST 100"), [this](const QString &l) { restReply(l); }); };
    // A fixed server type skips SYST.
    if (m_ftp.ServerType != ftpstAutoDetect) {
        rest();
        return;
    }
    send(QStringLiteral("SYST"), [this, rest](const QString &l) {
        // While the type is still auto-detect, any reply, including a 5xx one, is read for the
        // server type; REST follows either way.
        if (l.startsWith(QLatin1Char('5')) || m_ftp.ServerType == ftpstAutoDetect)
            m_ftp.ServerType = ftptext::serverTypeFromSyst(l);
        rest();
    });
}

void FtpLoginOp::restReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('3'))) {
        m_ftp.m_resumeSupported = true;
        m_ftp.info(ftpSupportResume);
        // REST 0 puts the offset back to zero before any transfer; its reply is not checked.
        send(QStringLiteral("REST 0"), [this](const QString &) { continueAfterLogin(); });
        return;
    }
    m_ftp.m_resumeSupported = false;
    m_ftp.info(ftpNotSupportResume);
    continueAfterLogin();
}

void FtpLoginOp::continueAfterLogin()
{
    TMFtp &f = m_ftp;
    // An address login hands over to FtpUrlOp, and this login ends in subEnded when that operation
    // ends.
    if (f.m_urlMode == 1 || f.m_urlMode == 2) {
        m_forAddress = true;
        f.startOp(std::make_unique<FtpUrlOp>(f, FtpUrlOp::Navigate));
        return;
    }
    if (!f.InitialDirectory.isEmpty()) {
        // An initial folder is tried first. PWD follows only when no current folder is known after
        // it.
        send(QStringLiteral("CWD ") + f.InitialDirectory, [this](const QString &l) { initialCwdReply(l); });
        return;
    }
    send(QStringLiteral("PWD"), [this](const QString &l) { pwdReply(l); });
}

void FtpLoginOp::initialCwdReply(const QString &line)
{
    // A refused CWD keeps whatever folder is already known.
    if (line.startsWith(QLatin1Char('2')))
        m_ftp.m_currentDirectory = ftptext::quotedPath(line, m_ftp.ServerType);
    if (!m_ftp.m_currentDirectory.isEmpty()) {
        loggedIn();
        return;
    }
    send(QStringLiteral("PWD"), [this](const QString &l) { pwdReply(l); });
}

void FtpLoginOp::pwdReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        m_ftp.fatalError(ftpProtocolError);
        return;
    }
    // quotedPath reads the folder from the reply text according to the server type.
    m_ftp.m_currentDirectory = ftptext::quotedPath(line, m_ftp.ServerType);
    loggedIn();
}

void FtpLoginOp::loggedIn()
{
    m_loggedIn = true;
    m_ftp.info(ftpLoggedIn);
    end();
}

void FtpLoginOp::subEnded(FtpOperation &sub)
{
    // Logged in for an address: what the address asked for is this login's completion.
    m_addressCompletion = sub.conclude();
    end();
}

int FtpLoginOp::conclude()
{
    // An address login reports what the address operation concluded, even when cut.
    if (m_forAddress)
        return m_addressCompletion;
    // Only a finished login sets the session's login flags; a cut or unfinished login gives no
    // completion.
    if (cut() || !m_loggedIn)
        return 0;
    m_ftp.m_loggedIn = true;
    m_ftp.m_sessionClosed = true;
    m_ftp.m_loginPending = false;
    return ntLoggedIn;
}
