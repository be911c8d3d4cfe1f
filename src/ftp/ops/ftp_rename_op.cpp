/*
 * Renames in two commands: RNFR, then RNTO only after a 3xx reply. Any other reply raises an error
 * and ends the operation.
 */
#include "ftp_rename_op.h"

#include "ftp.h"

void FtpRenameOp::start()
{
    // An empty name ends the operation at once, before any command is sent.
    if (m_from.isEmpty() || m_to.isEmpty()) {
        m_ftp.error(ftpFileNotFound, QStringLiteral("Nothing to rename"));
        end();
        return;
    }
    send(QStringLiteral("RNFR ") + m_from, [this](const QString &line) {
        if (!line.startsWith(QLatin1Char('3'))) {
            m_ftp.error(ftpPermissionDenied, QStringLiteral("Cannot rename: ") + line);
            end();
            return;
        }
        send(QStringLiteral("RNTO ") + m_to, [this](const QString &l) {
            if (!l.startsWith(QLatin1Char('2')))
                m_ftp.error(ftpPermissionDenied, QStringLiteral("Cannot rename to %1: %2").arg(m_to, l));
            end();
        });
    });
}

// Gives the rename completion only while the operation is still ok and was not cut short.
int FtpRenameOp::conclude() { return ok() && !cut() ? ntFileRenamed : 0; }
