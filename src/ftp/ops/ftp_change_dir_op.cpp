/*
 * Changes folder with CWD or CDUP. A refused reply clears the known current folder and reports an
 * error; an accepted one goes to takeNewFolder.
 */
#include "ftp_change_dir_op.h"

#include "ftp.h"

void FtpChangeDirOp::start()
{
    send(m_up ? QStringLiteral("CDUP") : QStringLiteral("CWD ") + m_folder, [this](const QString &l) { cwdReply(l); });
}

void FtpChangeDirOp::cwdReply(const QString &line)
{
    TMFtp &f = m_ftp;
    if (!line.startsWith(QLatin1Char('2'))) {
        f.m_currentDirectory.clear();
        f.error(ftpPermissionDenied, QStringLiteral("Access denied or file not found"));
        end();
        return;
    }
    takeNewFolder(line);
}

int FtpChangeDirOp::conclude() { return cut() ? 0 : ntDirectoryChanged; }
