// File transfers over the data connection: TYPE, PORT or PASV, then RETR or STOR, with resume.
//
// Safety of local files: a download that overwrites an existing file writes beside it and replaces
// it only when all data has arrived and the server has confirmed the transfer, so a failed or
// refused download leaves the old file as it was. A new file and a resumed file are written in
// place, so that a broken download can be resumed later.
#include "ftp.h"

#include "socket_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {
// Error text shared by every refused RETR or STOR reply and by a STOR whose final reply is not
// 2xx.
const QString kAccessDenied = QStringLiteral("Access denied or file not found");
// Uploads send 64 KiB at a time (a would-block rewinds the file by what did not go) and give the
// event loop a turn after each 8 MiB; downloads read at most 4 MiB per notification.
constexpr qint64 kUploadChunk = 64 * 1024;
// With 64 KiB chunks this is 128 chunks (8 MiB / 64 KiB) before uploadWriter queues itself again
// and returns.
constexpr qint64 kUploadTurn = 8 * 1024 * 1024;
// Size of the stack buffer that downloadData hands to each ReceiveData call.
constexpr qint64 kReceiveBlock = 64 * 1024;
// At most 64 full blocks (4 MiB / 64 KiB) are read per call of downloadData before it returns.
constexpr qint64 kReceiveTurn = 4 * 1024 * 1024;
} // namespace

// --- the data connection ---

void TMFtp::askType(const QString &letter, Handler next)
{
    // TYPE is sent only when the letter differs from the last one recorded; otherwise the next
    // step runs at once with a made-up "299", which every step accepts because it starts with '2'.
    if (letter != m_lastType) {
        m_lastType = letter;
        sendCommand(QStringLiteral("TYPE ") + letter, next);
        return;
    }
    (this->*next)(QStringLiteral("299"));
}

// The reply is that of TYPE, or the made-up "299"; anything but 2xx ends the operation before any
// data socket is touched.
void TMFtp::requestDataConnection(const QString &reply)
{
    if (!reply.startsWith(QLatin1Char('2'))) {
        error(ftpProtocolError);
        finish();
        return;
    }
    // Upload data flows only once both gates are open: m_uploadGo when STOR gets its 1xx,
    // m_uploadOpen when the data connection is up. They may open in either order, so both start
    // closed here.
    m_uploadGo = false;
    m_uploadOpen = false;
    // The callbacks are in place before any connection can come: some servers connect to the
    // listener as soon as they get PORT.
    installDataCallbacks(m_dataKind == DataKind::Upload);
    m_dataLive = true;
    touchData();
    // Passive mode: pasvReply connects to the server and then runs m_nextStep itself.
    if (Passive) {
        sendCommand(QStringLiteral("PASV"), &TMFtp::pasvReply);
        return;
    }
    // Active mode: listen on the local address with port 0 so the system picks a free port, then
    // announce that address and port with PORT.
    const QString local = GetLocalAddress();
    m_listenSocket->RecreateSocket();
    m_listenSocket->SetAddress(local);
    m_listenSocket->SetPort(0);
    m_listenSocket->Listen();
    const quint16 port = m_listenSocket->GetLocalPort();
    // A port of 0 after Listen means nothing was bound, even when LastError stays 0.
    if (m_listenSocket->LastError != 0 || port == 0) {
        error(ftpTransferPort, sockerr::classify(m_listenSocket->LastError).text);
        closeDataQuietly();
        finish();
        return;
    }
    m_partialData.clear();
    sendCommand(QStringLiteral("PORT ") + ftptext::portArgument(m_listenSocket->GetLocalAddress(), port), m_nextStep);
}

