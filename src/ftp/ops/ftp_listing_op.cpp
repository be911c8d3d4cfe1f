/*
 * Fetches the current folder's listing. start sends TYPE A, opens the data connection and sends
 * LIST with FileMask. dataReadable cuts the arriving bytes into lines and parses each into the new
 * file or folder list. conclude makes those lists the session's and caches them. A listing from
 * the cache ends at once and changes nothing.
 */
#include "ftp_listing_op.h"

#include "ftp.h"
#include "list_line_parser.h"
#include "listing_cache.h"
#include "socket_errors.h"

namespace {
// A listing line longer than this is cut; a listing with more entries than this keeps the first ones.
constexpr qsizetype kMaxListingLine = 64 * 1024;
constexpr int kMaxListingEntries = 1000000;
} // namespace

void FtpListingOp::start()
{
    if (m_fromCache) {
        end();
        return;
    }
    const QString mask = m_ftp.FileMask;
    m_transfer.command = mask.isEmpty() ? QStringLiteral("LIST") : QStringLiteral("LIST ") + mask;
    // Opening 1xx replies are ignored; only the final reply goes to transferReply.
    m_transfer.reply = [this](const QString &l) {
        if (!l.startsWith(QLatin1Char('1')))
            transferReply(l);
    };
    askType(QStringLiteral("A"), [this](const QString &l) { requestDataConnection(l); });
}

void FtpListingOp::dataReadable()
{
    TMFtp &f = m_ftp;
    char buffer[4096];
    const qint64 n = f.m_dataSocket->ReceiveData(buffer, sizeof buffer);
    const quint16 e = f.m_dataSocket->LastError;
    if (e != 0) {
        if (!m_aborting && e != sockerr::kNotSocket)
            f.fatalError(ftpDataError, sockerr::classify(e).text);
        return;
    }
    QByteArray chunk(buffer, int(n));
    // A NUL byte cuts the chunk there, and the rest of that read is lost.
    const qsizetype zero = chunk.indexOf('\0');
    if (zero >= 0)
        chunk.truncate(zero);
    if (chunk.isEmpty())
        return;
    f.m_bytesTransferred += chunk.size();
    f.touchData();
    m_partialData += chunk;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = m_partialData.indexOf('\n', start);
        if (lf < 0)
            break;
        qsizetype end = lf;
        // LF and CRLF endings are both accepted.
        if (end > start && m_partialData.at(end - 1) == '\r')
            --end;
        // Listings are single-byte text on the receivers this talks to.
        const QString line = QString::fromLatin1(m_partialData.constData() + start, std::min(end - start, kMaxListingLine));
        // A line longer than 64 KiB has been cut to its first 64 KiB.
        start = lf + 1;
        f.info(ftpDataTrace, line);
        MFtpFileInfo entry;
        bool isFolder = false;
        if (!ParseListLine(f.ServerType, line, &entry, &isFolder, &m_vmsPending))
            continue;
        // Past a million entries, lines are still read but no longer kept.
        if (m_newFiles.Count() + m_newDirectories.Count() >= kMaxListingEntries)
            continue;
        if (!isFolder) {
            m_newFiles.AddInfo(entry);
            f.info(ftpListingParsed, QStringLiteral("File"));
        } else if (entry.name != QLatin1String(".") && entry.name != QLatin1String("..")) {
            m_newDirectories.AddInfo(entry);
            f.info(ftpListingParsed, QStringLiteral("Folder"));
        }
    }
    // The unfinished tail waits for the next read. It is capped at 64 KiB plus one byte, so a line
    // with no newline cannot grow without bound.
    m_partialData.remove(0, start);
    if (m_partialData.size() > kMaxListingLine + 1)
        m_partialData.truncate(kMaxListingLine + 1);
}

int FtpListingOp::conclude()
{
    if (cut())
        return 0;
    // The session lists are replaced even after a failure, but only a successful listing is
    // cached.
    if (!m_fromCache) {
        TMFtp &f = m_ftp;
        f.m_files.Assign(m_newFiles);
        f.m_directories.Assign(m_newDirectories);
        if (ok()) {
            SaveListToCache(f.cacheFile(f.m_currentDirectory, true), f.m_directories);
            SaveListToCache(f.cacheFile(f.m_currentDirectory, false), f.m_files);
        }
    }
    return ntListingDone;
}
