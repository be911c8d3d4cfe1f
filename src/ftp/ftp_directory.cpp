// Directory commands (CWD, CDUP, MKD, RMD, DELE), SITE CHMOD, and navigation by ftp:// address.
#include "ftp.h"

#include <QFile>

namespace {
const QString kAccessDenied = QStringLiteral("Access denied or file not found");
}

// startOperation can refuse, and then nothing is sent. Otherwise CWD goes out with cwdReply as its
// handler, and the operation ends through finish in cwdReply or pwdAfterCwdReply.
void TMFtp::ChangeDirectory(const QString &dir)
{
    if (!startOperation(opChangeDir))
        return;
    sendCommand(QStringLiteral("CWD ") + dir, &TMFtp::cwdReply);
    waitWhileBusy();
}

void TMFtp::ChangeToParentDirectory()
{
    if (!startOperation(opParentDir))
        return;
    sendCommand(QStringLiteral("CDUP"), &TMFtp::cwdReply);
    waitWhileBusy();
}

// Only a reply whose first digit is 2 counts as success. A success line holding a double quote
// carries the new path, as in 257 "/pub" is current. One without a quote, as in 250 CWD command
// successful, leads to a PWD so the path can still be learned. urlCwdReply also passes its success
// lines here.
void TMFtp::cwdReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        // A refused CWD leaves m_currentDirectory empty, so GetLocation and the cache file names
        // built from it afterwards use an empty folder.
        m_currentDirectory.clear();
        error(ftpPermissionDenied, kAccessDenied);
        finish();
        return;
    }
    if (line.contains(QLatin1Char('"'))) {
        m_currentDirectory = ftptext::quotedPath(line, ServerType);
        finish();
        return;
    }
    // The operation stays open: pwdAfterCwdReply calls finish.
    sendCommand(QStringLiteral("PWD"), &TMFtp::pwdAfterCwdReply);
}

void TMFtp::pwdAfterCwdReply(const QString &line)
{
    // A refused PWD reports a protocol error and leaves m_currentDirectory unchanged; finish runs
    // either way.
    if (line.startsWith(QLatin1Char('2')))
        m_currentDirectory = ftptext::quotedPath(line, ServerType);
    else
        error(ftpProtocolError);
    finish();
}

void TMFtp::CreateDirectory(const QString &name)
{
    if (!startOperation(opMakeDir))
        return;
    sendCommand(QStringLiteral("MKD ") + name, &TMFtp::simpleReply);
    waitWhileBusy();
}

void TMFtp::DeleteFile(const QString &name)
{
    // An empty name returns before startOperation, so no operation begins and no error is
    // reported.
    if (name.isEmpty() || !startOperation(opDelete))
        return;
    sendCommand(QStringLiteral("DELE ") + name, &TMFtp::simpleReply);
    waitWhileBusy();
}

// MKD and DELE share this handler: e.g. 250 or 257 succeed, while 550 reports ftpPermissionDenied.
void TMFtp::simpleReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2')))
        error(ftpPermissionDenied, kAccessDenied);
    finish();
}

void TMFtp::Rename(const QString &from, const QString &to)
{
    if (!startOperation(opRename))
        return;
    // This check comes after startOperation, unlike in DeleteFile, so the operation already exists
    // and must be ended with finish before returning.
    if (from.isEmpty() || to.isEmpty()) {
        error(ftpFileNotFound, QStringLiteral("Nothing to rename"));
        finish();
        waitWhileBusy();
        return;
    }
    // Kept because RNTO is sent later, from rnfrReply.
    m_renameTo = to;
    sendCommand(QStringLiteral("RNFR ") + from, &TMFtp::rnfrReply);
    waitWhileBusy();
}

void TMFtp::rnfrReply(const QString &line)
{
    // RNFR's positive answer is an intermediate 3xx, such as 350, which invites RNTO. Any other
    // reply, 2xx included, fails with the server's line in the message.
    if (line.startsWith(QLatin1Char('3'))) {
        sendCommand(QStringLiteral("RNTO ") + m_renameTo, &TMFtp::rntoReply);
        return;
    }
    error(ftpPermissionDenied, QStringLiteral("Cannot rename: ") + line);
    finish();
}

void TMFtp::rntoReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2')))
        error(ftpPermissionDenied, QStringLiteral("Cannot rename to %1: %2").arg(m_renameTo, line));
    finish();
}

void TMFtp::RemoveDirectory(const QString &name)
{
    if (name.isEmpty() || !startOperation(opRemoveDir))
        return;
    // Only the trimmed copy is used to build the cache path; RMD itself sends the name as given.
    m_rmdName = name.trimmed();
    sendCommand(QStringLiteral("RMD ") + name, &TMFtp::rmdReply);
    waitWhileBusy();
}

void TMFtp::rmdReply(const QString &line)
{
    // The removed folder's path: with current directory /pub and name old, or /pub/ and old, it is
    // /pub/old; a name starting with / such as /tmp/x is used as is.
    if (line.startsWith(QLatin1Char('2'))) {
        QString path;
        if (m_rmdName.startsWith(QLatin1Char('/')))
            path = m_rmdName;
        else if (m_currentDirectory.endsWith(QLatin1Char('/')))
            path = m_currentDirectory + m_rmdName;
        else
            path = m_currentDirectory + QLatin1Char('/') + m_rmdName;
        // Its listing must not show again from the cache.
        QFile::remove(cacheFile(path, true));
        QFile::remove(cacheFile(path, false));
    } else {
        error(ftpPermissionDenied, kAccessDenied);
    }
    finish();
}

