#pragma once
// A scripted loopback server imitating the receiver's web interface: it answers each request with what
// its script makes of the request's head and records every head it received.
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// Answers each request with what the script makes of its head ("GET /path HTTP/1.1\r\nHeaders...");
// an empty answer leaves the client waiting.
class ScriptedWebif : public QObject
{
public:
    std::function<QByteArray(const QByteArray &head)> script;
    QList<QByteArray> requests;

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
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
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
