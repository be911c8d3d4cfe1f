#include "ftp_url_op.h"

#include "ftp.h"
#include "ftp_download_op.h"

#include <QTimer>

void FtpUrlOp::start()
{
    TMFtp &f = m_ftp;
    if (m_mode == Quit) {
        send(QStringLiteral("QUIT"), [this](const QString &l) {
            // Any reply to QUIT counts as logged out; only a non-2xx reply is fatal as well.
            m_ftp.m_loggedIn = false;
            if (!l.startsWith(QLatin1Char('2')))
                m_ftp.fatalError(ftpNone);
        });
        return;
    }
    f.m_urlMode = 0;
    send(f.m_urlPath.isEmpty() ? QStringLiteral("PWD") : QStringLiteral("CWD ") + f.m_urlPath,
         [this](const QString &l) { cwdReply(l); });
}

void FtpUrlOp::cwdReply(const QString &line)
{
    TMFtp &f = m_ftp;
    if (line.startsWith(QLatin1Char('2'))) {
        m_completion = ntDirectoryChanged;
        f.m_currentDirectory = ftptext::quotedPath(line, f.ServerType);
        f.markLoggedInByUrl();
        // takeNewFolder ends the operation, asking PWD first when the reply quotes no path.
        takeNewFolder(line);
        return;
    }
    if (f.m_urlPath.endsWith(QLatin1Char('/'))) {
        m_completion = ntDirectoryChanged;
        f.error(ftpPermissionDenied, QStringLiteral("Access denied or file not found"));
        end();
        return;
    }
    // Not a folder: the address names a file in the folder before it.
    const qsizetype cut = f.m_urlPath.lastIndexOf(QLatin1Char('/')) + 1;
    // For "pub/a/file.txt" the cut is 6, so the file is "file.txt" and the folder is "pub/a/".
    // With no slash the cut is 0 and the folder part is empty.
    m_file = f.m_urlPath.mid(cut);
    send(QStringLiteral("CWD ") + f.m_urlPath.left(cut), [this](const QString &l) { fileFolderReply(l); });
}

void FtpUrlOp::fileFolderReply(const QString &line)
{
    TMFtp &f = m_ftp;
    if (!line.startsWith(QLatin1Char('2'))) {
        f.fatalError(ftpFileNotFound);
        return;
    }
    f.markLoggedInByUrl();
    // The owner may replace the suggested local name. An empty answer, or no handler at all,
    // disconnects instead of downloading.
    QString answer = m_file;
    if (f.OnFtpNeedInfo) {
        f.OnFtpNeedInfo(&f, niLocalFile, answer);
        if (!answer.isEmpty()) {
            // The download is an operation of its own, announced as one.
            f.m_busy = true;
            f.notify(ntFtpBusy);
            f.m_keepAlive->stop();
            f.startOp(std::make_unique<FtpDownloadOp>(f, m_file, answer));
            return;
        }
    }
    f.TMSocket::Disconnect();
}

void FtpUrlOp::subEnded(FtpOperation &sub)
{
    // The download's completion becomes this operation's own and is raised when this one
    // concludes.
    m_completion = sub.conclude();
    end();
}

int FtpUrlOp::conclude()
{
    // A download raises its completion even when the session ended under it.
    return cut() && m_completion != ntFileReceived ? 0 : m_completion;
}
