#include "ftp_upload_op.h"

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

FtpUploadOp::FtpUploadOp(TMFtp &ftp, const QString &localFile, const QString &remoteFile, bool inBatch)
    : FtpDataOp(ftp, Kind::Upload), m_inBatch(inBatch)
{
    m_localFile = localFile;
    m_remoteFile = remoteFile;
}

void FtpUploadOp::start()
{
    TMFtp &f = m_ftp;
    if (!m_inBatch)
        f.m_lastTransferOk = false;
    if (m_remoteFile.isEmpty() || m_localFile.isEmpty()) {
        f.error(m_remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen, QString());
        end();
        return;
    }
    auto file = std::make_unique<QFile>(m_localFile);
    if (!file->open(QIODevice::ReadOnly)) {
        f.error(ftpFileOpen, QStringLiteral("Cannot open ") + m_localFile);
        end();
        return;
    }
    m_localStream = std::move(file);
    m_transferActive = true;
    askType(f.TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"), [this](const QString &) {
        if (m_ftp.m_resumeSupported && m_ftp.m_sizeSupported)
            send(QStringLiteral("SIZE ") + m_remoteFile, [this](const QString &l) { sizeReply(l); });
        else
            startUpload(false);
    });
}

void FtpUploadOp::sizeReply(const QString &line)
{
    TMFtp &f = m_ftp;
    if (line.startsWith(QLatin1String("50"))) {
        f.m_sizeSupported = false;
        startUpload(false);
        return;
    }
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
    if (f.OnFtpNeedInfo)
        f.OnFtpNeedInfo(&f, niOverwrite, answer);
    if (answer == QLatin1String("Resume")) {
        m_localStream->seek(m_remoteSize);
        startUpload(true);
    } else if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        startUpload(false);
    } else {
        leaveAlone(true); // asked to leave the file alone: nothing failed
    }
}

void FtpUploadOp::startUpload(bool resume)
{
    if (!resume)
        m_localStream->seek(0);
    m_transfer = {QStringLiteral("STOR ") + m_remoteFile, [this](const QString &l) { storReply(l); },
                  resume ? m_remoteSize : -1, QStringLiteral("Failed to resume uploading file")};
    requestDataConnection(QStringLiteral("299"));
}

void FtpUploadOp::storReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('1'))) {
        // The server is ready for the data (125 or 150): only now does it flow.
        setNext([this](const QString &l) { storFinalReply(l); });
        m_go = true;
        queueWriter();
        return;
    }
    storFinalReply(line);
}

void FtpUploadOp::storFinalReply(const QString &line)
{
    m_replyDone = true;
    if (!m_dataDone) {
        // The server ended the upload while data was still to go: whatever it says, the file is
        // not whole. The data connection is dropped now so that its close ends nothing twice.
        m_ftp.closeDataQuietly();
        m_dataDone = true;
        if (line.startsWith(QLatin1Char('2')))
            m_ftp.error(ftpDataError, QStringLiteral("The server ended the upload before all data was sent"));
        else
            m_ftp.error(ftpPermissionDenied, kAccessDenied);
        end();
        return;
    }
    if (!line.startsWith(QLatin1Char('2')))
        m_ftp.error(ftpPermissionDenied, kAccessDenied);
    end();
}

void FtpUploadOp::dataOpened()
{
    TMFtp &f = m_ftp;
    const quint16 e = f.m_dataSocket->LastError;
    if (e != 0) {
        if (!m_aborting)
            f.fatalError(ftpDataError, sockerr::classify(e).text);
        return;
    }
    f.m_bytesTransferred = 0;
    m_localSize = m_localStream ? m_localStream->size() : 0;
    m_open = true;
    f.touchData();
    f.info(ftpFileSize, QString::number(m_localSize));
    queueWriter();
}

void FtpUploadOp::queueWriter()
{
    if (!m_go || !m_open || m_writerQueued || m_dataDone)
        return;
    m_writerQueued = true;
    // Posted with this operation as context: it goes with the operation.
    QMetaObject::invokeMethod(this, [this] {
        m_writerQueued = false;
        writeData();
    }, Qt::QueuedConnection);
}

void FtpUploadOp::writeData()
{
    if (!m_localStream || m_dataDone || !m_go || !m_open || m_aborting || ended())
        return;
    TMFtp &f = m_ftp;
    QFileDevice &file = *m_localStream;
    TMSocket &data = *f.m_dataSocket;
    char chunk[kUploadChunk];
    qint64 budget = kUploadTurn;
    while (file.pos() < m_localSize) {
        const qint64 size = std::min(kUploadChunk, m_localSize - file.pos());
        if (file.read(chunk, size) != size) {
            f.error(ftpFileRead, file.errorString());
            break;
        }
        qint64 sent = 0;
        while (sent < size) {
            data.WouldBlockIsError = true;
            sent += data.SendData(chunk + sent, size - sent);
            data.WouldBlockIsError = false;
            if (data.LastError == sockerr::kWouldBlock) {
                // Nothing is buffered twice: the unsent part is read again when there is room,
                // which the socket announces.
                file.seek(file.pos() - (size - sent));
                f.m_bytesTransferred += sent;
                if (sent > 0)
                    f.touchData();
                f.info(ftpDataTrace, QString());
                return;
            }
            if (data.LastError != 0) {
                f.m_bytesTransferred += sent;
                f.fatalError(ftpDataError, sockerr::classify(data.LastError).text);
                return;
            }
        }
        f.m_bytesTransferred += sent;
        f.touchData();
        budget -= sent;
        if (budget <= 0 && file.pos() < m_localSize) {
            f.info(ftpDataTrace, QString());
            queueWriter(); // the event loop gets its turn, then the upload goes on
            return;
        }
    }
    f.info(ftpDataTrace, QString());
    m_uploadAllSent = ok() && file.pos() >= m_localSize;
    dataFinished();
}