// Handles the PASV reply: takes the port from the 227 text, connects the data socket and then runs
// m_nextStep as if a 2xx had come.
void TMFtp::pasvReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('2'))) {
        error(ftpProtocolError);
        finish();
        return;
    }
    const std::optional<ftptext::PasvTarget> target = ftptext::parsePasvReply(line);
    if (!target) {
        error(ftpProtocolError, QStringLiteral("Invalid passive mode reply"));
        finish();
        return;
    }
    // Only the port is taken from the reply: the data goes to the server we are talking to, never
    // to an address a server (or someone in between) names.
    const QString peer = GetPeerAddress();
    // A different address in the reply is only logged; the connection goes to the peer address
    // either way.
    if (target->address != peer)
        info(ftpDebug, QStringLiteral("The server named %1 for the data connection; using %2").arg(target->address, peer));
    m_partialData.clear();
    m_dataSocket->RecreateSocket();
    m_dataSocket->SetAddress(peer);
    m_dataSocket->SetPort(target->port);
    m_dataSocket->Connect();
    // Only a failure reported at once by Connect ends the session here; a later failure shows up
    // when OnConnected runs dataConnected or uploadStarted.
    if (m_dataSocket->LastError != 0) {
        const sockerr::Classified c = sockerr::classify(m_dataSocket->LastError);
        fatalError(ftpDataError, c.text);
        return;
    }
    (this->*m_nextStep)(QStringLiteral("299"));
}

// Sets which handler reads the data socket: none for uploads (they only write), listingData or
// downloadData otherwise. Every kind ends in dataFinished when the socket closes. Passive mode
// starts on the data socket's connect; active mode starts on the listener's accept.
void TMFtp::installDataCallbacks(bool upload)
{
    TMSocket &data = *m_dataSocket;
    if (upload)
        data.OnDataAvailable = nullptr;
    else if (m_dataKind == DataKind::Listing)
        data.OnDataAvailable = [this](TMSocket *) { listingData(); };
    else
        data.OnDataAvailable = [this](TMSocket *) { downloadData(); };
    data.OnDisconnected = [this](TMSocket *) { dataFinished(); };
    data.OnReadyToSend = upload ? TMSocket::Callback([this](TMSocket *) { uploadWriter(); }) : TMSocket::Callback();
    const auto started = [this, upload](TMSocket *) { upload ? uploadStarted() : dataConnected(); };
    if (Passive) {
        data.OnConnected = started;
        m_listenSocket->OnAcceptReady = nullptr;
    } else {
        data.OnConnected = nullptr;
        m_listenSocket->OnAcceptReady = [this](TMSocket *) { onAcceptReady(); };
    }
}

// Runs when the listener has a connection waiting in active mode.
void TMFtp::onAcceptReady()
{
    if (m_dataSocket->SocketConnected)
        return; // one data connection per transfer; the listener is closed once it has it
    m_dataSocket->Accept(*m_listenSocket);
    // When Accept fails, LastError stays nonzero and falls through to uploadStarted or
    // dataConnected, which report it.
    if (m_dataSocket->LastError == 0) {
        // Only the server we are talking to may connect; anyone else is turned away.
        const QString from = m_dataSocket->GetPeerAddress();
        // A stranger's connection is closed, and the listener stays open so the real server can
        // still connect.
        if (from != GetPeerAddress()) {
            info(ftpDebug, QStringLiteral("Refused a data connection from ") + from);
            m_dataSocket->CloseSilently();
            return;
        }
        // Nobody else gets in: a later caller could neither add bytes nor replace this connection.
        m_listenSocket->OnAcceptReady = nullptr;
        m_listenSocket->CloseSilently();
    }
    if (m_dataKind == DataKind::Upload)
        uploadStarted();
    else
        dataConnected();
}

// Runs when the data connection is up for a download or listing. It zeroes the byte count and the
// partial buffer on success. A failure is reported unless an abort is under way or the error is
// kNotSocket.
void TMFtp::dataConnected()
{
    const quint16 e = m_dataSocket->LastError;
    if (e == 0) {
        m_bytesTransferred = 0;
        m_partialData.clear();
        touchData();
        return;
    }
    if (!m_aborting && e != sockerr::kNotSocket)
        fatalError(ftpDataError, sockerr::classify(e).text);
}

