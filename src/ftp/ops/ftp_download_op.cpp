/*
 * Downloads one remote file. A new local file is opened at once. For an existing one, the answer
 * to OnFtpNeedInfo chooses between overwriting, resuming after SIZE and REST, and leaving it
 * alone. TYPE, the data connection and RETR then follow through FtpDataOp. dataReadable writes the
 * arriving bytes to the local stream in bounded turns.
 */
#include "ftp_download_op.h"

#include "ftp.h"
#include "socket_errors.h"

#include <QFileInfo>

namespace {
// Downloads read at most 4 MiB per notification, so the event loop keeps its turns.
constexpr qint64 kReceiveBlock = 64 * 1024;
// That is at most 64 reads of 64 KiB each per notification.
constexpr qint64 kReceiveTurn = 4 * 1024 * 1024;
} // namespace

FtpDownloadOp::FtpDownloadOp(TMFtp &ftp, const QString &remoteFile, const QString &localFile)
    : FtpDataOp(ftp, Kind::Download)
{
    m_remoteFile = remoteFile;
    m_localFile = localFile;
}

void FtpDownloadOp::start()
{
    TMFtp &f = m_ftp;
    // Set false first, so every early exit leaves the session reporting a failed transfer.
    f.m_lastTransferOk = false;
    if (m_remoteFile.isEmpty() || m_localFile.isEmpty()) {
        f.error(m_remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen);
        end();
        return;
    }
    m_transferActive = true;
    const QString letter = f.TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A");
    // An existing file is not opened until the answer is known; the question is asked only after
    // the TYPE step.
    if (QFileInfo::exists(m_localFile)) {
        askType(letter, [this](const QString &) { existingLocalFile(); });
        return;
    }
    if (!openDownload(false, false)) {
        m_transferActive = false;
        f.error(ftpFileOpen, QStringLiteral("Cannot create ") + m_localFile);
        end();
        return;
    }
    // m_transfer must be set before the data connection is requested, because sendTransfer sends
    // it once the way is open.
    retrNext();
    askType(letter, [this](const QString &l) { requestDataConnection(l); });
}

void FtpDownloadOp::existingLocalFile()
{
    TMFtp &f = m_ftp;
    QString answer;
    if (f.OnFtpNeedInfo)
        f.OnFtpNeedInfo(&f, niOverwrite, answer);
    if (answer == QLatin1String("Resume")) {
        if (!f.m_resumeSupported) {
            f.info(ftpNotSupportResume);
            leaveAlone(false);
            return;
        }
        // Without SIZE support, a 500 reply is passed on directly instead of sending SIZE.
        if (f.m_sizeSupported)
            send(QStringLiteral("SIZE ") + m_remoteFile, [this](const QString &l) { sizeReply(l); });
        else
            sizeReply(QStringLiteral("500"));
        return;
    }
    // No answer overwrites, including when no handler is set. Any answer other than Resume or
    // Overwrite leaves the file alone as a failed transfer.
    if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        plainDownload();
        return;
    }
    leaveAlone(false);
}

void FtpDownloadOp::plainDownload()
{
    if (!openDownload(true, false)) {
        m_transferActive = false;
        m_ftp.error(ftpFileOpen, QStringLiteral("Cannot write ") + m_localFile);
        end();
        return;
    }
    retrNext();
    requestDataConnection(QStringLiteral("299"));
}

void FtpDownloadOp::sizeReply(const QString &reply)
{
    TMFtp &f = m_ftp;
    const qint64 localSize = QFileInfo(m_localFile).size();
    QString line = reply;
    // A 50x reply marks SIZE as unsupported and is treated as a 213 reply carrying the local size.
    if (line.startsWith(QLatin1String("50"))) {
        f.m_sizeSupported = false;
        line = QStringLiteral("213 %1").arg(localSize);
    }
    if (!line.startsWith(QLatin1Char('2'))) {
        plainDownload();
        return;
    }
    const qint64 remoteSize = ftptext::numberAfterCode(line);
    // Local 1000 bytes and remote 1000 bytes means there is nothing to fetch. Remote 1500 appends
    // from byte 1000 after REST 1000. An empty local file or a smaller remote file is downloaded
    // whole.
    if (localSize != 0 && remoteSize >= localSize) {
        if (remoteSize == localSize) {
            f.info(ftpNothing, QStringLiteral("I am afraid I have nothing to do"));
            leaveAlone(true);
            return;
        }
        // A resumed file is appended in place, so a broken resume can be resumed again.
        if (!openDownload(false, true)) {
            m_transferActive = false;
            f.error(ftpFileOpen, QStringLiteral("Cannot write ") + m_localFile);
            end();
            return;
        }
        m_resumeAppend = true;
        retrNext(localSize);
        requestDataConnection(QStringLiteral("299"));
        return;
    }
    f.info(ftpNotSupportResume, QStringLiteral("I don't know how to resume this file, I will overwrite it"));
    plainDownload();
}

void FtpDownloadOp::retrNext(qint64 restartAt)
{
    m_transfer = {QStringLiteral("RETR ") + m_remoteFile, [this](const QString &l) { retrReply(l); }, restartAt,
                  QStringLiteral("Failed to resume downloading file")};
}

void FtpDownloadOp::retrReply(const QString &line)
{
    // A 1xx reply is the opening one: the size it may carry is reported, and the final reply is
    // still awaited.
    if (line.startsWith(QLatin1Char('1'))) {
        if (const std::optional<QString> size = ftptext::sizeFromOpeningReply(line))
            m_ftp.info(ftpFileSize, *size);
        return;
    }
    transferReply(line);
}

void FtpDownloadOp::dataReadable()
{
    TMFtp &f = m_ftp;
    TMSocket &data = *f.m_dataSocket;
    char buffer[kReceiveBlock];
    // taken counts the bytes read in this call; anything still waiting after 4 MiB is left for the
    // next notification.
    for (qint64 taken = 0; taken < kReceiveTurn;) {
        const qint64 n = data.ReceiveData(buffer, sizeof buffer);
        if (n <= 0) {
            const quint16 e = data.LastError;
            if (e != 0 && !m_aborting && e != sockerr::kNotSocket)
                f.fatalError(ftpDataError, sockerr::classify(e).text);
            return;
        }
        taken += n;
        f.m_bytesTransferred += n;
        f.touchData();
        f.info(ftpDataTrace, QString());
        if (!m_localStream)
            continue; // after a failed write the rest is read and dropped
        if (m_localStream->write(buffer, n) != n) {
            f.error(ftpFileWrite, m_localStream->errorString());
            // With the stream gone, later chunks skip the write, and an overwritten file keeps its
            // old content.
            closeLocalFile();
        }
    }
}
