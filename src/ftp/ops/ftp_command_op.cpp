/*
 * A non-2xx reply reports an error and a 2xx one runs the done callback; either way the operation
 * ends.
 */
#include "ftp_command_op.h"

#include "ftp.h"

void FtpCommandOp::start()
{
    send(m_command, [this](const QString &line) {
        if (!line.startsWith(QLatin1Char('2')))
            m_ftp.error(ftpPermissionDenied, QStringLiteral("Access denied or file not found"));
        else if (m_done)
            m_done();
        end();
    });
}
