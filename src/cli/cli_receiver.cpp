// sarvento-cli receiver: the one-click exchange of satellites.xml with the receiver, as the Transponders
// tab's "Get from Dreambox" and "Upload to Dreambox" do it, with the settings (options override them).
#include "cli.h"

#include "ftp.h"
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "settings_store.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {

// A stored setting, or the value the window starts with when none is stored.
QString storedSetting(const char *name)
{
    QString error;
    if (const std::optional<QString> v = SettingsStore().read(QString::fromLatin1(name), &error))
        return *v;
    for (const SettingSpec &s : SettingsStore::specs())
        if (qstrcmp(s.name, name) == 0)
            return QString::fromLatin1(s.defaultValue);
    return QString();
}

// How long the receiver may stay silent while the exchange waits for it.
constexpr int kSilenceMs = 60 * 1000;

int receiverRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    QString host, portText, user, xmlFile;
    bool hostGiven = false, userGiven = false, xmlGiven = false;
    if (!cli::takeOption(args, QStringLiteral("--host"), &host, &hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText)
        || !cli::takeOption(args, QStringLiteral("--user"), &user, &userGiven)
        || !cli::takeOption(args, QStringLiteral("--xml"), &xmlFile, &xmlGiven))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    const bool force = cli::takeFlag(args, QStringLiteral("--force"));
    const bool verbose = cli::takeFlag(args, QStringLiteral("-v"));
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--password")))
            return cli::usageError(ctx, self,
                                   QStringLiteral("the password is never given on the command line: set "
                                                  "SARVENTO_PASSWORD or store it on the Setup tab"));
        if (a.startsWith(QLatin1String("-")))
            return cli::usageError(ctx, self, QStringLiteral("unknown option: ") + a);
    }
    const QString command = args.value(0);
    if (args.size() != 1 || (command != QLatin1String("get-xml") && command != QLatin1String("put-xml")))
        return cli::usageError(ctx, self, QStringLiteral("receiver takes one command: get-xml or put-xml"));
    bool ok = true;
    const int port = portText.isEmpty() ? 21 : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the port must be a number from 1 to 65535"));
    if (force && command != QLatin1String("put-xml"))
        return cli::usageError(ctx, self, QStringLiteral("--force belongs to put-xml"));

    ReceiverLogin login;
    login.host = hostGiven ? host : storedSetting("ip");
    login.port = quint16(port);
    login.user = userGiven ? user : storedSetting("log");
    login.password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD") ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                                                    : storedSetting("pas");
    login.account = storedSetting("bo");

    if (!QDir().mkpath(ctx.workingFolder))
        return cli::failed(ctx, QStringLiteral("cannot create the working folder ") + ctx.workingFolder);
    TMFtp ftp;
    ftp.Retries = 0;
    // The program never asks before overwriting; a download replaces the local file only once it is whole.
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niOverwrite)
            value = QStringLiteral("Overwrite");
    };
    ReceiverExchange exchange(ftp, ctx.workingFolder);
    exchange.xmlFolder = storedSetting("sat");

    QStringList lines;
    if (command == QLatin1String("put-xml")) {
        QString error;
        if (!receiver_files::readLines(xmlGiven ? xmlFile : exchange.localXmlPath(), &lines, &error))
            return cli::failed(ctx, error);
        const receiver_files::XmlCheck check = receiver_files::checkSatellitesXml(lines.join(QLatin1Char('\n')));
        if (check != receiver_files::XmlCheck::Ok && !force)
            return cli::failed(ctx, receiver_files::xmlCheckMessage(check) + QStringLiteral(" Give --force to upload it anyway."));
    }

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(kSilenceMs);
    int code = cli::kOk;
    bool done = false, loggedIn = false;
    QString loginError;
    const auto finish = [&](int result) {
        if (done)
            return;
        done = true;
        code = result;
        loop.quit();
    };
    ftp.AddInfoListener([&](TMFtp *, FtpInfo kind, const QString &text) {
        if (kind == ftpTraceIn || kind == ftpDataTrace)
            silence.start();
        if (verbose && (kind == ftpTraceIn || kind == ftpTraceOut))
            ctx.err << text << Qt::flush;
    });
    ftp.AddErrorListener([&](TMFtp *, FtpError, const QString &text) {
        if (loggedIn)
            return; // the exchange reports the failures of its steps
        loginError = !text.isEmpty() ? text : !ftp.LastReply().isEmpty() ? ftp.LastReply() : QStringLiteral("the login failed");
        if (!ftp.Connected())
            finish(cli::failed(ctx, loginError.trimmed()));
    });
    ftp.AddNotifyListener(ntLoggedIn, [&](TMFtp *) { loggedIn = true; });
    ftp.AddNotifyListener(ntFtpQuit, [&](TMFtp *) {
        if (!loggedIn)
            finish(cli::failed(ctx, loginError.isEmpty() ? QStringLiteral("the receiver closed the connection")
                                                         : loginError.trimmed()));
    });
    QString failure;
    QObject::connect(&exchange, &ReceiverExchange::requestFailed, [&](const QString &message) { failure = message; });
    QObject::connect(&exchange, &ReceiverExchange::xmlReceived, [&](const QStringList &received) {
        QString error;
        if (xmlGiven && !receiver_files::writeLfLines(xmlFile, received, &error))
            failure = error;
    });
    QObject::connect(&exchange, &ReceiverExchange::finished, [&] {
        if (!failure.isEmpty())
            return finish(cli::failed(ctx, failure));
        if (!exchange.lastBackupPath().isEmpty())
            ctx.out << "backup: " << QDir::toNativeSeparators(exchange.lastBackupPath()) << Qt::endl;
        finish(cli::kOk);
    });
    QObject::connect(&silence, &QTimer::timeout, &loop,
                     [&] { finish(cli::failed(ctx, QStringLiteral("the receiver did not answer in time"))); });

    silence.start();
    if (command == QLatin1String("get-xml")) {
        exchange.getXml(login);
    } else {
        QString error;
        if (!exchange.putXml(login, lines, &error))
            return cli::failed(ctx, error);
    }
    if (!done)
        loop.exec();
    if (ftp.Connected())
        ftp.Disconnect();
    return code;
}

} // namespace

void registerReceiverCommands(CliRegistry &registry)
{
    CliCommand receiver{
        QStringLiteral("receiver"), QString(),
        QStringLiteral("[--host H] [--port P] [--user U] [-v] get-xml [--xml FILE] | put-xml [--xml FILE] [--force]"),
        QStringLiteral("get-xml fetches the receiver's satellites.xml into the working folder (and FILE); put-xml "
                       "uploads FILE (default the working folder's satellites.xml) after saving the receiver's copy "
                       "as satellites.xml.bak-YYYYMMDD-HHMMSS in the working folder; a text that is empty or has no "
                       "<satellites> root is refused unless --force; the password comes from SARVENTO_PASSWORD or "
                       "the stored settings"),
        {}};
    receiver.run = [receiver](CliContext &ctx, const QStringList &args) { return receiverRun(ctx, args, receiver); };
    registry.append(receiver);
}
