// Listings and file transfers over the data connection.
#include "ftp.h"

void TMFtp::GetFile(const QString &remoteFile, const QString &localFile)
{
    Q_UNUSED(remoteFile);
    Q_UNUSED(localFile);
    if (!startOperation(opDownload))
        return;
    // Downloads come with the data connection; until then the operation ends at once, told as failed.
    error(ftpTransferGet, QStringLiteral("Downloads are not available in this version"));
    finish();
}
