#pragma once
// A scripted loopback server imitating the receiver's web interface: it answers each request with what
// its script makes of the request's head and records every head it received.
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// Speaks TLS with the given certificate when it has one, like a receiver's https web interface.
class MaybeTlsServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr handle) override
    {
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(handle);
        s->setLocalCertificate(certificate);
        s->setPrivateKey(key);
        addPendingConnection(s);
        s->startServerEncryption();
    }
};

// Answers each request with what the script makes of its head ("GET /path HTTP/1.1\r\nHeaders...");
// an empty answer leaves the client waiting.
class ScriptedWebif : public QObject
{
public:
    std::function<QByteArray(const QByteArray &head)> script;
    QList<QByteArray> requests;

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    bool listenTls(const QString &certificateFile, const QString &keyFile)
    {
        QFile c(certificateFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        m_server.certificate = QSslCertificate(c.readAll());
        m_server.key = QSslKey(k.readAll(), QSsl::Rsa);
        return !m_server.certificate.isNull() && !m_server.key.isNull() && listen();
    }
    quint16 port() const { return m_server.serverPort(); }

    ScriptedWebif()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray &buffer = m_buffers[s];
                    buffer += s->readAll();
                    qsizetype end;
                    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray head = buffer.left(end);
                        buffer.remove(0, end + 4);
                        requests << head;
                        const QByteArray answer = script(head);
                        if (!answer.isEmpty())
                            s->write(answer);
                    }
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    static QByteArray reply(int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }
    static QByteArray simpleResult(const char *state, const char *text)
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2simplexmlresult>\n\t<e2state>") + state
               + "</e2state>\n\t<e2statetext>" + text + "</e2statetext>\n</e2simplexmlresult>\n";
    }

private:
    MaybeTlsServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
