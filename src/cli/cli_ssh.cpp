// sarvento-cli ssh: runs one command on the receiver over SSH and exits with its status; and the
// options every SSH use of the command line shares (host key acceptance, key login).
#include "cli.h"
#include "cli_ssh.h"

#include "platform.h"
#include "settings_store.h"
#include "sftp_remote_files.h"
#include "ssh_command.h"

#include <QEventLoop>
#include <cstdio>

namespace cli {

// Trims and lowercases the stored value, so " SFTP " gives "sftp"; anything else, including an
// empty or unset setting or "scp", gives "ftp".
QString receiverProtocol()
{
    const QString p = storedSetting("protocol", QStringLiteral("ftp")).trimmed().toLower();
    return p == QLatin1String("sftp") ? p : QStringLiteral("ftp");
}

// A given value is compared as typed, so "--protocol SFTP" returns false, while the stored
// fallback from receiverProtocol is always ftp or sftp and so always passes. *sftp is written even
// when the value is refused.
bool takeProtocol(QStringList &args, bool *sftp)
{
    QString protocol;
    bool given = false;
    if (!takeOption(args, QStringLiteral("--protocol"), &protocol, &given))
        return false;
    if (!given)
        protocol = receiverProtocol();
    *sftp = protocol == QLatin1String("sftp");
    return *sftp || protocol == QLatin1String("ftp");
}

bool takeSshOptions(QStringList &args, SshOptions *o, QString *usage)
{
    QString portText;
    bool portGiven = false;
    bool keyGiven = false;
    // The options are taken in this order and the chain stops at the first one missing its value,
    // so the later options stay in args; every such failure gets the same usage text.
    if (!cli::takeOption(args, QStringLiteral("--host"), &o->endpoint.host, &o->hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText, &portGiven)
        || !cli::takeOption(args, QStringLiteral("--user"), &o->endpoint.user, &o->userGiven)
        || !cli::takeOption(args, QStringLiteral("--key"), &o->endpoint.privateKeyFile, &keyGiven)
        || !cli::takeOption(args, QStringLiteral("--accept-changed-host-key"), &o->acceptChanged)) {
        *usage = QStringLiteral("an option is missing its value");
        return false;
    }
    o->acceptNew = cli::takeFlag(args, QStringLiteral("--accept-new-host-key"));
    // The stored ssh_port goes through the same check as a typed --port, so a stored "0" or
    // "70000" is a usage error; the default text "22" gives port 22.
    if (!portGiven)
        portText = storedSetting("ssh_port", QStringLiteral("22"));
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        *usage = QStringLiteral("the port must be a number from 1 to 65535");
        return false;
    }
    o->endpoint.port = quint16(port);
    // Host and user fall back to the stored ip and log settings only when their option was not
    // given at all.
    if (!o->hostGiven)
        o->endpoint.host = storedSetting("ip", QString());
    if (!o->userGiven)
        o->endpoint.user = storedSetting("log", QString());
    // The environment variable, when set, takes precedence over the stored password.
    o->endpoint.password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD") ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                                                         : storedSetting("pas", QString());
    // --key "" logs in with the password even when a key file is stored.
    if (!keyGiven)
        o->endpoint.privateKeyFile = storedSetting("ssh_key", QString()).trimmed();
    // The passphrase comes only from the environment and is empty when the variable is unset.
    o->endpoint.keyPassphrase = qEnvironmentVariable("SARVENTO_KEY_PASSPHRASE");
    return true;
}

// Both overloads apply the same three settings, so an SshSession and an SftpRemoteFiles treat host
// keys alike.
void applySshOptions(const SshOptions &o, SshSession *session)
{
    session->setKnownHostsFile(platform::knownHostsFile());
    session->setAcceptChangedKey(o.acceptChanged);
    session->setHostKeyQuestion(hostKeyAnswer(o));
}

void applySshOptions(const SshOptions &o, SftpRemoteFiles *files)
{
    files->setKnownHostsFile(platform::knownHostsFile());
    files->setAcceptChangedKey(o.acceptChanged);
    files->setHostKeyQuestion(hostKeyAnswer(o));
}

SshSession::HostKeyQuestion hostKeyAnswer(const SshOptions &o)
{
    if (!o.acceptNew)
        return nullptr; // an unknown key is refused with its fingerprint in the message
    // When --accept-new-host-key was given, every host-key question is answered yes at once,
    // without looking at the fingerprint it carries.
    return [](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); };
}

