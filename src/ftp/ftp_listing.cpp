// The listing cache: a folder seen before shows without any command while its cache is fresh.
// The listing itself is an operation (ops/ftp_listing_op).
#include "ftp.h"

#include "listing_cache.h"
#include "ops/ftp_listing_op.h"

QString TMFtp::cacheFile(const QString &directory, bool folders) const
{
    return CacheFileName(Server(), Username, directory, folders, Port());
}

void TMFtp::Refresh()
{
    if (m_busy || !m_ops.empty()) {
        info(ftpAlreadyBusy);
        return;
    }
    if (Cache) {
        TMFtpFileInfoList dirs, files;
        if (LoadListFromCache(cacheFile(m_currentDirectory, true), dirs, CacheExpire)
            && LoadListFromCache(cacheFile(m_currentDirectory, false), files, CacheExpire)) {
            m_directories = dirs;
            m_files = files;
            m_fromCache = true;
            startOp(std::make_unique<FtpListingOp>(*this, true));
            waitWhileBusy();
            return;
        }
    }
    if (!startOperation())
        return;
    m_fromCache = false;
    startOp(std::make_unique<FtpListingOp>(*this, false));
    waitWhileBusy();
}
