#pragma once
// A scripted FTP server on 127.0.0.1 for the session's exact sequences. It answers each command
// from a table (the last rule whose prefix matches wins), records every command and every raw
// byte it receives, and can split a reply into pieces sent apart, delay it, or close afterwards.
// With transfer rules it also plays data connections (PASV or PORT): what to send on them, in
// which pieces, and whether the final reply comes before or after the data connection closes.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <sys/socket.h>

class FtpScriptServer : public QObject
{
public:
    struct Reply {
        QList<QByteArray> pieces; // sent one after another, gapMs apart
        int gapMs = 0;
        bool closeAfter = false;
    };
    static Reply text(const QByteArray &bytes) { return Reply{{bytes}, 0, false}; }
    static Reply split(QList<QByteArray> pieces, int gapMs = 50) { return Reply{std::move(pieces), gapMs, false}; }

    FtpScriptServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_connections;
                m_peer = s;
                // Urgent bytes (the DM of an abort) stay in the stream, so tests can see them.
                const int one = 1;
                ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
                m_pending.clear();
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                play(s, m_greeting);
            }
        });
        // The usual happy path of a login; tests override what they need.
        m_greeting = text("220 scripted server ready\r\n");
        on("USER", text("331 Password please\r\n"));
        on("PASS", text("230 Logged in\r\n"));
        on("SYST", text("215 UNIX Type: L8\r\n"));
        on("REST", text("350 Restart position accepted\r\n"));
        on("PWD", text("257 \"/home/user\" is the current directory\r\n"));
        on("CWD", text("250 Directory changed\r\n"));
        on("CDUP", text("250 Directory changed\r\n"));
        on("MKD", text("257 \"dir\" created\r\n"));
        on("RMD", text("250 Removed\r\n"));
        on("DELE", text("250 Deleted\r\n"));
        on("SITE", text("200 SITE command ok\r\n"));
        on("NOOP", text("200 NOOP ok\r\n"));
        on("TYPE", text("200 Type set\r\n"));
        on("QUIT", Reply{{"221 Goodbye\r\n"}, 0, true});
    }

    struct Transfer {
        QByteArray opening = "150 Opening data connection\r\n";
        QList<QByteArray> pieces;        // sent on the data connection (downloads and listings)
        int gapMs = 0;
        QByteArray final = "226 Transfer complete\r\n";
        bool finalBeforeClose = false;
        bool stall = false;              // keep the data connection open until ABOR
        bool foreignFirst = false;       // active mode: a connection from 127.0.0.2 comes first
        QByteArray secondFrom;           // active mode: 100 ms into the transfer another connection
                                         // from this address tries the client's listener and sends "INJECTED"
        int readDelayMs = 0;             // uploads: nothing is read for this long (the client's sends block)
        bool finalEarly = false;         // uploads: the final reply comes as soon as the data connection is
                                         // open, and the server cuts the data connection 300 ms later
    };
    // Commands starting with prefix open the data connection and play the transfer. STOR-like
    // commands (upload = true) read the data until the client closes it.
    void onTransfer(const QString &prefix, Transfer t, bool upload = false)
    {
        m_transfers.append({prefix, {std::move(t), upload}});
    }
    // The host part of the 227 reply ("127,0,0,1" unless a test names another).
    void setPasvHost(const QByteArray &h) { m_pasvHost = h; }
    QByteArray uploaded() const { return m_uploaded; }
    QByteArray uploadedAs(const QString &command) const { return m_uploads.value(command); }
    // Active mode like pyftpdlib: the server connects to the client's listener as soon as it gets
    // PORT, and the transfer command then uses that connection.
    void setConnectAtPort(bool on) { m_connectAtPort = on; }
    bool secondTried() const { return m_secondTried; }
    bool foreignWasClosed() const { return m_foreignClosed; }

    quint16 port() const { return m_server.serverPort(); }
    void setGreeting(Reply r) { m_greeting = std::move(r); }
    void on(const QString &prefix, Reply r) { m_rules.append({prefix, std::move(r)}); }
    int connections() const { return m_connections; }
    QStringList commands() const { return m_commands; }
    QByteArray raw() const { return m_raw; }
    void closeConnection()
    {
        if (m_peer)
            m_peer->disconnectFromHost();
    }

