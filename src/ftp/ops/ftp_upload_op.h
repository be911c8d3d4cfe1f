#pragma once
// An upload: STOR (with SIZE and REST to resume). The data flows once the server has answered 1xx
// and the data connection is up; a final reply while data is still to go ends the upload, once.
#include "ftp_data_op.h"

class FtpUploadOp : public FtpDataOp
{
public:
    // In a batch, the batch keeps the overall result and the completion.
    FtpUploadOp(TMFtp &ftp, const QString &localFile, const QString &remoteFile, bool inBatch);
    void start() override;
    int conclude() override { return m_silentEnd ? 0 : ntFileStored; }

protected:
    void dataOpened() override;
    void dataWritable() override { writeData(); }

private:
    void sizeReply(const QString &line);
    void startUpload(bool resume);
    void storReply(const QString &line);
    void storFinalReply(const QString &line);
    void queueWriter();
    void writeData();

    bool m_inBatch;
    qint64 m_remoteSize = 0;
    qint64 m_localSize = 0;
    bool m_go = false;          // the server answered STOR with 1xx: the data may flow
    bool m_open = false;        // the data connection is up
    bool m_writerQueued = false;
};
