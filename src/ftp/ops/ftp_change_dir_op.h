#pragma once
// CWD or CDUP, then PWD when the reply does not name the new folder.
#include "ftp_operation.h"

class FtpChangeDirOp : public FtpOperation
{
public:
    // An empty folder goes up one level (CDUP).
    FtpChangeDirOp(TMFtp &ftp, const QString &folder, bool up)
        : FtpOperation(ftp), m_folder(folder), m_up(up) {}
    void start() override;
    int conclude() override;

private:
    void cwdReply(const QString &line);

    QString m_folder;
    bool m_up;
};
