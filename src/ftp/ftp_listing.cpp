// The directory listing: LIST over a data connection, parsed line by line as the data arrives,
// and the listing cache that lets a folder seen before show without any command.
#include "ftp.h"

#include "list_line_parser.h"
#include "listing_cache.h"
#include "socket_errors.h"

namespace {
// A listing line longer than this is cut; a listing with more entries than this keeps the first ones.
constexpr qsizetype kMaxListingLine = 64 * 1024;
constexpr int kMaxListingEntries = 1000000;
} // namespace

QString TMFtp::cacheFile(const QString &directory, bool folders) const
{
    return CacheFileName(Server(), Username, directory, folders, Port());
}

void TMFtp::Refresh()
{
    if (m_busy) {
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
            m_op = opListing;
            finish();
            waitWhileBusy();
            return;
        }
    }
    if (!startOperation(opListing))
        return;
    m_fromCache = false;
    m_dataKind = DataKind::Listing;
    askType(QStringLiteral("A"), &TMFtp::listAfterType);
    waitWhileBusy();
}

void TMFtp::listAfterType(const QString &line)
{
    m_dataDone = false;
    m_replyDone = false;
    m_nextStep = &TMFtp::listStep;
    requestDataConnection(line);
}

void TMFtp::listStep(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        closeDataQuietly();
        error(ftpProtocolError);
        finish();
        return;
    }
    m_newDirectories.Clear();
    m_newFiles.Clear();
    m_vmsPending.clear();
    sendCommand(FileMask.isEmpty() ? QStringLiteral("LIST") : QStringLiteral("LIST ") + FileMask, &TMFtp::listReply);
    info(ftpStartListing);
}

void TMFtp::listReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('1')))
        return;
    if (line.startsWith(QLatin1Char('2'))) {
        m_replyDone = true;
        if (m_dataDone)
            finish();
        return;
    }
    closeDataQuietly();
    error(ftpPermissionDenied, QStringLiteral("Access denied or file not found"));
    finish();
}

void TMFtp::listingData()
{
    char buffer[4096];
    const qint64 n = m_dataSocket->ReceiveData(buffer, sizeof buffer);
    const quint16 e = m_dataSocket->LastError;
    if (e != 0) {
        if (!m_aborting && e != sockerr::kNotSocket)
            fatalError(ftpDataError, sockerr::classify(e).text);
        return;
    }
    QByteArray chunk(buffer, int(n));
    const qsizetype zero = chunk.indexOf('\0');
    if (zero >= 0)
        chunk.truncate(zero);
    if (chunk.isEmpty())
        return;
    m_bytesTransferred += chunk.size();
    touchData();
    m_partialData += chunk;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = m_partialData.indexOf('\n', start);
        if (lf < 0)
            break;
        qsizetype end = lf;
        if (end > start && m_partialData.at(end - 1) == '\r')
            --end;
        // Listings are single-byte text on the receivers this talks to.
        const QString line = QString::fromLatin1(m_partialData.constData() + start, std::min(end - start, kMaxListingLine));
        start = lf + 1;
        info(ftpDataTrace, line);
        MFtpFileInfo entry;
        bool isFolder = false;
        if (!ParseListLine(ServerType, line, &entry, &isFolder, &m_vmsPending))
            continue;
        if (m_newFiles.Count() + m_newDirectories.Count() >= kMaxListingEntries)
            continue;
        if (!isFolder) {
            m_newFiles.AddInfo(entry);
            info(ftpListingParsed, QStringLiteral("File"));
        } else if (entry.name != QLatin1String(".") && entry.name != QLatin1String("..")) {
            m_newDirectories.AddInfo(entry);
            info(ftpListingParsed, QStringLiteral("Folder"));
        }
    }
    m_partialData.remove(0, start);
    if (m_partialData.size() > kMaxListingLine + 1)
        m_partialData.truncate(kMaxListingLine + 1);
}

void TMFtp::listingCompleted()
{
    if (m_fromCache)
        return;
    m_files.Assign(m_newFiles);
    m_directories.Assign(m_newDirectories);
    if (m_operationOk) {
        SaveListToCache(cacheFile(m_currentDirectory, true), m_directories);
        SaveListToCache(cacheFile(m_currentDirectory, false), m_files);
    }
}
