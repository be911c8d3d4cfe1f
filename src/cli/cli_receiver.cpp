// sarvento-cli receiver: the one-click exchange of satellites.xml with the receiver, as the Transponders
// tab's "Get from Dreambox" and "Upload to Dreambox" do it, with the settings (options override them).
#include "cli.h"
#include "cli_ssh.h"

#include "ftp.h"
#include "sftp_remote_files.h"
#include "ssh_receiver_command.h"
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "satellites_check.h"
#include "settings_store.h"
#include "telnet_restart.h"
#include "web_interface.h"

#include <QDir>
#include <algorithm>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {

// How long the receiver may stay silent while the exchange waits for it.
// The engine ends a session whose reply or data stays out longer than the limits in the settings;
// this guard only catches what would slip past them.
constexpr int kGuardBeyondLimitsMs = 5 * 1000;

// The image's name and version and the web interface's version, one "name: value" a line.
int aboutRun(CliContext &ctx, ReceiverWebInterface &web)
{
    // Waits in a local loop for the web interface's callback. There is no guard timer here, so it
    // waits as long as the request does.
    QEventLoop loop;
    WebResult result;
    web.about([&](const WebResult &r) {
        result = r;
        loop.quit();
    });
    loop.exec();
    if (result.kind != WebResult::Ok)
        return cli::failed(ctx, result.message);
    // Prints three fields in a fixed order; an absent field prints an empty value. Line breaks
    // become spaces so each field stays on one line.
    for (const char *name : {"e2distroversion", "e2imageversion", "e2webifversion"}) {
        QString value = result.fields.value(QString::fromLatin1(name));
        value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        ctx.out << name << ": " << value << Qt::endl;
    }
    return cli::kOk;
}

// Over SSH the exchange opens SFTP sessions of its own with the command line's host-key answers.
void useSsh(const cli::SshOptions &o, ReceiverLogin *login)
{
    login->host = o.endpoint.host;
    login->port = o.endpoint.port;
    login->user = o.endpoint.user;
    login->password = o.endpoint.password;
    login->remote = o.endpoint;
    login->remoteFiles = [o]() -> std::unique_ptr<RemoteFiles> {
        auto files = std::make_unique<SftpRemoteFiles>();
        cli::applySshOptions(o, files.get());
        return files;
    };
}

