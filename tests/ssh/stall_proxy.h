#pragma once
// A loopback stand-in between client and server that relays bytes until told to stall: then it keeps
// both connections open and passes nothing on, as a server that stops answering would.
#include <QTcpServer>
#include <QTcpSocket>

class StallProxy : public QObject
{
public:
    explicit StallProxy(quint16 target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = m_server.nextPendingConnection();
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
            const auto relay = [this](QTcpSocket *from, QTcpSocket *to) {
                if (m_stalled)
                    return;
                const QByteArray data = from->readAll();
                m_relayed += data.size();
                to->write(data);
                if (m_stallAfter >= 0 && m_relayed >= m_stallAfter)
                    m_stalled = true;
            };
            QObject::connect(client, &QTcpSocket::readyRead, this, [=] { relay(client, upstream); });
            QObject::connect(upstream, &QTcpSocket::readyRead, this, [=] { relay(upstream, client); });
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Stalls once this many bytes have passed in both directions together (-1: never).
    void stallAfter(qint64 bytes) { m_stallAfter = m_relayed + bytes; }
    bool stalled() const { return m_stalled; }

private:
    QTcpServer m_server;
    quint16 m_target;
    qint64 m_relayed = 0, m_stallAfter = -1;
    bool m_stalled = false;
};