// Unlike closeDataQuietly, this leaves the callbacks in place. dataFinished sets m_dataDone before
// calling it, so a close that calls back in returns at once.
void TMFtp::closeBothDataSockets()
{
    m_dataSocket->Disconnect();
    m_listenSocket->Disconnect();
}

// Callbacks are removed before each Disconnect so that the close reaches no handler. It is used on
// failures and after a transfer is finalized.
void TMFtp::closeDataQuietly()
{
    m_dataLive = false;
    m_dataTimer->stop();
    for (TMSocket *s : {m_dataSocket.get(), m_listenSocket.get()}) {
        s->OnConnected = nullptr;
        s->OnDisconnected = nullptr;
        s->OnDataAvailable = nullptr;
        s->OnReadyToSend = nullptr;
        s->OnAcceptReady = nullptr;
        s->Disconnect();
    }
}

// Ends the data side: on the socket's close for downloads and listings, or from uploadWriter after
// the last byte.
void TMFtp::dataFinished()
{
    if (m_dataDone)
        return;
    m_dataDone = true; // before anything that could call back here
    m_dataLive = false;
    m_dataTimer->stop();
    m_dataSocket->OnConnected = nullptr;
    // Drains what is still buffered through the reader; for uploads OnDataAvailable is null, so
    // nothing is read.
    if (m_dataSocket->OnDataAvailable)
        m_dataSocket->OnDataAvailable(m_dataSocket.get()); // what is still waiting
    closeBothDataSockets();
    if (m_localStream && m_dataKind != DataKind::Upload)
        m_localStream->flush();
    if (m_dataKind == DataKind::Listing)
        info(ftpDirectoryRefresh);
    info(ftpTransferDone);
    // A transfer ends only when both the data side and the final 2xx reply are done. Whichever
    // comes second calls finish; retrReply and storFinalReply make the same check from the reply
    // side.
    if (m_replyDone)
        finish();
    else
        restartReplyLimit(); // the final reply is owed now, within the usual limit
}

// --- local files ---