// Parses and checks the options, then builds the login, web-interface and exchange objects. about
// uses only the web interface. get-xml and put-xml run the exchange asynchronously inside a local
// loop with a silence guard. After put-xml, --reload and --restart chain web requests, with Telnet
// or SSH as the restart fallback.
int receiverRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    bool ssh = false;
    if (!cli::takeProtocol(args, &ssh))
        return cli::usageError(ctx, self, QStringLiteral("--protocol takes ftp or sftp"));
    cli::SshOptions sshOptions;
    // SSH options are taken only with sftp. Without it they stay in args and are refused as
    // leftovers.
    if (ssh) {
        QString usage;
        if (!cli::takeSshOptions(args, &sshOptions, &usage))
            return cli::usageError(ctx, self, usage);
    }
    QString host, portText, user, xmlFile, webPortText, telnetPortText;
    bool hostGiven = false, userGiven = false, xmlGiven = false;
    if (!cli::takeOption(args, QStringLiteral("--host"), &host, &hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText)
        || !cli::takeOption(args, QStringLiteral("--user"), &user, &userGiven)
        || !cli::takeOption(args, QStringLiteral("--xml"), &xmlFile, &xmlGiven)
        || !cli::takeOption(args, QStringLiteral("--web-port"), &webPortText)
        || !cli::takeOption(args, QStringLiteral("--telnet-port"), &telnetPortText))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    const bool force = cli::takeFlag(args, QStringLiteral("--force"));
    const bool verbose = cli::takeFlag(args, QStringLiteral("-v"));
    const bool both = cli::takeFlag(args, QStringLiteral("--both"));
    const bool reload = cli::takeFlag(args, QStringLiteral("--reload"));
    const bool restart = cli::takeFlag(args, QStringLiteral("--restart"));
    if (const QString wrong = cli::leftoverOptionError(args); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    const QString command = args.value(0);
    if (args.size() != 1
        || (command != QLatin1String("get-xml") && command != QLatin1String("put-xml") && command != QLatin1String("about")))
        return cli::usageError(ctx, self, QStringLiteral("receiver takes one command: get-xml, put-xml or about"));
    bool ok = true;
    // The default is 21 even with SFTP, but useSsh then replaces the login port with the
    // endpoint's port.
    const int port = portText.isEmpty() ? 21 : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the port must be a number from 1 to 65535"));
    if ((force || both || reload || restart) && command != QLatin1String("put-xml"))
        return cli::usageError(ctx, self, QStringLiteral("--force, --both, --reload and --restart belong to put-xml"));
    // An empty --web-port= also falls back to the stored setting, and then to 80 if that is empty
    // too.
    if (webPortText.isEmpty())
        webPortText = cli::storedSetting("webport");
    const int webPort = webPortText.isEmpty() ? 80 : webPortText.toInt(&ok);
    if (!ok || webPort < 1 || webPort > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the web port must be a number from 1 to 65535"));
    const int telnetPort = telnetPortText.isEmpty() ? 23 : telnetPortText.toInt(&ok);
    if (!ok || telnetPort < 1 || telnetPort > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the Telnet port must be a number from 1 to 65535"));

    ReceiverLogin login;
    login.host = hostGiven ? host : cli::storedSetting("ip");
    login.port = quint16(port);
    login.user = userGiven ? user : cli::storedSetting("log");
    login.password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD") ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                                                    : cli::storedSetting("pas");
    login.account = cli::storedSetting("bo");
    if (ssh)
        useSsh(sshOptions, &login);

    ReceiverWebInterface web;
    web.host = login.host;
    web.port = quint16(webPort);
    // HTTPS only when the stored setting is exactly "1".
    web.https = cli::storedSetting("https") == QLatin1String("1");
    // Only a certificate accepted once in the window is taken; the command line asks nothing.
    const QStringList accepted = cli::storedSetting("webcert").split(QLatin1Char(' '));
    if (accepted.size() == 2 && accepted[0] == login.host)
        web.trustedFingerprint = accepted[1];
    web.user = login.user;
    web.password = login.password;
    if (command == QLatin1String("about"))
        return aboutRun(ctx, web);

    // Created first because downloads and the receiver-copy backups are written into this folder.
    if (!QDir().mkpath(ctx.workingFolder))
        return cli::failed(ctx, QStringLiteral("cannot create the working folder ") + ctx.workingFolder);
    const SettingsStore store;
    TMFtp ftp;
    ftp.Retries = 0;
    ftp.ReplyLimitMs = store.ftpReplyLimitMs();
    ftp.DataSilenceLimitMs = store.ftpDataSilenceLimitMs();
    // The program never asks before overwriting; a download replaces the local file only once it is whole.
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niOverwrite)
            value = QStringLiteral("Overwrite");
    };
    ReceiverExchange exchange(ftp, ctx.workingFolder);
    exchange.xmlFolder = cli::storedSetting("sat");
    exchange.bouquetFolder = login.account;
    // The answer is fixed by --both, so the exchange never waits for a person.
    exchange.askOverride = [both](const QStringList &) {
        return both ? ReceiverExchange::OverrideChoice::ReplaceBoth : ReceiverExchange::OverrideChoice::OnlySettingsFolder;
    };
    QObject::connect(&exchange, &ReceiverExchange::overrideLeft, [&](const QStringList &files) {
        ctx.err << "note: the receiver reads " << files.join(QStringLiteral(", "))
                << " instead, which was left as it was; give --both to replace it too" << Qt::endl;
    });

    QStringList lines;
    if (command == QLatin1String("put-xml")) {
        QString error;
        // Without --xml, uploads the working folder's copy of satellites.xml.
        if (!receiver_files::readLines(xmlGiven ? xmlFile : exchange.localXmlPath(), &lines, &error))
            return cli::failed(ctx, error);
        const receiver_files::XmlCheck check = receiver_files::checkSatellitesXml(lines.join(QLatin1Char('\n')));
        // The structural check comes before the data-loss check; --force bypasses both.
        if (check != receiver_files::XmlCheck::Ok && !force)
            return cli::failed(ctx, receiver_files::xmlCheckMessage(check) + QStringLiteral(" Give --force to upload it anyway."));
        // Read as the receiver reads it: a file that would lose satellites or transponders goes only with --force.
        const satcheck::Result found = satcheck::checkLines(lines);
        // Only the problems that lose data are listed on stderr before the upload is refused.
        if (found.losesData() && !force) {
            for (const satcheck::Problem &p : found.problems)
                if (p.losesData)
                    ctx.err << satcheck::problemLine(p) << Qt::endl;
            return cli::failed(ctx, satcheck::summaryLine(found)
                                        + QStringLiteral(": the receiver would lose data. Give --force to upload it anyway."));
        }
    }

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(std::max(ftp.ReplyLimitMs, ftp.DataSilenceLimitMs) + kGuardBeyondLimitsMs);
    int code = cli::kOk;
    // loggedIn separates login failures, which are reported here, from step failures, which the
    // exchange reports.
    bool done = false, loggedIn = false;
    QString loginError;
    const auto finish = [&](int result) {
        if (done)
            return;
        done = true;
        code = result;
        loop.quit();
    };
    QObject::connect(&exchange, &ReceiverExchange::loginFailed, [&](const QString &message) {
        // Over SFTP the exchange reports the login failure, and a failed RemoteResult gives the
        // SSH-specific text instead of the generic message.
        if (!ssh)
            return; // the FTP client's own errors say it
        const RemoteResult why = exchange.lastLoginFailure();
        finish(cli::failed(ctx, why.ok() ? message : cli::sshFailureText(why)));
    });
    // Exchange activity also restarts the guard, which covers SFTP sessions where no FTP traces
    // arrive.
    exchange.setActivity([&] { silence.start(); });
    if (verbose)
        QObject::connect(&exchange, &ReceiverExchange::sessionLog,
                         [&](SessionLogKind, const QString &line) { ctx.err << line << Qt::endl; });
    ftp.AddInfoListener([&](TMFtp *, FtpInfo kind, const QString &text) {
        if (kind == ftpTraceIn || kind == ftpDataTrace)
            silence.start();
        if (verbose && (kind == ftpTraceIn || kind == ftpTraceOut))
            ctx.err << text << Qt::flush;
    });
    ftp.AddErrorListener([&](TMFtp *, FtpError, const QString &text) {
        if (loggedIn)
            return; // the exchange reports the failures of its steps
        // Message order: the engine's text, then the server's last reply, then a generic text.
        loginError = !text.isEmpty() ? text : !ftp.LastReply().isEmpty() ? ftp.LastReply() : QStringLiteral("the login failed");
        // Ends the run only once disconnected. Otherwise the quit callback below ends it with this
        // message.
        if (!ftp.Connected())
            finish(cli::failed(ctx, loginError.trimmed()));
    });
    ftp.AddNotifyListener(ntLoggedIn, [&](TMFtp *) { loggedIn = true; });
    // A quit before login means the login failed. After login, a quit is the normal end and is
    // left to the exchange.
    ftp.AddNotifyListener(ntFtpQuit, [&](TMFtp *) {
        if (!loggedIn)
            finish(cli::failed(ctx, loginError.isEmpty() ? QStringLiteral("the receiver closed the connection")
                                                         : loginError.trimmed()));
    });
    // Live as long as the run: the reload's answer comes after the handler that asked for it returned.
    TelnetRestart telnet;
    SshReceiverCommand sshRestart; // the same over SSH: "killall enigma2" (the box's init starts the GUI again)
    sshRestart.endpoint = sshOptions.endpoint;
    sshRestart.prepareSession = [&](SshSession &session) { cli::applySshOptions(sshOptions, &session); };
    QObject::connect(&sshRestart, &SshReceiverCommand::finished, [&](bool ok, const QString &message, const RemoteResult &r) {
        if (!ok)
            return finish(cli::failed(ctx, r.ok() ? message : cli::sshFailureText(r)));
        ctx.out << "restart: \"" << TelnetRestart::command() << "\" sent over SSH" << Qt::endl;
        finish(cli::kOk);
    });
    telnet.host = login.host;
    telnet.port = quint16(telnetPort);
    telnet.user = login.user;
    telnet.password = login.password;
    QObject::connect(&telnet, &TelnetRestart::finished, [&](bool ok, const QString &message) {
        if (!ok)
            return finish(cli::failed(ctx, message));
        ctx.out << "restart: \"" << TelnetRestart::command() << "\" sent through Telnet" << Qt::endl;
        finish(cli::kOk);
    });
    // Asks the web interface for a GUI restart. Only an unreachable web interface falls back to
    // killing enigma2 over SSH or Telnet; any other web failure ends the run.
    const std::function<void()> restartStep = [&] {
        web.restartGui([&](const WebResult &r) {
            if (r.kind == WebResult::NotReachable) {
                // The box's init starts the GUI again after it is killed.
                ctx.err << r.message << " Restarting enigma2 " << (ssh ? "over SSH" : "through Telnet") << " instead."
                        << Qt::endl;
                if (ssh)
                    return sshRestart.start(TelnetRestart::command());
                return telnet.start();
            }
            if (r.kind != WebResult::Ok)
                return finish(cli::failed(ctx, r.message));
            ctx.out << "restart: the receiver's GUI restarts" << Qt::endl;
            finish(cli::kOk);
        });
    };
    QString failure;
    // Keeps the latest failure message; it is acted on when the exchange finishes.
    QObject::connect(&exchange, &ReceiverExchange::requestFailed, [&](const QString &message) { failure = message; });
    QObject::connect(&exchange, &ReceiverExchange::xmlReceived, [&](const QStringList &received) {
        QString error;
        // A failed write of the --xml copy is also kept as the run's failure.
        if (xmlGiven && !receiver_files::writeLfLines(xmlFile, received, &error))
            failure = error;
    });
    // Reports any failure first. Otherwise it prints the backup paths, disconnects, and chains the
    // reload and/or restart that were asked for.
    QObject::connect(&exchange, &ReceiverExchange::finished, [&] {
        if (!failure.isEmpty())
            return finish(cli::failed(ctx, failure));
        for (const QString &backup : exchange.lastBackupPaths())
            ctx.out << "backup: " << QDir::toNativeSeparators(backup) << Qt::endl;
        if (ftp.Connected())
            ftp.Disconnect();
        if (!reload && !restart)
            return finish(cli::kOk);
        // The guard is stopped before the web steps; from here their callbacks end the run.
        silence.stop();
        // The receiver reads satellites.xml anew: the transponders of known satellites on a reload, new
        // satellites only when its GUI restarts.
        if (!reload)
            return restartStep();
        web.reloadServices([&](const WebResult &r) {
            // With --restart, an unreachable web interface during the reload goes straight to the
            // restart step.
            if (r.kind == WebResult::NotReachable && restart) {
                ctx.err << r.message << Qt::endl;
                return restartStep(); // which falls back to Telnet or SSH
            }
            // A StateFalse answer gets the "Reload failed: " prefix, while other failures pass
            // their message through unchanged.
            if (r.kind != WebResult::Ok)
                return finish(cli::failed(ctx, r.kind == WebResult::StateFalse
                                                   ? QStringLiteral("Reload failed: ") + r.message
                                                   : r.message));
            ctx.out << "reload: " << r.message << Qt::endl;
            if (restart)
                restartStep();
            else
                finish(cli::kOk);
        });
    });
    QObject::connect(&silence, &QTimer::timeout, &loop,
                     [&] { finish(cli::failed(ctx, QStringLiteral("the receiver did not answer in time"))); });

    // Started before the exchange begins, so a receiver that never answers the first request still
    // times out.
    silence.start();
    if (command == QLatin1String("get-xml")) {
        exchange.getXml(login);
    } else {
        QString error;
        // putXml can refuse before anything is sent, in which case the run returns without
        // entering the loop.
        if (!exchange.putXml(login, lines, &error))
            return cli::failed(ctx, error);
    }
    // Same reason as in the ftp command: a run that already ended must not enter the loop, whose
    // earlier quit would be lost.
    if (!done)
        loop.exec();
    // Disconnects a session still open when the run ends through a failure or a timeout.
    if (ftp.Connected())
        ftp.Disconnect();
    return code;
}

} // namespace