QString sshFailureText(const RemoteResult &r)
{
    if (r.error == RemoteError::HostKeyUnknown)
        return r.message + QStringLiteral(". Compare it with the receiver's own key; to trust it, run again with "
                                          "--accept-new-host-key");
    if (r.error == RemoteError::HostKeyChanged) {
        // Cuts the fingerprint from "SHA256:" up to the first comma and then the first space, so
        // "... is SHA256:abc, was ..." gives "SHA256:abc"; without that marker the hint shows the
        // word FINGERPRINT instead.
        const qsizetype at = r.message.indexOf(QLatin1String("SHA256:"));
        const QString fp = at >= 0 ? r.message.mid(at).section(QLatin1Char(','), 0, 0).section(QLatin1Char(' '), 0, 0)
                                   : QStringLiteral("FINGERPRINT");
        return r.message + QStringLiteral(" To accept the new key: --accept-changed-host-key ") + fp;
    }
    // An empty message falls back to the generic text for the error code.
    return r.message.isEmpty() ? remoteErrorText(r.error) : r.message;
}

} // namespace cli

namespace {

int sshRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    cli::SshOptions o;
    QString usage;
    if (!cli::takeSshOptions(args, &o, &usage))
        return cli::usageError(ctx, self, usage);
    // Options end where the command begins.
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--password")))
            return cli::usageError(ctx, self, cli::passwordOptionRefusal());
        if (!a.startsWith(QLatin1String("--")))
            break;
        if (a == QLatin1String("--")) {
            // Earlier "--" words would already have ended the loop, so the one removed is the
            // current one.
            args.removeOne(a);
            break;
        }
        return cli::usageError(ctx, self, QStringLiteral("unknown option: ") + a);
    }
    if (args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("ssh needs a command"));

    SshSession session;
    cli::applySshOptions(o, &session);
    QEventLoop loop;
    int code = cli::kOk;
    // The open callback acts only on failure: it records the failure and ends the wait, while
    // success leaves the loop to the command's own outcome.
    session.open(o.endpoint, [&](const RemoteResult &r) {
        if (!r.ok()) {
            code = cli::failed(ctx, cli::sshFailureText(r));
            loop.quit();
        }
    });
    // runCommand is called without waiting for open's callback. The words are joined with single
    // spaces, so {"echo", "a b"} is sent as "echo a b" and the remote shell sees three words.
    ssh::runCommand(&session, args.join(QLatin1Char(' ')).toUtf8(),
                    [](const QByteArray &chunk, bool standardError) {
                        FILE *to = standardError ? stderr : stdout;
                        // Each chunk is written unchanged to the stream it came from and flushed
                        // at once, so output shows as it arrives.
                        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), to);
                        std::fflush(to);
                    },
                    [&](const SshCommandOutcome &outcome) {
                        if (!outcome.result.ok()) {
                            // When open has already failed, a following ConnectionLost is not
                            // reported a second time; any other failure replaces the code.
                            if (outcome.result.error != RemoteError::ConnectionLost || code == cli::kOk)
                                code = cli::failed(ctx, cli::sshFailureText(outcome.result));
                        } else if (!outcome.exitSignal.isEmpty()) {
                            code = cli::failed(ctx, QStringLiteral("the command ended by signal ") + outcome.exitSignal);
                        } else {
                            // The remote exit status becomes this program's status, so a remote
                            // "exit 3" exits 3; a negative status becomes kFailed.
                            code = outcome.exitStatus < 0 ? cli::kFailed : outcome.exitStatus;
                        }
                        loop.quit();
                    });
    loop.exec();
    session.close();
    return code;
}

} // namespace

void registerSshCommands(CliRegistry &registry)
{
    CliCommand ssh{QStringLiteral("ssh"), QString(),
                   QStringLiteral("[--host H] [--port P] [--user U] [--key FILE] [--accept-new-host-key] "
                                  "[--accept-changed-host-key FINGERPRINT] COMMAND..."),
                   QStringLiteral("run COMMAND on the receiver over SSH, print its output and exit with its status; "
                                  "the port defaults to the setting ssh_port (22); the password comes from "
                                  "SARVENTO_PASSWORD or the stored settings, a key's passphrase from "
                                  "SARVENTO_KEY_PASSPHRASE; an unknown host key is refused unless "
                                  "--accept-new-host-key, a changed one unless its fingerprint is given"),
                   {}};
    // The lambda captures a copy of ssh made before run is assigned; sshRun uses that copy only to
    // pass to usageError.
    ssh.run = [ssh](CliContext &ctx, const QStringList &args) { return sshRun(ctx, args, ssh); };
    registry.append(ssh);
}
