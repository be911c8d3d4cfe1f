// Restart enigma2 through Telnet.
#include "telnet_restart.h"

TelnetRestart::TelnetRestart(QObject *parent) : QObject(parent)
{
    // m_quiet measures silence from the receiver; m_deadline bounds the whole session.
    m_quiet.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_client, &TTelnetClient::errorOccurred, this,
            [this](const QString &text) { end(false, QStringLiteral("Telnet: ") + text); });
    // end's m_done check makes this a no-op when end itself disconnected the client.
    connect(&m_client, &TTelnetClient::disconnected, this, [this] {
        // killall enigma2 may take the session with it
        if (m_sent)
            end(true, QString());
        else
            end(false, QStringLiteral("Telnet: the receiver closed the connection before the command was sent"));
    });
    connect(&m_client, &TTelnetClient::connectionEstablished, this, [this] {
        m_login.start();
        // A receiver that shows no prompt within 2000 ms gets the command from the quiet timeout.
        m_quiet.start(2000);
    });
    connect(&m_client, &TTelnetClient::dataAvailable, this, [this](TTelnetClient *, const QByteArray &text) {
        // Each chunk restarts the quiet timer: 2000 ms while logging in, quietMs after the
        // command. So the session ends only once the receiver has been silent that long.
        m_quiet.start(m_sent ? quietMs : 2000);
        if (m_sent)
            return;
        // A login prompt gets user; a password prompt gets password.
        if (const auto prompt = m_login.feed(text))
            typeTelnetLine(m_client, *prompt == TelnetLogin::Prompt::Login ? user : password);
        if (m_login.state() == TelnetLogin::State::Refused)
            end(false, QStringLiteral("Telnet: the receiver refused the login"));
        else if (m_login.state() == TelnetLogin::State::Done)
            sendCommand();
    });
    // A receiver that asks for nothing gets the command once it has been quiet; after the command, that
    // quiet ends the session.
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        // Before the command, a silence after the password was typed sends nothing; only the
        // deadline then ends a login that never completes.
        if (m_sent)
            end(true, QString());
        else if (!m_login.passwordTyped())
            sendCommand();
    });
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { end(false, QStringLiteral("Telnet: the receiver did not answer in time")); });
}

void TelnetRestart::start()
{
    // These are reset so the same object can be started again.
    m_sent = m_done = false;
    m_client.setHost(host);
    m_client.setPort(port);
    // The connect attempt gets at most 10 s and never more than the whole session.
    m_client.setConnectTimeout(std::min(timeoutMs, 10000));
    m_deadline.start(timeoutMs);
    m_client.connectToServer();
}

void TelnetRestart::sendCommand()
{
    m_login.stop(); // a password prompt from now on is not the login's
    m_sent = true;
    typeTelnetLine(m_client, command());
    // The quiet timer is started here so that a receiver that answers nothing to the command still
    // ends the session.
    m_quiet.start(quietMs);
}

void TelnetRestart::end(bool ok, const QString &message)
{
    if (m_done)
        return;
    // m_done is set before disconnecting, so the disconnected and error signals this may raise
    // return at the check above.
    m_done = true;
    m_quiet.stop();
    m_deadline.stop();
    m_client.disconnectFromServer();
    emit finished(ok, message);
}
