#pragma once
// The login of one connection attempt: the greeting, proxies, USER/PASS/ACCT, SYST, the REST
// probe and the first folder. Logging in for an address hands the rest to a FtpUrlOp.
#include "ftp_operation.h"

class FtpLoginOp : public FtpOperation
{
public:
    using FtpOperation::FtpOperation;
    void start() override;
    void abort() override;
    void subEnded(FtpOperation &sub) override;
    int conclude() override;

private:
    void welcomeReply(const QString &line);
    void sendUser();
    void proxyUserReply(const QString &line);
    void userReply(const QString &line);
    void passReply(const QString &line);
    void acctReply(const QString &line);
    void refused(const QString &reply);
    void systemStep();
    void restReply(const QString &line);
    void continueAfterLogin();
    void initialCwdReply(const QString &line);
    void pwdReply(const QString &line);
    void loggedIn();

    bool m_loggedIn = false; // this login succeeded (rather than ended with the session)
    bool m_forAddress = false;
    int m_addressCompletion = 0;
};
