#pragma once
// The folder listing: TYPE A, PORT or PASV, LIST, the lines parsed as they arrive. A listing the
// cache could give ends at once.
#include "ftp_data_op.h"
#include "ftp_file_info_list.h"

class FtpListingOp : public FtpDataOp
{
public:
    FtpListingOp(TMFtp &ftp, bool fromCache) : FtpDataOp(ftp, Kind::Listing), m_fromCache(fromCache) {}
    void start() override;
    int conclude() override;

protected:
    void dataReadable() override;

private:

    bool m_fromCache;
    QByteArray m_partialData;
    TMFtpFileInfoList m_newDirectories, m_newFiles;
    QString m_vmsPending;
};
