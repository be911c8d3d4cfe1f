// sarvento-cli telnet: logs in on the receiver's Telnet service, types the given commands and
// prints what comes back, with the console's line assembly.
#include "cli.h"

#include "output_assembly.h"
#include "settings_store.h"
#include "telnet_client.h"
#include "telnet_login.h"

#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

// Prints received text line by line as the console pane assembles it. The bytes go out unchanged
// otherwise, so the terminal shows them in its own character set.
class LinePrinter
{
public:
    void print(const QByteArray &chunk)
    {
        const QList<QByteArray> pieces = output::segments(chunk);
        QByteArray out = pieces.first();
        for (qsizetype i = 1; i < pieces.size(); ++i)
            out += '\n' + pieces[i];
        // Whether the last line printed still waits for its line end.
        m_openLine = pieces.size() > 1 ? !pieces.last().isEmpty() : m_openLine || !pieces.first().isEmpty();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    void finish()
    {
        if (m_openLine)
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    bool m_openLine = false;
};

// How long a login program may take to accept or refuse a password.
constexpr int kVerdictMs = 5000;

int telnetRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    QString host, portText, user, waitText;
    bool hostGiven = false, userGiven = false;
    if (!cli::takeOption(args, QStringLiteral("--host"), &host, &hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText)
        || !cli::takeOption(args, QStringLiteral("--user"), &user, &userGiven)
        || !cli::takeOption(args, QStringLiteral("--wait"), &waitText))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    if (const QString wrong = cli::leftoverOptionError(args, QLatin1StringView("--")); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    if (args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("telnet needs at least one command"));
    bool ok = true;
    const int port = portText.isEmpty() ? 23 : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the port must be a number from 1 to 65535"));
    const double waitSeconds = waitText.isEmpty() ? 2.0 : waitText.toDouble(&ok);
    // "nan" and "inf" read as numbers too; the waiting time becomes a timer's milliseconds.
    if (!ok || !std::isfinite(waitSeconds) || waitSeconds < 0 || waitSeconds > 3600)
        return cli::usageError(ctx, self, QStringLiteral("--wait takes a number of seconds from 0 to 3600"));
    if (!hostGiven)
        host = cli::storedSetting("ip");
    if (!userGiven)
        user = cli::storedSetting("log");
    const QString password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD")
                                 ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                 : cli::storedSetting("pas");

    TTelnetClient client;
    client.setHost(host);
    client.setPort(quint16(port));
    TelnetLogin login;
    LinePrinter printer;
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(int(waitSeconds * 1000));
    int code = cli::kOk;
    bool commandsSent = false;
    bool done = false;

    const auto finish = [&](int result, const QString &error = QString()) {
        if (done)
            return;
        done = true;
        printer.finish();
        code = error.isEmpty() ? result : cli::failed(ctx, error);
        loop.quit();
    };
    const auto sendCommands = [&] {
        commandsSent = true;
        login.stop(); // a password prompt from now on belongs to a command (su, ssh): never answered
        for (const QString &command : args)
            typeTelnetLine(client, command);
    };

    QObject::connect(&client, &TTelnetClient::errorOccurred, &loop,
                     [&](const QString &text) { finish(cli::kFailed, text); });
    QObject::connect(&client, &TTelnetClient::disconnected, &loop, [&] {
        if (commandsSent)
            finish(cli::kOk); // "exit" or "reboot" end the session this way
        else
            finish(cli::kFailed, QStringLiteral("the server closed the connection before the commands were sent"));
    });
    QObject::connect(&client, &TTelnetClient::connectionEstablished, &loop, [&] {
        login.start();
        silence.start();
    });
    QObject::connect(&client, &TTelnetClient::dataAvailable, &loop, [&](TTelnetClient *, const QByteArray &text) {
        printer.print(text);
        silence.start();
        if (const auto prompt = login.feed(text)) {
            typeTelnetLine(client, *prompt == TelnetLogin::Prompt::Login ? user : password);
            // A refused password shows only after the login program's delay of a few seconds.
            if (login.passwordTyped() && !commandsSent)
                silence.setInterval(std::max(silence.interval(), kVerdictMs));
        }
        if (login.state() == TelnetLogin::State::Refused && !commandsSent)
            finish(cli::kFailed, QStringLiteral("the server refused the login"));
        else if (login.state() == TelnetLogin::State::Done && !commandsSent)
            sendCommands();
    });
    // A server that asks for nothing, or whose prompt is not recognised, gets the commands once it
    // has been quiet for the waiting time; after the commands, that quiet ends the session.
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        if (commandsSent) {
            finish(cli::kOk);
            return;
        }
        sendCommands();
        silence.setInterval(int(waitSeconds * 1000));
        silence.start();
    });

    client.connectToServer();
    // A connection that fails at once has already finished the run: a quit before exec() would be lost.
    if (!done)
        loop.exec();
    client.disconnectFromServer();
    return code;
}

} // namespace

void registerTelnetCommands(CliRegistry &registry)
{
    CliCommand telnet{QStringLiteral("telnet"), QString(),
                      QStringLiteral("[--host H] [--port P] [--user U] [--wait SECONDS] COMMAND..."),
                      QStringLiteral("log in on the receiver's Telnet service, run the commands and print their "
                                     "output until SECONDS (default 2) pass without any; the password comes from "
                                     "SARVENTO_PASSWORD or the stored settings"),
                      {}};
    telnet.run = [telnet](CliContext &ctx, const QStringList &args) { return telnetRun(ctx, args, telnet); };
    registry.append(telnet);
}
