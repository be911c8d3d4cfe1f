#include "ftp_data_op.h"

#include "ftp.h"
#include "socket_errors.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>

// --- the data connection ---

void FtpDataOp::askType(const QString &letter, Handler next)
{
    if (letter != m_ftp.m_lastType) {
        m_ftp.m_lastType = letter;
        send(QStringLiteral("TYPE ") + letter, std::move(next));
        return;
    }
    next(QStringLiteral("299"));
}

void FtpDataOp::failStep(FtpError kind, const QString &text)
{
    m_ftp.closeDataQuietly();
    m_ftp.error(kind, text);
    end();
}

void FtpDataOp::requestDataConnection(const QString &reply)
{
    TMFtp &f = m_ftp;
    if (!reply.startsWith(QLatin1Char('2'))) {
        f.error(ftpProtocolError);
        end();
        return;
    }
    // The callbacks are in place before any connection can come: some servers connect to the
    // listener as soon as they get PORT.
    installDataCallbacks();
    f.m_dataLive = true;
    f.touchData();
    if (f.Passive) {
        send(QStringLiteral("PASV"), [this](const QString &l) { pasvReply(l); });
        return;
    }
    TMSocket &listener = *f.m_listenSocket;
    const QString local = f.GetLocalAddress();
    listener.RecreateSocket();
    listener.SetAddress(local);
    listener.SetPort(0);
    listener.Listen();
    const quint16 port = listener.GetLocalPort();
    if (listener.LastError != 0 || port == 0) {
        failStep(ftpTransferPort, sockerr::classify(listener.LastError).text);
        return;
    }
    send(QStringLiteral("PORT ") + ftptext::portArgument(listener.GetLocalAddress(), port),
         [this](const QString &l) { sendTransfer(l); });
}

void FtpDataOp::pasvReply(const QString &line)
{
    TMFtp &f = m_ftp;
    if (!line.startsWith(QLatin1Char('2'))) {
        f.error(ftpProtocolError);
        end();
        return;
    }
    const std::optional<ftptext::PasvTarget> target = ftptext::parsePasvReply(line);
    if (!target) {
        f.error(ftpProtocolError, QStringLiteral("Invalid passive mode reply"));
        end();
        return;
    }
    // Only the port is taken from the reply: the data goes to the server we are talking to, never
    // to an address a server (or someone in between) names.
    const QString peer = f.GetPeerAddress();
    if (target->address != peer)
        f.info(ftpDebug, QStringLiteral("The server named %1 for the data connection; using %2").arg(target->address, peer));
    TMSocket &data = *f.m_dataSocket;
    data.RecreateSocket();
    data.SetAddress(peer);
    data.SetPort(target->port);
    data.Connect();
    if (data.LastError != 0) {
        f.fatalError(ftpDataError, sockerr::classify(data.LastError).text);
        return;
    }
    sendTransfer(QStringLiteral("299"));
}

void FtpDataOp::sendTransfer(const QString &wayReply)
{
    if (!wayReply.startsWith(QLatin1Char('2'))) {
        failStep(ftpProtocolError);
        return;
    }
    if (m_transfer.restartAt < 0) {
        send(m_transfer.command, m_transfer.reply);
        if (m_kind == Kind::Listing)
            m_ftp.info(ftpStartListing);
        return;
    }
    send(QStringLiteral("REST %1").arg(m_transfer.restartAt), [this](const QString &l) {
        if (l.startsWith(QLatin1Char('3')))
            send(m_transfer.command, m_transfer.reply);
        else
            failStep(ftpResumeFailed, m_transfer.resumeFailed);
    });
}

void FtpDataOp::installDataCallbacks()
{
    TMFtp &f = m_ftp;
    TMSocket &data = *f.m_dataSocket;
    const bool upload = m_kind == Kind::Upload;
    f.m_dataOwner = this;
    data.OnDataAvailable = upload ? TMSocket::Callback() : TMSocket::Callback([this](TMSocket *) { dataReadable(); });
    data.OnDisconnected = [this](TMSocket *) { dataFinished(); };
    data.OnReadyToSend = upload ? TMSocket::Callback([this](TMSocket *) { dataWritable(); }) : TMSocket::Callback();
    if (f.Passive) {
        data.OnConnected = [this](TMSocket *) { dataOpened(); };
        f.m_listenSocket->OnAcceptReady = nullptr;
    } else {
        data.OnConnected = nullptr;
        f.m_listenSocket->OnAcceptReady = [this](TMSocket *) { onAcceptReady(); };
    }
}

