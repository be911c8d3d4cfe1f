// Downloads: RETR, with resume by SIZE and REST, into a new, resumed or replaced local file.
#include "ftp.h"

#include "socket_errors.h"

#include <QFileInfo>

namespace {
// The same refusal text as the directory commands, defined again in this file's own anonymous
// namespace.
const QString kAccessDenied = QStringLiteral("Access denied or file not found");
// Downloads read at most 4 MiB per notification, so the event loop keeps its turns.
constexpr qint64 kReceiveBlock = 64 * 1024;
// One call of downloadData thus makes at most 4 MiB / 64 KiB = 64 reads, fewer when a read comes
// back short or empty.
constexpr qint64 kReceiveTurn = 4 * 1024 * 1024;
} // namespace

// --- download ---

void TMFtp::GetFile(const QString &remoteFile, const QString &localFile)
{
    if (!startOperation(opDownload))
        return;
    m_remoteFile = remoteFile;
    m_localFile = localFile;
    m_lastTransferOk = false;
    // An empty remote name reports ftpFileNotFound, and an empty local name ftpFileOpen. The
    // operation is finished at once, and m_lastTransferOk stays false.
    if (remoteFile.isEmpty() || localFile.isEmpty()) {
        clearBatchItem();
        error(remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen);
        finish();
        waitWhileBusy();
        return;
    }
    // The transfer finishes only once both the data side (m_dataDone) and the final RETR reply
    // (m_replyDone) are in, so both are reset for each transfer.
    m_dataKind = DataKind::Download;
    m_resumeAppend = false;
    m_dataDone = false;
    m_replyDone = false;
    m_transferActive = true;
    const QString letter = TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A");
    // An existing local file defers the choice to existingLocalFile after the TYPE reply. A new
    // file is created before any data connection is asked for, so a failure to create it stops the
    // download there.
    if (QFileInfo::exists(localFile)) {
        askType(letter, &TMFtp::existingLocalFile);
    } else {
        if (!openDownload(false, false)) {
            m_transferActive = false;
            error(ftpFileOpen, QStringLiteral("Cannot create ") + localFile);
            finish();
            waitWhileBusy();
            return;
        }
        m_nextStep = &TMFtp::retrStep;
        askType(letter, &TMFtp::requestDataConnection);
    }
    waitWhileBusy();
}

// The answer from OnFtpNeedInfo decides. "Resume" needs server support and then the remote size,
// from SIZE or a made-up 500 when SIZE is known to be unsupported. An empty answer or "Overwrite"
// replaces the file. Any other answer cancels without an error.
void TMFtp::existingLocalFile(const QString &)
{
    m_remoteSize = 0;
    QString answer;
    if (OnFtpNeedInfo)
        OnFtpNeedInfo(this, niOverwrite, answer);
    if (answer == QLatin1String("Resume")) {
        if (!m_resumeSupported) {
            info(ftpNotSupportResume);
            m_transferActive = false;
            m_op = opNone;
            finish();
            return;
        }
        if (m_sizeSupported)
            sendCommand(QStringLiteral("SIZE ") + m_remoteFile, &TMFtp::downloadSizeReply);
        else
            downloadSizeReply(QStringLiteral("500"));
        return;
    }
    if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        plainDownload();
        return;
    }
    m_transferActive = false;
    m_op = opNone;
    finish();
}

// The file is opened with a first argument of true, unlike a new file in GetFile. The made-up 299
// line lets requestDataConnection go ahead, as this runs outside any reply.
void TMFtp::plainDownload()
{
    if (!openDownload(true, false)) {
        m_transferActive = false;
        error(ftpFileOpen, QStringLiteral("Cannot write ") + m_localFile);
        finish();
        return;
    }
    m_nextStep = &TMFtp::retrStep;
    requestDataConnection(QStringLiteral("299"));
}

