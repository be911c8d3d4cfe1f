#pragma once
// A download: RETR, with resume by SIZE and REST, into a new, resumed or replaced local file.
#include "ftp_data_op.h"

class FtpDownloadOp : public FtpDataOp
{
public:
    FtpDownloadOp(TMFtp &ftp, const QString &remoteFile, const QString &localFile);
    void start() override;
    int conclude() override { return m_silentEnd ? 0 : ntFileReceived; }

protected:
    void dataReadable() override;

private:
    void existingLocalFile();
    void sizeReply(const QString &reply);
    void plainDownload();
    // RETR next, after REST when `restartAt` is set.
    void retrNext(qint64 restartAt = -1);
    void retrReply(const QString &line);

};
