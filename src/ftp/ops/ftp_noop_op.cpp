/*
 * Sends one NOOP and ends quietly; a 50x reply turns later keep-alives off for the session.
 */
#include "ftp_noop_op.h"

#include "ftp.h"

void FtpNoopOp::start()
{
    send(QStringLiteral("NOOP"), [this](const QString &line) {
        if (line.startsWith(QLatin1String("50")))
            m_ftp.m_noopSupported = false;
        endQuietly();
    });
}
