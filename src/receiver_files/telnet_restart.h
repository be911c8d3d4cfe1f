#pragma once
// Restarts enigma2 through the receiver's Telnet service, as the Telnet tab's "Restart Enigma" does
// (the box's init starts the GUI again): log in at the prompts, type "killall enigma2", log out. The
// fallback when the web interface cannot be reached.
#include "telnet_client.h"
#include "telnet_login.h"

#include <QObject>
#include <QTimer>

class TelnetRestart : public QObject
{
    Q_OBJECT
public:
    explicit TelnetRestart(QObject *parent = nullptr);

    QString host;
    quint16 port = 23;
    QString user;
    QString password;
    int timeoutMs = 20 * 1000; // the whole session at most
    int quietMs = 1000;        // after the command: the session ends once the receiver is quiet this long

    static QString command() { return QStringLiteral("killall enigma2"); }
    void start();

signals:
    void finished(bool ok, const QString &message);

private:
    void end(bool ok, const QString &message);
    void sendCommand();

    TTelnetClient m_client;
    TelnetLogin m_login;
    QTimer m_quiet, m_deadline;
    bool m_sent = false;
    bool m_done = false;
};
