#pragma once
// RNFR, then RNTO once the server has accepted the old name. OnFileRenamed only after success.
#include "ftp_operation.h"

class FtpRenameOp : public FtpOperation
{
public:
    FtpRenameOp(TMFtp &ftp, const QString &from, const QString &to) : FtpOperation(ftp), m_from(from), m_to(to) {}
    void start() override;
    int conclude() override;

private:
    QString m_from, m_to;
};
