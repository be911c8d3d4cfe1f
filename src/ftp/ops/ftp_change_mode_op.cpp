/*
 * Only a 5xx reply reports access denied; any other reply ends the operation quietly.
 */
#include "ftp_change_mode_op.h"

#include "ftp.h"

void FtpChangeModeOp::start()
{
    send(m_command, [this](const QString &line) {
        if (line.startsWith(QLatin1Char('5'))) {
            m_ftp.error(ftpAccessDenied);
            end();
            return;
        }
        endQuietly();
    });
}
