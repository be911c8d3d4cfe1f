// Uploads: STOR (with REST to resume); the data flows once the server has answered 1xx.
#include "ftp.h"

#include "socket_errors.h"

#include <QFile>

namespace {
const QString kAccessDenied = QStringLiteral("Access denied or file not found");
// Uploads send 64 KiB at a time (a would-block rewinds the file by what did not go) and give the
// event loop a turn after each 8 MiB.
constexpr qint64 kUploadChunk = 64 * 1024;
constexpr qint64 kUploadTurn = 8 * 1024 * 1024;
} // namespace

// --- upload ---

void TMFtp::PutFile(const QString &localFile, const QString &remoteFile)
{
    // In a batch the batch already owns the operation, so startOperation is skipped and the batch
    // caller does the waiting.
    const bool inBatch = m_op == opBatchUpload && m_batchMode;
    if (!inBatch && !startOperation(opUpload))
        return;
    m_remoteFile = remoteFile;
    m_localFile = localFile;
    if (!inBatch)
        m_lastTransferOk = false;
    // refuse ends this item at once: it calls clearBatchItem, marks the batch as not all done when
    // inside one, reports kind and text, and finishes.
    const auto refuse = [&](FtpError kind, const QString &text) {
        clearBatchItem();
        if (inBatch)
            m_batchAllOk = false;
        error(kind, text);
        finish();
    };
    if (remoteFile.isEmpty() || localFile.isEmpty()) {
        // An empty remote name is reported as file-not-found and an empty local name as a
        // file-open error, both with no text.
        refuse(remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen, QString());
    } else {
        auto f = std::make_unique<QFile>(localFile);
        if (!f->open(QIODevice::ReadOnly)) {
            refuse(ftpFileOpen, QStringLiteral("Cannot open ") + localFile);
        } else {
            // The open file now belongs to m_localStream, and m_dataDone is what storFinalReply
            // later tests to tell whether all data went out.
            m_localStream = std::move(f);
            m_dataKind = DataKind::Upload;
            m_transferActive = true;
            m_dataDone = false;
            m_replyDone = false;
            // The steps run in this order: TYPE, uploadAfterType, an optional SIZE, the data
            // connection, an optional REST, then STOR. The writer starts only after a 1xx reply.
            askType(TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"),
                    &TMFtp::uploadAfterType);
        }
    }
    // Outside a batch, the call returns only once waitWhileBusy does.
    if (!inBatch)
        waitWhileBusy();
}

void TMFtp::uploadAfterType(const QString &)
{
    m_remoteSize = 0;
    // SIZE is asked only while both resume and SIZE count as supported; otherwise the upload
    // starts from byte 0.
    if (m_resumeSupported && m_sizeSupported)
        sendCommand(QStringLiteral("SIZE ") + m_remoteFile, &TMFtp::uploadSizeReply);
    else
        startUpload(false);
}

void TMFtp::uploadSizeReply(const QString &line)
{
    // A 50x reply means SIZE is unknown to the server, so m_sizeSupported is cleared and SIZE is
    // not asked again.
    if (line.startsWith(QLatin1String("50"))) {
        m_sizeSupported = false;
        startUpload(false);
        return;
    }
    // Any other reply that is not 2xx, such as 550 for a file that does not exist yet, means a
    // plain new upload.
    if (!line.startsWith(QLatin1Char('2'))) {
        startUpload(false);
        return;
    }
    m_remoteSize = ftptext::numberAfterCode(line);
    if (m_remoteSize == 0) {
        startUpload(false);
        return;
    }
    QString answer;
    // With no handler, answer stays empty, and empty counts as overwrite.
    if (OnFtpNeedInfo)
        OnFtpNeedInfo(this, niOverwrite, answer);
    if (answer == QLatin1String("Resume")) {
        // For a remote file of 1000 bytes the local file is positioned at byte 1000, and REST 1000
        // follows.
        m_localStream->seek(m_remoteSize);
        startUpload(true);
    } else if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        startUpload(false);
    } else {
        // Any other answer skips the file: no error is raised and the transfer counts as
        // successful.
        m_transferActive = false;
        m_lastTransferOk = true; // asked to leave the file alone: nothing failed
        m_localStream.reset();
        // Inside a batch, m_op keeps its batch value so that the next item can follow.
        if (!m_batchMode)
            m_op = opNone;
        finish();
    }
}

void TMFtp::startUpload(bool resume)
{
    // A resumed upload keeps the position set in uploadSizeReply; every other start sends from
    // byte 0.
    if (!resume)
        m_localStream->seek(0);
    m_dataDone = false;
    m_replyDone = false;
    m_uploadAllSent = false;
    m_nextStep = resume ? &TMFtp::restUploadStep : &TMFtp::storStep;
    requestDataConnection(QStringLiteral("299"));
}

void TMFtp::storStep(const QString &line)
{
    // The line is the result of setting up the data connection; anything but 2xx closes the data
    // socket and ends the upload with a protocol error.
    if (!line.startsWith(QLatin1Char('2'))) {
        closeDataQuietly();
        error(ftpProtocolError);
        finish();
        return;
    }
    sendCommand(QStringLiteral("STOR ") + m_remoteFile, &TMFtp::storReply);
}