bool TMFtp::openDownload(bool overwriteExisting, bool append)
{
    // With overwriteExisting, a QSaveFile writes to a temporary file and replaces the target only
    // on commit. Otherwise a plain QFile is appended to for a resume, or truncated for a new file.
    m_localStream.reset();
    if (overwriteExisting) {
        auto f = std::make_unique<QSaveFile>(m_localFile);
        if (!f->open(QIODevice::WriteOnly))
            return false;
        m_localStream = std::move(f);
        return true;
    }
    auto f = std::make_unique<QFile>(m_localFile);
    if (!f->open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_localStream = std::move(f);
    return true;
}

// Drops the local file after a write error; a QSaveFile's target is left untouched, while a plain
// file keeps what was already written.
void TMFtp::closeLocalFile()
{
    if (!m_localStream)
        return;
    if (auto *save = dynamic_cast<QSaveFile *>(m_localStream.get()))
        save->cancelWriting(); // the old file stays
    m_localStream.reset();
}

// m_transferActive makes this run once per transfer; a second call returns at once.
void TMFtp::finalizeTransfer()
{
    if (!m_transferActive)
        return;
    m_transferActive = false;
    // Success needs the operation unfailed, the data side done, the final reply received and no
    // abort.
    bool ok = m_operationOk && m_dataDone && m_replyDone && !m_aborting;
    if (m_dataKind == DataKind::Upload && !m_uploadAllSent)
        ok = false; // the server may say 226, but it did not get the whole file
    if (m_localStream) {
        // The old file is replaced only when everything succeeded. commit itself can fail, which
        // then turns ok false.
        if (auto *save = dynamic_cast<QSaveFile *>(m_localStream.get())) {
            if (ok)
                ok = save->commit();
            else
                save->cancelWriting();
        } else if (m_dataKind != DataKind::Upload) {
            ok = m_localStream->flush() && ok;
            // A new file that got nothing from a failed download is not left behind.
            const bool dropEmpty = !ok && !m_resumeAppend && m_localStream->size() == 0;
            m_localStream.reset();
            if (dropEmpty)
                QFile::remove(m_localFile);
        }
        m_localStream.reset();
    }
    m_lastTransferOk = ok;
    // In a batch one failed file makes the whole batch fail, while the following files still go.
    if (m_batchMode || m_op == opBatchUpload)
        m_batchAllOk = m_batchAllOk && ok;
    // Whatever the data connection still does belongs to no operation any more.
    closeDataQuietly();
}

void TMFtp::clearBatchItem() { m_batchItemPending = false; }

// --- download ---

void TMFtp::GetFile(const QString &remoteFile, const QString &localFile)
{
    // When startOperation refuses, GetFile returns with no state changed.
    if (!startOperation(opDownload))
        return;
    m_remoteFile = remoteFile;
    m_localFile = localFile;
    m_lastTransferOk = false;
    // An empty remote name reports ftpFileNotFound, an empty local name ftpFileOpen.
    if (remoteFile.isEmpty() || localFile.isEmpty()) {
        clearBatchItem();
        error(remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen);
        finish();
        waitWhileBusy();
        return;
    }
    m_dataKind = DataKind::Download;
    m_resumeAppend = false;
    m_dataDone = false;
    m_replyDone = false;
    m_transferActive = true;
    // "I" (image) for binary transfers, "A" for ASCII.
    const QString letter = TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A");
    // An existing file waits for the user's choice after TYPE. A new file is created before any
    // command, so a file that cannot be created sends nothing.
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

// Asks OnFtpNeedInfo with niOverwrite. "Resume" resumes; an empty answer (also when no handler is
// set) or "Overwrite" overwrites; any other answer ends the operation without error.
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
        // Without SIZE support, a made-up "500" takes the same path as a server that refuses SIZE.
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

// TYPE is already done, so the data connection is requested at once, with the local file opened
// through QSaveFile.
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
    if (line.startsWith(QLatin1String("50"))) {
        m_sizeSupported = false;
        line = QStringLiteral("213 %1").arg(localSize);
    }
    if (!line.startsWith(QLatin1Char('2'))) {
        plainDownload();
        return;
    }
    m_remoteSize = ftptext::numberAfterCode(line);
    // For example, local 1000 bytes and remote 2500: the file is opened for append, REST 1000 is
    // sent and RETR brings the other 1500 bytes. An empty local file or a smaller remote file
    // falls through to overwriting.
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
        // m_localSize is the offset that restDownloadStep sends with REST.
        m_localSize = localSize;
        m_resumeAppend = true;
        m_nextStep = &TMFtp::restDownloadStep;
        requestDataConnection(QStringLiteral("299"));
        return;
    }
    info(ftpNotSupportResume, QStringLiteral("I don't know how to resume this file, I will overwrite it"));
    plainDownload();
}

// Reply to PORT, or the made-up "299" after PASV connected.
void TMFtp::retrStep(const QString &line)
{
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

// REST is accepted with a 3xx (350); only then is RETR sent. Any other reply drops the data
// connection and fails the resume.
void TMFtp::restDownloadReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('3'))) {
        sendCommand(QStringLiteral("RETR ") + m_remoteFile, &TMFtp::retrReply);
        return;
    }
    closeDataQuietly();
    error(ftpResumeFailed, QStringLiteral("Failed to resume downloading file"));
    finish();
}

// A 1xx reply is preliminary: its announced size is passed on and the final reply is still
// awaited. A 2xx reply finishes only when the data side is also done; otherwise dataFinished
// finishes later.
void TMFtp::retrReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('1'))) {
        if (const std::optional<QString> size = ftptext::sizeFromOpeningReply(line))
            info(ftpFileSize, *size);
        return;
    }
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
    for (qint64 taken = 0; taken < kReceiveTurn;) {
        const qint64 n = m_dataSocket->ReceiveData(buffer, sizeof buffer);
        // n <= 0 with LastError 0 only means nothing more is waiting now.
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
        if (m_localStream->write(buffer, n) != n) {
            error(ftpFileWrite, m_localStream->errorString());
            closeLocalFile();
        }
    }
}

