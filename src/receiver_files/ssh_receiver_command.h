#pragma once
// Runs one command on the receiver over its own SSH session ("killall enigma2" to restart the GUI,
// "reboot"), the SSH counterpart of TelnetRestart. A command that takes the connection with it (a reboot)
// counts as sent once the session was open.
#include "remote_files.h"
#include "ssh_session.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class SshReceiverCommand : public QObject
{
    Q_OBJECT
public:
    explicit SshReceiverCommand(QObject *parent = nullptr);
    ~SshReceiverCommand() override;

    RemoteEndpoint endpoint;
    // Sets the known-hosts file and the host-key questions on the session before it opens.
    std::function<void(SshSession &)> prepareSession;
    int timeoutMs = 20 * 1000; // the whole run at most (a host-key question waits without it)

    void start(const QString &command);

signals:
    // ok: the command ran with exit status 0, or the receiver ended the connection after it was sent.
    // message names what failed, otherwise empty. result: how the connection went (login refused, ...).
    void finished(bool ok, const QString &message, const RemoteResult &result);

private:
    void end(bool ok, const QString &message, const RemoteResult &result = {});

    QPointer<SshSession> m_session;
    QTimer m_deadline;
    QString m_command;
    QByteArray m_errors; // the command's standard error, the first of it
    bool m_open = false;
    bool m_done = true;
};
