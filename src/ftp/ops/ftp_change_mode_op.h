#pragma once
// SITE CHMOD. The session is busy until its reply, which raises nothing when the server accepts
// (the reply itself is the news, through OnReply); a refusal raises OnFtpError and OnFtpReady.
#include "ftp_operation.h"

class FtpChangeModeOp : public FtpOperation
{
public:
    FtpChangeModeOp(TMFtp &ftp, const QString &command) : FtpOperation(ftp), m_command(command) {}
    void start() override;
    bool quiet() const override { return true; }

private:
    QString m_command;
};