// --- upload ---

void TMFtp::PutFile(const QString &localFile, const QString &remoteFile)
{
    // Inside a batch, startNextBatchFile calls this while the batch operation is held, so
    // startOperation is skipped, and so is waitWhileBusy further down.
    const bool inBatch = m_op == opBatchUpload && m_batchMode;
    if (!inBatch && !startOperation(opUpload))
        return;
    m_remoteFile = remoteFile;
    m_localFile = localFile;
    if (!inBatch)
        m_lastTransferOk = false;
    // Failing one batch file marks the batch as failed and ends this item.
    const auto refuse = [&](FtpError kind, const QString &text) {
        clearBatchItem();
        if (inBatch)
            m_batchAllOk = false;
        error(kind, text);
        finish();
    };
    if (remoteFile.isEmpty() || localFile.isEmpty()) {
        refuse(remoteFile.isEmpty() ? ftpFileNotFound : ftpFileOpen, QString());
    } else {
        auto f = std::make_unique<QFile>(localFile);
        if (!f->open(QIODevice::ReadOnly)) {
            refuse(ftpFileOpen, QStringLiteral("Cannot open ") + localFile);
        } else {
            m_localStream = std::move(f);
            m_dataKind = DataKind::Upload;
            m_transferActive = true;
            m_dataDone = false;
            m_replyDone = false;
            askType(TransferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"),
                    &TMFtp::uploadAfterType);
        }
    }
    if (!inBatch)
        waitWhileBusy();
}

// SIZE is asked only when both resume and SIZE are thought supported; otherwise the upload starts
// from the beginning.
void TMFtp::uploadAfterType(const QString &)
{
    m_remoteSize = 0;
    if (m_resumeSupported && m_sizeSupported)
        sendCommand(QStringLiteral("SIZE ") + m_remoteFile, &TMFtp::uploadSizeReply);
    else
        startUpload(false);
}

// A 50x reply marks SIZE unsupported for later transfers. Any other non-2xx reply (for example 550
// for a file the server does not have) or a size of 0 leads to a fresh upload.
void TMFtp::uploadSizeReply(const QString &line)
{
    if (line.startsWith(QLatin1String("50"))) {
        m_sizeSupported = false;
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
    if (OnFtpNeedInfo)
        OnFtpNeedInfo(this, niOverwrite, answer);
    if (answer == QLatin1String("Resume")) {
        // For example, remote 4096 bytes of a 10000-byte file: reading starts at 4096, REST 4096
        // is sent, and STOR carries the remaining 5904 bytes.
        m_localStream->seek(m_remoteSize);
        startUpload(true);
    } else if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        startUpload(false);
    } else {
        m_transferActive = false;
        m_lastTransferOk = true; // asked to leave the file alone: nothing failed
        m_localStream.reset();
        if (!m_batchMode)
            m_op = opNone;
        finish();
    }
}

// A fresh upload rewinds the file; a resume keeps the offset set in uploadSizeReply.
void TMFtp::startUpload(bool resume)
{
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
    // The offset is the remote size read from SIZE, matching where the local file was positioned.
    sendCommand(QStringLiteral("REST %1").arg(m_remoteSize), &TMFtp::restUploadReply);
}

void TMFtp::restUploadReply(const QString &line)
{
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
    // After a 1xx reply, the next reply is the final one, so the handler is switched to
    // storFinalReply and the writer gate opens. A reply without 1xx (for example 550) is final at
    // once.
    if (line.startsWith(QLatin1Char('1'))) {
        // The server is ready for the data (125 or 150): only now does it flow.
        m_handler = &TMFtp::storFinalReply;
        m_uploadGo = true;
        startUploadWriter();
        return;
    }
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
    // With the data complete, only a non-2xx reply counts as an error; finalizeTransfer still
    // checks m_uploadAllSent.
    if (!line.startsWith(QLatin1Char('2')))
        error(ftpPermissionDenied, kAccessDenied);
    finish();
}

