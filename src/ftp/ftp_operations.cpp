// The public operations: each checks that the session is free, starts its state object (ops/),
// and in synchronous mode waits for its end.
#include "ftp.h"

#include "ops/ftp_batch_upload_op.h"
#include "ops/ftp_change_dir_op.h"
#include "ops/ftp_change_mode_op.h"
#include "ops/ftp_command_op.h"
#include "ops/ftp_download_op.h"
#include "ops/ftp_rename_op.h"
#include "ops/ftp_upload_op.h"
#include "ops/ftp_url_op.h"

#include <QFile>
#include <QTimer>

// --- folders and names ---

void TMFtp::ChangeDirectory(const QString &dir)
{
    // When startOperation refuses, the call returns before any state object exists; each operation
    // below is built only after the session has been claimed.
    if (!startOperation())
        return;
    startOp(std::make_unique<FtpChangeDirOp>(*this, dir, false));
    waitWhileBusy();
}

void TMFtp::ChangeToParentDirectory()
{
    if (!startOperation())
        return;
    // An empty directory together with true selects the parent-directory form of the same
    // change-directory state object.
    startOp(std::make_unique<FtpChangeDirOp>(*this, QString(), true));
    waitWhileBusy();
}

void TMFtp::CreateDirectory(const QString &name)
{
    if (!startOperation())
        return;
    startOp(std::make_unique<FtpCommandOp>(*this, QStringLiteral("MKD ") + name, ntDirectoryCreated));
    waitWhileBusy();
}

void TMFtp::DeleteFile(const QString &name)
{
    // An empty name returns before startOperation, so nothing is claimed and nothing is reported;
    // CreateDirectory has no such check.
    if (name.isEmpty() || !startOperation())
        return;
    startOp(std::make_unique<FtpCommandOp>(*this, QStringLiteral("DELE ") + name, ntFileDeleted));
    waitWhileBusy();
}

void TMFtp::RemoveDirectory(const QString &name)
{
    if (name.isEmpty() || !startOperation())
        return;
    // The cache path is built from a trimmed copy, while the RMD command carries the name exactly
    // as given.
    const QString trimmed = name.trimmed();
    const auto forgetCache = [this, trimmed] {
        // m_currentDirectory is read when the lambda runs, not when it is built. Example: current
        // "/pub" with "old" gives "/pub/old", current "/pub/" gives the same, and "/tmp/old" is
        // used unchanged.
        QString path;
        if (trimmed.startsWith(QLatin1Char('/')))
            path = trimmed;
        else if (m_currentDirectory.endsWith(QLatin1Char('/')))
            path = m_currentDirectory + trimmed;
        else
            path = m_currentDirectory + QLatin1Char('/') + trimmed;
        // Its listing must not show again from the cache.
        QFile::remove(cacheFile(path, true));
        // Both cache variants, chosen by cacheFile's second argument, are removed; QFile::remove
        // on a file that is not there just returns false.
        QFile::remove(cacheFile(path, false));
    };
    startOp(std::make_unique<FtpCommandOp>(*this, QStringLiteral("RMD ") + name, ntDirectoryDeleted, forgetCache));
    waitWhileBusy();
}

void TMFtp::Rename(const QString &from, const QString &to)
{
    if (!startOperation())
        return;
    startOp(std::make_unique<FtpRenameOp>(*this, from, to));
    waitWhileBusy();
}

void TMFtp::ChangeMode(const QString &name, bool ownerRead, bool ownerWrite, bool ownerExec, bool groupRead,
                       bool groupWrite, bool groupExec, bool otherRead, bool otherWrite, bool otherExec)
{
    // Busy until the reply, so nothing else goes out before it; an accepted change raises nothing
    // (not even OnFtpBusy): the reply, seen through OnReply, is the news.
    if (!m_connected) {
        info(ftpServerDisconnected, QStringLiteral("Not connected to the server"));
        return;
    }
    if (m_busy || !m_ops.empty()) {
        info(ftpAlreadyBusy);
        return;
    }
    // Example: owner read and write, group read and other read give 400+200+40+4, so the command
    // becomes "SITE CHMOD 644 name".
    const QString mode = ftptext::chmodMode(ownerRead, ownerWrite, ownerExec, groupRead, groupWrite, groupExec,
                                            otherRead, otherWrite, otherExec);
    m_busy = true;
    m_keepAlive->stop();
    m_errorCode = ftpNone;
    startOp(std::make_unique<FtpChangeModeOp>(*this, QStringLiteral("SITE CHMOD ") + mode + QLatin1Char(' ') + name));
    waitWhileBusy();
}

// --- transfers ---

void TMFtp::GetFile(const QString &remoteFile, const QString &localFile)
{
    if (!startOperation())
        return;
    startOp(std::make_unique<FtpDownloadOp>(*this, remoteFile, localFile));
    waitWhileBusy();
}

void TMFtp::PutFile(const QString &localFile, const QString &remoteFile)
{
    if (!startOperation())
        return;
    startOp(std::make_unique<FtpUploadOp>(*this, localFile, remoteFile, false));
    waitWhileBusy();
}

void TMFtp::PutFiles(const QStringList &localFiles, const QStringList &remoteFiles)
{
    // An empty list or lists of different lengths return silently, before the session is claimed;
    // files are paired by index.
    if (localFiles.isEmpty() || localFiles.size() != remoteFiles.size())
        return;
    if (!startOperation())
        return;
    // Cleared before the batch starts, so a success flag left by an earlier transfer is not read
    // as this batch's outcome.
    m_lastTransferOk = false;
    startOp(std::make_unique<FtpBatchUploadOp>(*this, localFiles, remoteFiles));
    waitWhileBusy();
}

// --- addresses ---

QString TMFtp::GetLocation() const { return ftptext::locationText(Server(), Port(), m_currentDirectory); }

void TMFtp::OpenUrl(const QString &text)
{
    // While disconnected, leftover state objects do not block a new address; once connected they
    // do.
    if (m_busy || (m_connected && !m_ops.empty())) {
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
    ftptext::FtpUrl url = *parsed.url;
    // Without a user part the session's own login is used, and empty fields get the anonymous
    // defaults, which then stay stored in Username and Password.
    if (!url.hasUserPart) {
        if (Username.isEmpty())
            Username = QStringLiteral("anonymous");
        if (Password.isEmpty())
            Password = QStringLiteral("sarvento@example.com");
        url.user = Username;
        url.password = Password;
    }
    m_urlPath = url.path;
    m_busy = true;
    notify(ntFtpBusy);
    // Same credentials, host and port on a logged-in session need only navigation to m_urlPath.
    // OpenUrl never calls waitWhileBusy, so it returns as soon as a step has started.
    if (url.user == Username && url.password == Password && url.host == Server() && url.port == Port()
        && m_loggedIn) {
        startOp(std::make_unique<FtpUrlOp>(*this, FtpUrlOp::Navigate));
        return;
    }
    // The new login and server are stored before anything is sent, so they remain in place even if
    // the following login fails.
    Username = url.user;
    Password = url.password;
    SetServer(url.host);
    SetPortProperty(url.port);
    if (m_connected) {
        // Logged in as someone else: that session ends first, and the address's login follows.
        m_urlMode = 1;
        startOp(std::make_unique<FtpUrlOp>(*this, FtpUrlOp::Quit));
    } else {
        // Not connected: Login starts straight away with the values stored just above.
        m_urlMode = 2;
        Login();
    }
}
