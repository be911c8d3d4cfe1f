// The data connection of listings and transfers: TYPE, PORT or PASV, accepting the server's
// connection, its end, and the local file's fate when a transfer ends.
//
// Safety of local files: a download that overwrites an existing file writes beside it and replaces
// it only when all data has arrived and the server has confirmed the transfer, so a failed or
// refused download leaves the old file as it was. A new file and a resumed file are written in
// place, so that a broken download can be resumed later.
#include "ftp.h"

#include "socket_errors.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>

// --- the data connection ---

void TMFtp::askType(const QString &letter, Handler next)
{
    if (letter != m_lastType) {
        m_lastType = letter;
        sendCommand(QStringLiteral("TYPE ") + letter, next);
        return;
    }
    (this->*next)(QStringLiteral("299"));
}

void TMFtp::requestDataConnection(const QString &reply)
{
    if (!reply.startsWith(QLatin1Char('2'))) {
        error(ftpProtocolError);
        finish();
        return;
    }
    m_uploadGo = false;
    m_uploadOpen = false;
    // The callbacks are in place before any connection can come: some servers connect to the
    // listener as soon as they get PORT.
    installDataCallbacks(m_dataKind == DataKind::Upload);
    m_dataLive = true;
    touchData();
    if (Passive) {
        sendCommand(QStringLiteral("PASV"), &TMFtp::pasvReply);
        return;
    }
    const QString local = GetLocalAddress();
    m_listenSocket->RecreateSocket();
    m_listenSocket->SetAddress(local);
    m_listenSocket->SetPort(0);
    m_listenSocket->Listen();
    const quint16 port = m_listenSocket->GetLocalPort();
    if (m_listenSocket->LastError != 0 || port == 0) {
        error(ftpTransferPort, sockerr::classify(m_listenSocket->LastError).text);
        closeDataQuietly();
        finish();
        return;
    }
    m_partialData.clear();
    sendCommand(QStringLiteral("PORT ") + ftptext::portArgument(m_listenSocket->GetLocalAddress(), port), m_nextStep);
}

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
    if (target->address != peer)
        info(ftpDebug, QStringLiteral("The server named %1 for the data connection; using %2").arg(target->address, peer));
    m_partialData.clear();
    m_dataSocket->RecreateSocket();
    m_dataSocket->SetAddress(peer);
    m_dataSocket->SetPort(target->port);
    m_dataSocket->Connect();
    if (m_dataSocket->LastError != 0) {
        const sockerr::Classified c = sockerr::classify(m_dataSocket->LastError);
        fatalError(ftpDataError, c.text);
        return;
    }
    (this->*m_nextStep)(QStringLiteral("299"));
}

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

void TMFtp::onAcceptReady()
{
    if (m_dataSocket->SocketConnected)
        return; // one data connection per transfer; the listener is closed once it has it
    m_dataSocket->Accept(*m_listenSocket);
    if (m_dataSocket->LastError == 0) {
        // Only the server we are talking to may connect; anyone else is turned away.
        const QString from = m_dataSocket->GetPeerAddress();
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

void TMFtp::closeBothDataSockets()
{
    m_dataSocket->Disconnect();
    m_listenSocket->Disconnect();
}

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

void TMFtp::dataFinished()
{
    if (m_dataDone)
        return;
    m_dataDone = true; // before anything that could call back here
    m_dataLive = false;
    m_dataTimer->stop();
    m_dataSocket->OnConnected = nullptr;
    if (m_dataSocket->OnDataAvailable)
        m_dataSocket->OnDataAvailable(m_dataSocket.get()); // what is still waiting
    closeBothDataSockets();
    if (m_localStream && m_dataKind != DataKind::Upload)
        m_localStream->flush();
    if (m_dataKind == DataKind::Listing)
        info(ftpDirectoryRefresh);
    info(ftpTransferDone);
    if (m_replyDone)
        finish();
    else
        restartReplyLimit(); // the final reply is owed now, within the usual limit
}

// --- local files ---

bool TMFtp::openDownload(bool overwriteExisting, bool append)
{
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

void TMFtp::closeLocalFile()
{
    if (!m_localStream)
        return;
    if (auto *save = dynamic_cast<QSaveFile *>(m_localStream.get()))
        save->cancelWriting(); // the old file stays
    m_localStream.reset();
}

void TMFtp::finalizeTransfer()
{
    if (!m_transferActive)
        return;
    m_transferActive = false;
    bool ok = m_operationOk && m_dataDone && m_replyDone && !m_aborting;
    if (m_dataKind == DataKind::Upload && !m_uploadAllSent)
        ok = false; // the server may say 226, but it did not get the whole file
    if (m_localStream) {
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
    if (m_batchMode || m_op == opBatchUpload)
        m_batchAllOk = m_batchAllOk && ok;
    // Whatever the data connection still does belongs to no operation any more.
    closeDataQuietly();
}

void TMFtp::clearBatchItem() { m_batchItemPending = false; }