// Runs when the upload's data connection is up. m_localSize becomes the full file size, and the
// writer reads from the current position (0 or the resume offset) up to it.
void TMFtp::uploadStarted()
{
    const quint16 e = m_dataSocket->LastError;
    if (e != 0) {
        if (!m_aborting)
            fatalError(ftpDataError, sockerr::classify(e).text);
        return;
    }
    m_bytesTransferred = 0;
    m_partialData.clear();
    m_localSize = m_localStream ? m_localStream->size() : 0;
    m_uploadOpen = true;
    touchData();
    info(ftpFileSize, QString::number(m_localSize));
    startUploadWriter();
}

// Queues the writer so it runs from the event loop rather than inside a socket callback.
// m_writerQueued keeps at most one call pending, and the writer starts only when both gates are
// open.
void TMFtp::startUploadWriter()
{
    if (!m_uploadGo || !m_uploadOpen || m_writerQueued || m_dataDone)
        return;
    m_writerQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_writerQueued = false;
        uploadWriter();
    }, Qt::QueuedConnection);
}

// Called through the queue or directly by the data socket's OnReadyToSend.
void TMFtp::uploadWriter()
{
    if (!m_localStream || m_dataDone || !m_uploadGo || !m_uploadOpen || m_aborting)
        return;
    QFileDevice &file = *m_localStream;
    TMSocket &data = *m_dataSocket;
    char chunk[kUploadChunk];
    qint64 budget = kUploadTurn;
    while (file.pos() < m_localSize) {
        const qint64 size = std::min(kUploadChunk, m_localSize - file.pos());
        if (file.read(chunk, size) != size) {
            error(ftpFileRead, file.errorString());
            m_operationOk = false;
            break;
        }
        qint64 sent = 0;
        while (sent < size) {
            // Would-block is treated as an error only around this send, so a full socket buffer
            // shows up in LastError as kWouldBlock.
            data.WouldBlockIsError = true;
            sent += data.SendData(chunk + sent, size - sent);
            data.WouldBlockIsError = false;
            if (data.LastError == sockerr::kWouldBlock) {
                // Nothing is buffered twice: the unsent part is read again when there is room,
                // which the socket announces.
                file.seek(file.pos() - (size - sent));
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
        // Yields only while bytes remain; the last chunk falls through to the end of the loop.
        if (budget <= 0 && file.pos() < m_localSize) {
            info(ftpDataTrace, QString());
            startUploadWriter(); // the event loop gets its turn, then the upload goes on
            return;
        }
    }
    info(ftpDataTrace, QString());
    // All is sent only if no read failed and the position reached the file size. After a read
    // error the loop breaks, and finalizeTransfer then reports failure.
    m_uploadAllSent = m_operationOk && file.pos() >= m_localSize;
    // Closing the data connection tells the server the file has ended.
    dataFinished();
}

// --- batch upload ---

void TMFtp::PutFiles(const QStringList &localFiles, const QStringList &remoteFiles)
{
    // An empty list, or lists of different lengths, start nothing.
    if (localFiles.isEmpty() || localFiles.size() != remoteFiles.size())
        return;
    if (!startOperation(opBatchUpload))
        return;
    m_batchMode = true;
    m_batchAllOk = true;
    m_lastTransferOk = false;
    m_batchLocal = localFiles;
    m_batchRemote = remoteFiles;
    m_batchIndex = 0;
    startNextBatchFile();
    waitWhileBusy();
}

// Starts the next file of the batch. After the last one it leaves batch mode, reports the combined
// result in m_lastTransferOk and finishes.
void TMFtp::startNextBatchFile()
{
    if (!m_batchMode || m_batchIndex >= m_batchLocal.size()) {
        if (m_batchMode) {
            m_batchMode = false;
            m_lastTransferOk = m_batchAllOk;
            finish();
        }
        return;
    }
    // The index moves on before PutFile, so a re-entry from inside that call goes to the following
    // file.
    const qsizetype i = m_batchIndex++;
    m_batchItemPending = true;
    PutFile(m_batchLocal[i], m_batchRemote[i]);
}