void FtpDataOp::onAcceptReady()
{
    TMFtp &f = m_ftp;
    TMSocket &data = *f.m_dataSocket;
    if (data.SocketConnected)
        return; // one data connection per transfer; the listener is closed once it has it
    data.Accept(*f.m_listenSocket);
    if (data.LastError == 0) {
        // Only the server we are talking to may connect; anyone else is turned away.
        const QString from = data.GetPeerAddress();
        if (from != f.GetPeerAddress()) {
            f.info(ftpDebug, QStringLiteral("Refused a data connection from ") + from);
            data.CloseSilently();
            return;
        }
        // Nobody else gets in: a later caller could neither add bytes nor replace this connection.
        f.m_listenSocket->OnAcceptReady = nullptr;
        f.m_listenSocket->CloseSilently();
    }
    dataOpened();
}

void FtpDataOp::dataOpened()
{
    TMFtp &f = m_ftp;
    const quint16 e = f.m_dataSocket->LastError;
    if (e == 0) {
        f.m_bytesTransferred = 0;
        f.touchData();
        return;
    }
    if (!m_aborting && e != sockerr::kNotSocket)
        f.fatalError(ftpDataError, sockerr::classify(e).text);
}

void FtpDataOp::dataFinished()
{
    TMFtp &f = m_ftp;
    if (m_dataDone)
        return;
    m_dataDone = true; // before anything that could call back here
    f.m_dataLive = false;
    f.m_dataTimer->stop();
    TMSocket &data = *f.m_dataSocket;
    data.OnConnected = nullptr;
    if (data.OnDataAvailable)
        data.OnDataAvailable(&data); // what is still waiting
    data.Disconnect();
    f.m_listenSocket->Disconnect();
    if (m_localStream && m_kind != Kind::Upload)
        m_localStream->flush();
    if (m_kind == Kind::Listing)
        f.info(ftpDirectoryRefresh);
    f.info(ftpTransferDone);
    if (m_replyDone)
        end();
    else
        f.restartReplyLimit(); // the final reply is owed now, within the usual limit
}

void FtpDataOp::transferReply(const QString &line)
{
    if (line.startsWith(QLatin1Char('2'))) {
        m_replyDone = true;
        if (m_dataDone)
            end();
        return;
    }
    failStep(ftpPermissionDenied, QStringLiteral("Access denied or file not found"));
}

void FtpDataOp::leaveAlone(bool ok)
{
    m_transferActive = false;
    m_transferOk = ok;
    if (ok)
        m_ftp.m_lastTransferOk = true;
    m_silentEnd = true;
    m_localStream.reset();
    end();
}

// --- Abort ---

void FtpDataOp::abort()
{
    if (ended())
        return; // it has ended; its completion is on its way
    abortTransfer();
}

void FtpDataOp::abortTransfer()
{
    if (m_aborting)
        return;
    m_aborting = true;
    fail();
    // Many servers (vsftpd by default) read no command while a transfer runs: closing the data
    // connection first is what stops them. Then Telnet IP, DM as urgent data, and ABOR; the replies
    // still owed (the transfer's and the ABOR's) are taken before the operation ends.
    m_ftp.closeDataQuietly();
    m_ftp.sendRaw(QByteArray("\xFF\xF4", 2), false);
    m_ftp.sendRaw(QByteArray("\xFF\xF2", 2), true);
    send(QStringLiteral("ABOR"), [this](const QString &) {
        if (repliesOwed() == 0)
            end();
    });
}

// --- the end ---

void FtpDataOp::sessionEnding()
{
    // A transfer cut short says so (unless it already failed, or was being aborted).
    if (ended() || !m_transferActive || m_aborting || !ok())
        return;
    m_ftp.error(ftpPrematureDisconnect, QStringLiteral("The connection to %1 ended before %2 was transferred")
                                            .arg(m_ftp.Server(), m_remoteFile));
}

bool FtpDataOp::openDownload(bool overwriteExisting, bool append)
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

void FtpDataOp::closeLocalFile()
{
    if (!m_localStream)
        return;
    if (auto *save = dynamic_cast<QSaveFile *>(m_localStream.get()))
        save->cancelWriting(); // the old file stays
    m_localStream.reset();
}

void FtpDataOp::settle()
{
    // Whatever the data connection still does belongs to no operation any more.
    if (m_ftp.m_dataOwner == this)
        m_ftp.closeDataQuietly();
    if (!m_transferActive)
        return;
    m_transferActive = false;
    bool ok = this->ok() && m_dataDone && m_replyDone && !m_aborting;
    if (m_kind == Kind::Upload && !m_uploadAllSent)
        ok = false; // the server may say 226, but it did not get the whole file
    if (m_localStream) {
        if (auto *save = dynamic_cast<QSaveFile *>(m_localStream.get())) {
            if (ok)
                ok = save->commit();
            else
                save->cancelWriting();
        } else if (m_kind != Kind::Upload) {
            ok = m_localStream->flush() && ok;
            // A new file that got nothing from a failed download is not left behind.
            const bool dropEmpty = !ok && !m_resumeAppend && m_localStream->size() == 0;
            m_localStream.reset();
            if (dropEmpty)
                QFile::remove(m_localFile);
        }
        m_localStream.reset();
    }
    m_transferOk = ok;
    m_ftp.m_lastTransferOk = ok;
}
