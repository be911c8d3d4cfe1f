#pragma once
// One command with one reply that succeeds or not: MKD, RMD, DELE. Its completion follows either way.
#include "ftp_operation.h"

class FtpCommandOp : public FtpOperation
{
public:
    // `done` runs after a reply that succeeded (RMD forgets the folder's cached listing).
    FtpCommandOp(TMFtp &ftp, const QString &command, int completion, std::function<void()> done = {})
        : FtpOperation(ftp), m_command(command), m_completion(completion), m_done(std::move(done)) {}
    void start() override;
    int conclude() override { return cut() ? 0 : m_completion; }

private:
    QString m_command;
    int m_completion;
    std::function<void()> m_done;
};