void TMFtp::restUploadStep(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        closeDataQuietly();
        error(ftpProtocolError);
        finish();
        return;
    }
    sendCommand(QStringLiteral("REST %1").arg(m_remoteSize), &TMFtp::restUploadReply);
}

void TMFtp::restUploadReply(const QString &line)
{
    // Only a 3xx answer to REST, normally 350, accepts the offset; otherwise the upload fails
    // instead of starting again from zero.
    if (line.startsWith(QLatin1Char('3'))) {
        sendCommand(QStringLiteral("STOR ") + m_remoteFile, &TMFtp::storReply);
        return;
    }
    closeDataQuietly();
    error(ftpResumeFailed, QStringLiteral("Failed to resume uploading file"));
    finish();
}

void TMFtp::storReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('1'))) {
        // The server is ready for the data (125 or 150): only now does it flow.
        m_handler = &TMFtp::storFinalReply;
        // m_uploadGo is one gate of startUploadWriter and m_uploadOpen, set in uploadStarted, is
        // the other; whichever is set second starts the writer.
        m_uploadGo = true;
        startUploadWriter();
        return;
    }
    // A reply that is not 1xx is already final, such as a refusal, so it is handled as the end of
    // the transfer.
    storFinalReply(line);
}

void TMFtp::storFinalReply(const QString &line)
{
    m_replyDone = true;
    if (!m_dataDone) {
        // The server ended the upload while data was still to go: whatever it says, the file is
        // not whole. The data connection is dropped now so that its close ends nothing twice.
        closeDataQuietly();
        m_dataDone = true;
        if (line.startsWith(QLatin1Char('2')))
            error(ftpDataError, QStringLiteral("The server ended the upload before all data was sent"));
        else
            error(ftpPermissionDenied, kAccessDenied);
        finish();
        return;
    }
    // Once all data is sent, only a 2xx reply counts as success.
    if (!line.startsWith(QLatin1Char('2')))
        error(ftpPermissionDenied, kAccessDenied);
    finish();
}

void TMFtp::uploadStarted()
{
    // A nonzero error on the data socket here is reported unless the upload is being aborted.
    const quint16 e = m_dataSocket->LastError;
    if (e != 0) {
        if (!m_aborting)
            fatalError(ftpDataError, sockerr::classify(e).text);
        return;
    }
    m_bytesTransferred = 0;
    m_partialData.clear();
    // The size is read once; the writer sends up to this size.
    m_localSize = m_localStream ? m_localStream->size() : 0;
    m_uploadOpen = true;
    touchData();
    info(ftpFileSize, QString::number(m_localSize));
    startUploadWriter();
}

void TMFtp::startUploadWriter()
{
    // The queued call makes every writer run start from the event loop, and m_writerQueued keeps
    // at most one run pending.
    if (!m_uploadGo || !m_uploadOpen || m_writerQueued || m_dataDone)
        return;
    m_writerQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_writerQueued = false;
        uploadWriter();
    }, Qt::QueuedConnection);
}

void TMFtp::uploadWriter()
{
    if (!m_localStream || m_dataDone || !m_uploadGo || !m_uploadOpen || m_aborting)
        return;
    QFileDevice &file = *m_localStream;
    TMSocket &data = *m_dataSocket;
    char chunk[kUploadChunk];
    // budget counts the bytes of this run; after 8 MiB the writer queues itself again.
    qint64 budget = kUploadTurn;
    while (file.pos() < m_localSize) {
        const qint64 size = std::min(kUploadChunk, m_localSize - file.pos());
        // A short read stops the loop with m_operationOk false, so m_uploadAllSent stays false
        // while dataFinished still runs.
        if (file.read(chunk, size) != size) {
            error(ftpFileRead, file.errorString());
            m_operationOk = false;
            break;
        }
        qint64 sent = 0;
        while (sent < size) {
            // The flag is on only for this send, so that a full socket buffer shows up in
            // LastError as kWouldBlock.
            data.WouldBlockIsError = true;
            sent += data.SendData(chunk + sent, size - sent);
            data.WouldBlockIsError = false;
            if (data.LastError == sockerr::kWouldBlock) {
                // Nothing is buffered twice: the unsent part is read again when there is room,
                // which the socket announces.
                file.seek(file.pos() - (size - sent));
                // Example: if 40000 bytes of a 65536-byte chunk went, the file moves back 25536
                // bytes and 40000 is counted as transferred.
                m_bytesTransferred += sent;
                if (sent > 0)
                    touchData();
                info(ftpDataTrace, QString());
                return;
            }
            if (data.LastError != 0) {
                m_bytesTransferred += sent;
                fatalError(ftpDataError, sockerr::classify(data.LastError).text);
                return;
            }
        }
        m_bytesTransferred += sent;
        touchData();
        budget -= sent;
        if (budget <= 0 && file.pos() < m_localSize) {
            info(ftpDataTrace, QString());
            startUploadWriter(); // the event loop gets its turn, then the upload goes on
            return;
        }
    }
    info(ftpDataTrace, QString());
    // The upload counts as fully sent only if no read failed and the position reached the size
    // taken in uploadStarted.
    m_uploadAllSent = m_operationOk && file.pos() >= m_localSize;
    dataFinished();
}
