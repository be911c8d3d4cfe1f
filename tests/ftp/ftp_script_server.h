#pragma once
// A scripted FTP server on 127.0.0.1 for the session's exact sequences. It answers each command
// from a table (the last rule whose prefix matches wins), records every command and every raw
// byte it receives, and can split a reply into pieces sent apart, delay it, or close afterwards.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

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
        on("QUIT", Reply{{"221 Goodbye\r\n"}, 0, true});
    }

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

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    Reply m_greeting;
    QList<QPair<QString, Reply>> m_rules;
    QStringList m_commands;
    QByteArray m_raw;
    QByteArray m_pending;
    int m_connections = 0;
};