void registerReceiverCommands(CliRegistry &registry)
{
    CliCommand receiver{
        QStringLiteral("receiver"), QString(),
        QStringLiteral("[--protocol ftp|sftp] [--host H] [--port P] [--user U] [--key FILE] [--accept-new-host-key] "
                       "[--accept-changed-host-key FINGERPRINT] [--web-port W] [-v] get-xml [--xml FILE] | put-xml [--xml FILE] "
                       "[--force] [--both] [--reload] [--restart] [--telnet-port T] | about"),
        QStringLiteral("get-xml fetches the receiver's satellites.xml into the working folder (and FILE); put-xml "
                       "uploads FILE (default the working folder's satellites.xml) after saving the receiver's copy "
                       "as satellites.xml.bak-YYYYMMDD-HHMMSS in the working folder; a text that is empty or has no "
                       "<satellites> root, or one that the receiver would read with satellites or transponders lost (see xml "
                       "check), is refused unless --force; --both also replaces /etc/enigma2/satellites.xml "
                       "(which enigma2 reads first) when the receiver has one; --reload and --restart then ask the "
                       "receiver's web interface to read the services anew or to restart its GUI (through Telnet's \"killall "
                       "enigma2\" when the web interface is not reachable, over SSH with --protocol sftp); about prints the "
                       "image's and the web interface's versions; the password comes from SARVENTO_PASSWORD or "
                       "the stored settings; get-xml and put-xml work over FTP or SFTP (--protocol, default the stored "
                       "setting; over SFTP the port defaults to the setting ssh_port)"),
        {}};
    // Adds backup and restore to the usage and summary texts; they are served by a separate
    // runner.
    receiver.usage += QStringLiteral(" | backup [--to FILE] | restore FILE [--only PATH]... [--dry-run] [--reload]");
    receiver.summary += QStringLiteral("; backup saves /etc/enigma2, /etc/tuxbox and /usr/keys into "
                                       "receiver-backup-HOST-YYYYMMDD-HHMMSS.tar.gz in the working folder (or FILE) and "
                                       "prints its path; restore puts an archive's files back (only the PATHs given), "
                                       "after saving what it overwrites as receiver-backup-HOST-...-before-restore.tar.gz; "
                                       "--dry-run prints what would change and writes nothing; both work over FTP or SFTP (--protocol, default "
                                       "the stored setting)");
    // Arguments that form a backup or restore command go to receiverBackupRun; everything else
    // goes to receiverRun.
    receiver.run = [receiver](CliContext &ctx, const QStringList &args) {
        if (cli::isReceiverBackupCommand(args))
            return cli::receiverBackupRun(ctx, args, receiver);
        return receiverRun(ctx, args, receiver);
    };
    registry.append(receiver);
}
