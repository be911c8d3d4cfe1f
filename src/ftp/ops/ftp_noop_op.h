#pragma once
// The keep-alive: NOOP, raising nothing. A server that does not know NOOP gets no second one.
#include "ftp_operation.h"

class FtpNoopOp : public FtpOperation
{
public:
    using FtpOperation::FtpOperation;
    void start() override;
    bool quiet() const override { return true; }
};
