#pragma once
// Several uploads as one operation: each file is an upload of its own, started when the one before
// has ended; one OnFtpReady and one OnFileStored after the last. Abort ends the file being sent
// and skips the rest.
#include "ftp_operation.h"

#include <QStringList>

class FtpBatchUploadOp : public FtpOperation
{
public:
    FtpBatchUploadOp(TMFtp &ftp, const QStringList &localFiles, const QStringList &remoteFiles)
        : FtpOperation(ftp), m_local(localFiles), m_remote(remoteFiles) {}
    void start() override { startNext(); }
    void abort() override;
    void subEnded(FtpOperation &sub) override;
    void settle() override;
    int conclude() override { return ntFileStored; }

private:
    void startNext();

    QStringList m_local, m_remote;
    qsizetype m_next = 0;
    FtpOperation *m_current = nullptr; // the file being sent
    bool m_allOk = true;
    bool m_aborted = false;
};