void TMFtp::downloadSizeReply(const QString &reply)
{
    const qint64 localSize = QFileInfo(m_localFile).size();
    QString line = reply;
    // A 50x reply, real or made up, marks SIZE unsupported and stands in the local size as the
    // remote one. For a local size of 1000 that gives 213 1000, which then counts as complete.
    if (line.startsWith(QLatin1String("50"))) {
        m_sizeSupported = false;
        line = QStringLiteral("213 %1").arg(localSize);
    }
    if (!line.startsWith(QLatin1Char('2'))) {
        plainDownload();
        return;
    }
    m_remoteSize = ftptext::numberAfterCode(line);
    // Worked case: local 1000, remote 5000 opens for appending and sends REST 1000 before RETR.
    // Equal sizes report nothing to do and count as success. A local size of 0, or a remote file
    // smaller than the local one, falls through to overwriting.
    if (localSize != 0 && m_remoteSize >= localSize) {
        if (m_remoteSize == localSize) {
            info(ftpNothing, QStringLiteral("I am afraid I have nothing to do"));
            m_transferActive = false;
            m_lastTransferOk = true;
            m_op = opNone;
            finish();
            return;
        }
        if (!openDownload(false, true)) {
            m_transferActive = false;
            error(ftpFileOpen, QStringLiteral("Cannot write ") + m_localFile);
            finish();
            return;
        }
        m_localSize = localSize;
        m_resumeAppend = true;
        m_nextStep = &TMFtp::restDownloadStep;
        requestDataConnection(QStringLiteral("299"));
        return;
    }
    info(ftpNotSupportResume, QStringLiteral("I don't know how to resume this file, I will overwrite it"));
    plainDownload();
}

void TMFtp::retrStep(const QString &line)
{
    // This is the reply that ends the data-connection setup; a refusal closes the data socket
    // before reporting.
    if (!line.startsWith(QLatin1Char('2'))) {
        closeDataQuietly();
        error(ftpProtocolError);
        finish();
        return;
    }
    sendCommand(QStringLiteral("RETR ") + m_remoteFile, &TMFtp::retrReply);
}

void TMFtp::restDownloadStep(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        closeDataQuietly();
        error(ftpProtocolError);
        finish();
        return;
    }
    sendCommand(QStringLiteral("REST %1").arg(m_localSize), &TMFtp::restDownloadReply);
}

void TMFtp::restDownloadReply(const QString &line)
{
    // A successful REST answers 3xx, typically 350; anything else means the server will not start
    // mid-file.
    if (line.startsWith(QLatin1Char('3'))) {
        sendCommand(QStringLiteral("RETR ") + m_remoteFile, &TMFtp::retrReply);
        return;
    }
    closeDataQuietly();
    error(ftpResumeFailed, QStringLiteral("Failed to resume downloading file"));
    finish();
}

void TMFtp::retrReply(const QString &line)
{
    // A 1xx reply opens the transfer; when it states a size, that size is passed on as
    // ftpFileSize.
    if (line.startsWith(QLatin1Char('1'))) {
        if (const std::optional<QString> size = ftptext::sizeFromOpeningReply(line))
            info(ftpFileSize, *size);
        return;
    }
    // A 2xx is the final reply. The operation ends here only if the data has already finished;
    // otherwise it stays open with m_replyDone set.
    if (line.startsWith(QLatin1Char('2'))) {
        m_replyDone = true;
        if (m_dataDone)
            finish();
        return;
    }
    closeDataQuietly();
    error(ftpPermissionDenied, kAccessDenied);
    finish();
}

void TMFtp::downloadData()
{
    char buffer[kReceiveBlock];
    // Reads stop at 4 MiB in total or at the first read returning 0 or less. A nonzero LastError
    // then is fatal unless an abort is in progress or the code is sockerr::kNotSocket.
    for (qint64 taken = 0; taken < kReceiveTurn;) {
        const qint64 n = m_dataSocket->ReceiveData(buffer, sizeof buffer);
        if (n <= 0) {
            const quint16 e = m_dataSocket->LastError;
            if (e != 0 && !m_aborting && e != sockerr::kNotSocket)
                fatalError(ftpDataError, sockerr::classify(e).text);
            return;
        }
        taken += n;
        m_bytesTransferred += n;
        touchData();
        info(ftpDataTrace, QString());
        if (!m_localStream)
            continue; // after a failed write the rest is read and dropped
        // A short write reports the stream's own error text and closes the local file.
        if (m_localStream->write(buffer, n) != n) {
            error(ftpFileWrite, m_localStream->errorString());
            closeLocalFile();
        }
    }
}
