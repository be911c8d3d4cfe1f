#pragma once
// TTelnetClient: a small line-oriented Telnet client on the event loop. It answers the server's
// option negotiation itself and hands the remaining text to its owner, one notification per read.
#include "telnet_filter.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

class TTelnetClient : public QObject
{
    Q_OBJECT
public:
    explicit TTelnetClient(QObject *parent = nullptr);
    ~TTelnetClient() override;

    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    QByteArray terminalType() const { return m_terminalType; }
    // How long a connect may take before it is given up.
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }

    // Starts connecting; the outcome arrives as connectionEstablished + connectFinished, or errorOccurred.
    void connectToServer();
    bool isConnected() const;
    // Closes the connection (or gives up a connect in progress); harmless when there is none.
    void disconnectFromServer();
    // One write. CR goes out as CR LF until the server has sent a Telnet command on this connection,
    // then as CR alone. Does nothing while not connected. Returns whether it was written.
    bool sendChar(QChar c);
    // True once the server has sent an IAC byte on this connection.
    bool serverSentCommand() const { return m_serverSentCommand; }

    // One notification carries at most this many bytes; the socket holds at most the second figure.
    static constexpr qint64 kMaxReadBytes = 64 * 1024;
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

signals:
    // In this order, once per successful connect; reading starts only after both have returned.
    void connectionEstablished();
    void connectFinished();
    // One per read from the socket, with the Telnet commands taken out; may be empty.
    void dataAvailable(TTelnetClient *sender, const QByteArray &text);
    // A connect that failed or a connection that broke, with the system's own text.
    void errorOccurred(const QString &text);
    // The connection ended, by either side.
    void disconnected();

private:
    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onConnectTimeout();
    void resetConnectionState();

    QTcpSocket *m_socket = nullptr;
    QTimer m_connectTimer;
    QString m_host;
    quint16 m_port = 23;
    QByteArray m_terminalType = QByteArrayLiteral("dumb");
    int m_connectTimeoutMs = 20000;
    telnet::Filter m_filter;
    bool m_serverSentCommand = false;
    bool m_reading = false;    // both connect notifications have returned
    bool m_delivering = false; // a dataAvailable handler is running
    bool m_readPending = false;
};

// Types a line the way a person would: one write per character, then CR.
void typeTelnetLine(TTelnetClient &client, const QString &text);