void TMFtp::ChangeMode(const QString &name, bool ownerRead, bool ownerWrite, bool ownerExec, bool groupRead,
                       bool groupWrite, bool groupExec, bool otherRead, bool otherWrite, bool otherExec)
{
    const QString mode = ftptext::chmodMode(ownerRead, ownerWrite, ownerExec, groupRead, groupWrite, groupExec,
                                            otherRead, otherWrite, otherExec);
    // No startOperation or waitWhileBusy here; the nine flags become the mode text through
    // chmodMode.
    sendCommand(QStringLiteral("SITE CHMOD ") + mode + QLatin1Char(' ') + name, &TMFtp::chmodReply);
}

void TMFtp::chmodReply(const QString &line)
{
    // Only a 5xx reply reports access denied and calls finish; any other first digit just clears
    // m_handler.
    if (line.startsWith(QLatin1Char('5'))) {
        error(ftpAccessDenied);
        finish();
        return;
    }
    m_handler = nullptr;
}

QString TMFtp::GetLocation() const { return ftptext::locationText(Server(), Port(), m_currentDirectory); }

void TMFtp::OpenUrl(const QString &text)
{
    // A second address while one is being followed is refused with an info message.
    if (m_busy) {
        info(ftpAlreadyBusy);
        return;
    }
    const ftptext::FtpUrlResult parsed = ftptext::parseFtpUrl(text, Port());
    if (!parsed.url) {
        if (parsed.error == QLatin1String("Invalid sytax"))
            m_busy = false;
        error(ftpBadURL, parsed.error);
        return;
    }
    // A copy, because the user and password fields are filled in below.
    ftptext::FtpUrl url = *parsed.url;
    // With no user part in the address, empty Username and Password get anonymous defaults. These
    // stay in the properties for later logins.
    if (!url.hasUserPart) {
        if (Username.isEmpty())
            Username = QStringLiteral("anonymous");
        if (Password.isEmpty())
            Password = QStringLiteral("sarvento@example.com");
        url.user = Username;
        url.password = Password;
    }
    // Kept for urlStep and urlCwdReply, which run after later replies.
    m_urlPath = url.path;
    m_busy = true;
    notify(ntFtpBusy);
    // Same user, password, host and port on a logged-in session: the existing connection is
    // reused, and navigation starts at once.
    if (url.user == Username && url.password == Password && url.host == Server() && url.port == Port()
        && m_loggedIn) {
        urlStep();
        return;
    }
    Username = url.user;
    Password = url.password;
    SetServer(url.host);
    SetPortProperty(url.port);
    // The new settings are stored first. A connected client sends QUIT (m_urlMode 1); an
    // unconnected one logs in (m_urlMode 2).
    if (m_connected) {
        m_urlMode = 1;
        sendCommand(QStringLiteral("QUIT"), &TMFtp::quitForUrlReply);
    } else {
        m_urlMode = 2;
        Login();
    }
}

void TMFtp::quitForUrlReply(const QString &line)
{
    // The session counts as logged out whatever the QUIT reply says; only a non-2xx reply is
    // fatal.
    m_loggedIn = false;
    if (!line.startsWith(QLatin1Char('2')))
        fatalError(ftpNone);
}

void TMFtp::urlStep()
{
    m_urlMode = 0;
    // An empty path sends PWD, so the reply still names the folder the login landed in.
    sendCommand(m_urlPath.isEmpty() ? QStringLiteral("PWD") : QStringLiteral("CWD ") + m_urlPath,
                &TMFtp::urlCwdReply);
}

void TMFtp::markLoggedInByUrl()
{
    // The guard makes this take effect once per login; later calls report nothing.
    if (m_loggedIn)
        return;
    m_loggedIn = true;
    m_sessionClosed = true;
    m_loginPending = false;
    info(ftpLoggedIn);
}

void TMFtp::urlCwdReply(const QString &line)
{
    // The path is a folder: the operation becomes a directory change, and cwdReply finishes it or
    // asks PWD for the path.
    if (line.startsWith(QLatin1Char('2'))) {
        m_op = opChangeDir;
        m_currentDirectory = ftptext::quotedPath(line, ServerType);
        markLoggedInByUrl();
        cwdReply(line);
        return;
    }
    // A path ending in / can only be a folder, so its refusal ends the navigation.
    if (m_urlPath.endsWith(QLatin1Char('/'))) {
        m_op = opChangeDir;
        error(ftpPermissionDenied, kAccessDenied);
        finish();
        return;
    }
    // Otherwise the path is taken as a file. /pub/a.txt gives cut 5, m_urlFile a.txt and CWD
    // /pub/. A path without / gives cut 0, the whole path as the file name and an empty CWD
    // argument.
    const qsizetype cut = m_urlPath.lastIndexOf(QLatin1Char('/')) + 1;
    m_urlFile = m_urlPath.mid(cut);
    sendCommand(QStringLiteral("CWD ") + m_urlPath.left(cut), &TMFtp::urlFileDirReply);
}

void TMFtp::urlFileDirReply(const QString &line)
{
    // The folder part was refused too, which ends the session with a fatal file-not-found.
    if (!line.startsWith(QLatin1Char('2'))) {
        fatalError(ftpFileNotFound);
        return;
    }
    markLoggedInByUrl();
    // The local name is offered prefilled with the remote name. A non-empty answer downloads the
    // file; m_busy is cleared first, as GetFile begins its own operation. An empty answer or no
    // handler disconnects.
    QString answer = m_urlFile;
    if (OnFtpNeedInfo) {
        OnFtpNeedInfo(this, niLocalFile, answer);
        if (!answer.isEmpty()) {
            m_busy = false;
            GetFile(m_urlFile, answer);
            return;
        }
    }
    TMSocket::Disconnect();
}
