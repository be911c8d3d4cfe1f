#include "telnet_client.h"

#include <QTcpSocket>

TTelnetClient::TTelnetClient(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_filter(m_terminalType)
{
    // What the server sends beyond this waits in the system's buffers (TCP slows the sender down), so a
    // flood never piles up in memory here.
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &TTelnetClient::onConnectTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &TTelnetClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TTelnetClient::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TTelnetClient::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // What the server sent before it closed is still handed over, piece by piece, before the end.
        while (m_reading && !m_delivering && m_socket->bytesAvailable() > 0)
            onReadyRead();
        m_reading = false;
        emit disconnected();
    });
}

TTelnetClient::~TTelnetClient()
{
    // No notifications while the owner is being torn down.
    m_socket->disconnect(this);
    m_socket->abort();
}

void TTelnetClient::resetConnectionState()
{
    m_filter.reset();
    m_serverSentCommand = false;
    m_reading = false;
    m_readPending = false;
}

void TTelnetClient::connectToServer()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    resetConnectionState();
    m_connectTimer.start(m_connectTimeoutMs);
    m_socket->connectToHost(m_host, m_port);
}

bool TTelnetClient::isConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

void TTelnetClient::disconnectFromServer()
{
    m_connectTimer.stop();
    resetConnectionState();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost(); // what was typed still goes out first
    else if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool TTelnetClient::sendChar(QChar c)
{
    if (!isConnected())
        return false;
    QByteArray bytes;
    if (c == QLatin1Char('\r')) {
        bytes = m_serverSentCommand ? QByteArrayLiteral("\r") : QByteArrayLiteral("\r\n");
    } else {
        // Single-byte text; a character outside Latin-1 cannot be typed on the receiver.
        const char16_t u = c.unicode();
        const char byte = u <= 0xFF ? char(u) : '?';
        bytes.append(byte);
        if (static_cast<unsigned char>(byte) == telnet::IAC)
            bytes.append(byte); // a data byte 255 must be doubled, or the server takes it for a command
    }
    return m_socket->write(bytes) == bytes.size();
}

void TTelnetClient::onConnected()
{
    m_connectTimer.stop();
    emit connectionEstablished();
    if (!isConnected()) // the handler may have closed it again
        return;
    emit connectFinished();
    if (!isConnected())
        return;
    m_reading = true;
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TTelnetClient::onReadyRead, Qt::QueuedConnection);
}

void TTelnetClient::onReadyRead()
{
    if (!m_reading)
        return;
    if (m_delivering) {
        // A handler that runs a nested event loop must not see the next chunk before it returns.
        m_readPending = true;
        return;
    }
    // A bounded piece per notification: a flood is handed over in many small steps, with the event loop
    // running between them, instead of in one step that holds the window.
    const QByteArray raw = m_socket->read(kMaxReadBytes);
    if (raw.isEmpty())
        return;
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TTelnetClient::onReadyRead, Qt::QueuedConnection);
    const telnet::Filter::Result r = m_filter.feed(raw);
    if (r.sawIac)
        m_serverSentCommand = true;
    if (!r.answers.isEmpty())
        m_socket->write(r.answers);
    m_delivering = true;
    emit dataAvailable(this, r.text);
    m_delivering = false;
    if (m_readPending) {
        m_readPending = false;
        if (m_socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &TTelnetClient::onReadyRead, Qt::QueuedConnection);
    }
}

void TTelnetClient::onSocketError()
{
    const bool wasConnecting = m_connectTimer.isActive();
    m_connectTimer.stop();
    // The receiver closing the connection (after "reboot", say) is not a fault: the client
    // simply reports not connected from then on.
    if (!wasConnecting && m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    emit errorOccurred(m_socket->errorString());
}

void TTelnetClient::onConnectTimeout()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    m_socket->abort();
    emit errorOccurred(QStringLiteral("Connection timed out"));
}

void typeTelnetLine(TTelnetClient &client, const QString &text)
{
    for (const QChar c : text)
        client.sendChar(c);
    client.sendChar(QLatin1Char('\r'));
}
