#pragma once
// Going where an ftp:// address points, once logged in as it says: its folder, or, when it names
// a file, a download of that file into the place the owner gives. Also the QUIT that ends a session
// logged in as someone else before the address's own login.
#include "ftp_operation.h"

class FtpUrlOp : public FtpOperation
{
public:
    enum Mode { Navigate, Quit };
    FtpUrlOp(TMFtp &ftp, Mode mode) : FtpOperation(ftp), m_mode(mode) {}
    void start() override;
    void subEnded(FtpOperation &sub) override;
    int conclude() override;

private:
    void cwdReply(const QString &line);
    void fileFolderReply(const QString &line);

    Mode m_mode;
    QString m_file;
    int m_completion = 0;
};