private:
    void onRead(QTcpSocket *s)
    {
        const QByteArray bytes = s->readAll();
        m_raw += bytes;
        m_pending += bytes;
        qsizetype lf;
        while ((lf = m_pending.indexOf("\r\n")) >= 0) {
            QByteArray line = m_pending.left(lf);
            m_pending.remove(0, lf + 2);
            // Telnet IP/DM bytes sent ahead of ABOR are not part of the command.
            while (!line.isEmpty() && uchar(line.at(0)) >= 0xF0)
                line.remove(0, 1);
            const QString command = QString::fromLatin1(line);
            m_commands << command;
            if (handleData(s, command))
                continue;
            Reply reply = text("502 Command not implemented\r\n");
            for (auto it = m_rules.crbegin(); it != m_rules.crend(); ++it) {
                if (command.startsWith(it->first, Qt::CaseInsensitive)) {
                    reply = it->second;
                    break;
                }
            }
            play(s, reply);
        }
    }

    void play(QTcpSocket *s, const Reply &r)
    {
        QPointer<QTcpSocket> guard(s);
        for (qsizetype i = 0; i < r.pieces.size(); ++i) {
            const QByteArray piece = r.pieces[i];
            const bool last = i + 1 == r.pieces.size();
            const auto send = [guard, piece, last, close = r.closeAfter] {
                if (!guard)
                    return;
                guard->write(piece);
                guard->flush();
                if (last && close)
                    guard->disconnectFromHost();
            };
            if (r.gapMs == 0 || i == 0)
                send();
            else
                QTimer::singleShot(r.gapMs * int(i), this, send);
        }
        if (r.pieces.isEmpty() && r.closeAfter && guard)
            guard->disconnectFromHost();
    }

    bool handleData(QTcpSocket *control, const QString &command)
    {
        const bool pasvScripted = std::any_of(m_rules.cbegin(), m_rules.cend(),
                                              [](const auto &r) { return r.first == QLatin1String("PASV"); });
        if (command == QLatin1String("PASV") && !pasvScripted) {
            m_dataServer = std::make_unique<QTcpServer>();
            m_dataServer->listen(QHostAddress::LocalHost, 0);
            const quint16 p = m_dataServer->serverPort();
            control->write("227 Entering Passive Mode (" + m_pasvHost + "," + QByteArray::number(p / 256) + ","
                           + QByteArray::number(p % 256) + ")\r\n");
            m_passive = true;
            return true;
        }
        if (command.startsWith(QLatin1String("PORT "))) {
            const QStringList f = command.mid(5).split(QLatin1Char(','));
            m_activePort = quint16(f.value(4).toInt() * 256 + f.value(5).toInt());
            m_passive = false;
            if (!m_connectAtPort) {
                control->write("200 PORT command successful\r\n");
                return true;
            }
            QPointer<QTcpSocket> ctl(control);
            auto *d = new QTcpSocket(this);
            m_early = d;
            connect(d, &QTcpSocket::connected, this, [ctl] {
                if (ctl)
                    ctl->write("200 Active data connection established.\r\n");
            });
            d->connectToHost(QHostAddress::LocalHost, m_activePort);
            return true;
        }
        if (command == QLatin1String("ABOR")) {
            m_aborted = true; // the aborted transfer's answer is the 426 below
            if (m_data)
                m_data->abort();
            const bool scripted = std::any_of(m_rules.cbegin(), m_rules.cend(),
                                              [](const auto &r) { return r.first == QLatin1String("ABOR"); });
            if (!scripted) {
                control->write("426 Connection closed; transfer aborted.\r\n226 ABOR successful\r\n");
                return true;
            }
            return false;
        }
        for (auto it = m_transfers.crbegin(); it != m_transfers.crend(); ++it) {
            if (command.startsWith(it->first, Qt::CaseInsensitive)) {
                startTransfer(control, command, it->second.first, it->second.second);
                return true;
            }
        }
        return false;
    }

    void trySecondConnection(const Transfer &t)
    {
        if (t.secondFrom.isEmpty() || m_passive)
            return;
        QTimer::singleShot(100, this, [this, from = t.secondFrom] {
            m_secondTried = true;
            auto *second = new QTcpSocket(this);
            second->bind(QHostAddress(QString::fromLatin1(from)));
            connect(second, &QTcpSocket::connected, this, [second] { second->write("INJECTED"); });
            second->connectToHost(QHostAddress::LocalHost, m_activePort);
        });
    }

    void startTransfer(QTcpSocket *control, const QString &command, const Transfer &t, bool upload)
    {
        QPointer<QTcpSocket> ctl(control);
        m_aborted = false;
        control->write(t.opening);
        const auto play = [this, ctl, t, upload, command](QTcpSocket *data) {
            m_data = data;
            trySecondConnection(t);
            if (upload) {
                m_uploaded.clear();
                m_uploads.remove(command);
                const auto take = [this, data, command] {
                    const QByteArray bytes = data->readAll();
                    m_uploaded += bytes;
                    m_uploads[command] += bytes;
                };
                if (t.readDelayMs > 0) {
                    data->setReadBufferSize(64 * 1024);
                    QTimer::singleShot(t.readDelayMs, data, [data, take] {
                        connect(data, &QTcpSocket::readyRead, data, take);
                        take();
                    });
                } else {
                    connect(data, &QTcpSocket::readyRead, this, take);
                }
                if (t.finalEarly) {
                    if (ctl)
                        ctl->write(t.final);
                    QPointer<QTcpSocket> guard(data);
                    QTimer::singleShot(300, this, [guard] {
                        if (guard)
                            guard->abort();
                    });
                    return;
                }
                connect(data, &QTcpSocket::disconnected, this, [this, take, ctl, t] {
                    take();
                    QTimer::singleShot(100, this, [this, ctl, t] {
                        if (ctl && !m_aborted)
                            ctl->write(t.final);
                    });
                });
                return;
            }
            for (qsizetype i = 0; i < t.pieces.size(); ++i) {
                QTimer::singleShot(t.gapMs * int(i), this, [data, piece = t.pieces[i]] {
                    data->write(piece);
                    data->flush();
                });
            }
            if (t.stall)
                return;
            QTimer::singleShot(t.gapMs * int(t.pieces.size()) + 50, this, [this, data, ctl, t] {
                if (t.finalBeforeClose && ctl) {
                    ctl->write(t.final);
                    ctl->flush();
                }
                QTimer::singleShot(t.finalBeforeClose ? 150 : 0, this, [data] { data->disconnectFromHost(); });
                if (!t.finalBeforeClose)
                    QTimer::singleShot(150, this, [ctl, t] {
                        if (ctl)
                            ctl->write(t.final);
                    });
            });
        };
        if (m_passive) {
            QTcpServer *server = m_dataServer.get();
            const auto take = [server, play] {
                if (QTcpSocket *d = server->nextPendingConnection())
                    play(d);
            };
            if (server->hasPendingConnections())
                take();
            else
                connect(server, &QTcpServer::newConnection, this, take);
            return;
        }
        if (m_early) {
            QTcpSocket *d = m_early;
            m_early = nullptr;
            play(d);
            return;
        }
        const auto connectReal = [this, play] {
            auto *d = new QTcpSocket(this);
            connect(d, &QTcpSocket::connected, this, [d, play] { play(d); });
            d->connectToHost(QHostAddress::LocalHost, m_activePort);
        };
        if (!t.foreignFirst) {
            connectReal();
            return;
        }
        auto *foreign = new QTcpSocket(this);
        foreign->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        connect(foreign, &QTcpSocket::connected, this, [foreign] { foreign->write("FOREIGN DATA"); });
        connect(foreign, &QTcpSocket::disconnected, this, [this] { m_foreignClosed = true; });
        foreign->connectToHost(QHostAddress::LocalHost, m_activePort);
        QTimer::singleShot(200, this, connectReal);
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpServer> m_dataServer;
    QPointer<QTcpSocket> m_data;
    bool m_passive = false;
    quint16 m_activePort = 0;
    QByteArray m_pasvHost = "127,0,0,1";
    QList<QPair<QString, QPair<Transfer, bool>>> m_transfers;
    QByteArray m_uploaded;
    QHash<QString, QByteArray> m_uploads;
    bool m_connectAtPort = false;
    QPointer<QTcpSocket> m_early;
    bool m_secondTried = false;
    bool m_aborted = false;
    bool m_foreignClosed = false;
    QPointer<QTcpSocket> m_peer;
    Reply m_greeting;
    QList<QPair<QString, Reply>> m_rules;
    QStringList m_commands;
    QByteArray m_raw;
    QByteArray m_pending;
    int m_connections = 0;
};
