#pragma once
// A loopback Telnet server for the tests: it sends what the test scripts and records every byte
// the client writes, one connection at a time.
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

class ScriptedServer : public QObject
{
public:
    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_peer = s;
                m_received.clear();
                ++m_connections;
                if (!m_greeting.isEmpty())
                    s->write(m_greeting);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    m_received += s->readAll();
                    if (m_onReceived)
                        m_onReceived();
                });
                if (m_onReceived)
                    m_onReceived();
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Called on each new connection and after each read, for servers that answer what they get.
    void setOnReceived(std::function<void()> f) { m_onReceived = std::move(f); }
    // Sent to each new connection as soon as it is accepted.
    void setGreeting(const QByteArray &bytes) { m_greeting = bytes; }
    void send(const QByteArray &bytes)
    {
        QVERIFY(m_peer);
        m_peer->write(bytes);
        m_peer->flush();
    }
    void closeConnection()
    {
        if (m_peer)
            m_peer->disconnectFromHost();
    }
    bool hasConnection() const { return m_peer && m_peer->state() == QAbstractSocket::ConnectedState; }
    int connections() const { return m_connections; }
    // What the client wrote on the current connection.
    QByteArray received() const { return m_received; }
    QByteArray take()
    {
        const QByteArray r = m_received;
        m_received.clear();
        return r;
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_greeting;
    QByteArray m_received;
    int m_connections = 0;
    std::function<void()> m_onReceived;
};

// Telnet bytes written readably in the tables: "IAC WILL 1" style is long, so rows use these.
inline QByteArray tn(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b.append(char(v));
    return b;
}
