// sarvento-cli ftp: logs in on the receiver's FTP server with the engine, optionally changes folder,
// runs one command and logs out: pwd, mkdir, rmdir, rm, chmod, and over a data connection ls, get, put.
#include "cli.h"
#include "cli_ssh.h"

#include "ftp.h"
#include "settings_store.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

namespace {

// The engine ends a session whose reply or data stays out too long (its limits, from the settings
// or the options); this guard only catches what would slip past them.
constexpr int kGuardBeyondLimitsMs = 5 * 1000;

// A limit in milliseconds given as an option, or the stored setting when none is given.
std::optional<int> limitOption(const QString &text, int stored)
{
    // Empty text means no option was given, and the stored limit is used without a range check.
    if (text.isEmpty())
        return stored;
    bool ok = false;
    const int ms = text.toInt(&ok);
    // Accepts 100 to kMaxMilliseconds. A non-number or out-of-range value gives nullopt, which
    // ftpRun reports as a usage error.
    if (!ok || ms < 100 || ms > SettingsStore::kMaxMilliseconds)
        return std::nullopt;
    return ms;
}

// Nine permission bits in the order owner rwx, group rwx, others rwx. This is the order of
// ChangeMode's nine boolean arguments.
struct Mode9 {
    bool bits[9];
};

// "644" or "0644": three octal digits, owner, group, others.
std::optional<Mode9> parseOctalMode(const QString &text)
{
    QString t = text;
    // A leading zero on a four-digit mode is dropped, so "0644" parses like "644". Other lengths,
    // such as "64" or "10644", fail the size check.
    if (t.size() == 4 && t.startsWith(QLatin1Char('0')))
        t.remove(0, 1);
    if (t.size() != 3)
        return std::nullopt;
    Mode9 m{};
    for (int i = 0; i < 3; ++i) {
        const int d = t.at(i).unicode() - '0';
        if (d < 0 || d > 7)
            return std::nullopt;
        // Each digit spreads into read, write and execute. Digit 6 has 4 and 2 set and 1 clear, so
        // its three bits are true, true, false.
        m.bits[i * 3] = d & 4;
        m.bits[i * 3 + 1] = d & 2;
        m.bits[i * 3 + 2] = d & 1;
    }
    return m;
}

} // namespace

// Empty text means the command is known and has the right operand count. Only put allows one or
// two operands. Example: "put a.txt" passes, while "get a" gets "wrong number of arguments for
// get".
QString cli::fileCommandError(const QString &command, const QStringList &operands)
{
    static const QHash<QString, int> arity{{QStringLiteral("pwd"), 0}, {QStringLiteral("mkdir"), 1},
                                           {QStringLiteral("rmdir"), 1}, {QStringLiteral("rm"), 1},
                                           {QStringLiteral("chmod"), 2}, {QStringLiteral("ls"), 0},
                                           {QStringLiteral("get"), 2}, {QStringLiteral("put"), 2}};
    if (!arity.contains(command))
        return command.isEmpty() ? QStringLiteral("ftp needs a command") : QStringLiteral("unknown ftp command: ") + command;
    const bool optionalLast = command == QLatin1String("put") && operands.size() == 1; // put LOCAL: same name there
    if (operands.size() != arity.value(command) && !optionalLast)
        return QStringLiteral("wrong number of arguments for ") + command;
    return QString();
}

namespace {

// Parses and checks the options, fills the engine, then drives the session through its callbacks:
// Login, an optional ChangeDir, Command, then Logout. A local event loop runs until finish is
// called. A single-shot guard timer, restarted by incoming traffic, ends the run when nothing
// arrives.
int ftpRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    bool sftp = false;
    if (!cli::takeProtocol(args, &sftp))
        return cli::usageError(ctx, self, QStringLiteral("--protocol takes ftp or sftp"));
    // SFTP hands over before any FTP option is taken, so the SFTP runner sees all remaining
    // options.
    if (sftp)
        return sftpFilesRun(ctx, args, self);
    QString host, portText, user, cd, retriesText, replyLimitText, dataLimitText;
    // The Given flags tell an empty "--host=" apart from an absent option, so stored settings fill
    // in only the absent ones.
    bool hostGiven = false, userGiven = false;
    if (!cli::takeOption(args, QStringLiteral("--host"), &host, &hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText)
        || !cli::takeOption(args, QStringLiteral("--user"), &user, &userGiven)
        || !cli::takeOption(args, QStringLiteral("--cd"), &cd)
        || !cli::takeOption(args, QStringLiteral("--retries"), &retriesText)
        || !cli::takeOption(args, QStringLiteral("--reply-limit-ms"), &replyLimitText)
        || !cli::takeOption(args, QStringLiteral("--data-limit-ms"), &dataLimitText))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    // Flags are taken after the valued options, so a flag word placed after an option such as --cd
    // has already been taken as that option's value.
    const bool passive = cli::takeFlag(args, QStringLiteral("--passive"));
    const bool verbose = cli::takeFlag(args, QStringLiteral("-v"));
    const bool noCache = cli::takeFlag(args, QStringLiteral("--no-cache"));
    // Leftover option-like words are refused before the command and operands are read from what
    // remains.
    if (const QString wrong = cli::leftoverOptionError(args); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    bool ok = true;
    // Port 21 when none is given; ok stays true in that case.
    const int port = portText.isEmpty() ? 21 : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the port must be a number from 1 to 65535"));
    // ok is reused; it is still true here because the port check passed.
    const int retries = retriesText.isEmpty() ? 0 : retriesText.toInt(&ok);
    if (!ok || retries < 0 || retries > 10)
        return cli::usageError(ctx, self, QStringLiteral("--retries takes a number from 0 to 10"));
    const SettingsStore store;
    const std::optional<int> replyLimit = limitOption(replyLimitText, store.ftpReplyLimitMs());
    const std::optional<int> dataLimit = limitOption(dataLimitText, store.ftpDataSilenceLimitMs());
    if (!replyLimit || !dataLimit)
        return cli::usageError(ctx, self, QStringLiteral("--reply-limit-ms and --data-limit-ms take milliseconds "
                                                         "from 100 to %1").arg(SettingsStore::kMaxMilliseconds));

    const QString command = args.value(0);
    const QStringList operands = args.mid(1);
    std::optional<Mode9> mode;
    if (const QString wrong = cli::fileCommandError(command, operands); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    // The mode is parsed only after the arity check has guaranteed two operands. It stays empty
    // for every other command, and runCommand dereferences it only for chmod.
    if (command == QLatin1String("chmod") && !(mode = parseOctalMode(operands[0])))
        return cli::usageError(ctx, self, QStringLiteral("chmod takes an octal mode such as 644"));

    if (!hostGiven)
        host = cli::storedSetting("ip");
    if (!userGiven)
        user = cli::storedSetting("log");
    // The environment variable wins whenever it is set, even when it is set to an empty value.
    const QString password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD")
                                 ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                 : cli::storedSetting("pas");

    TMFtp ftp;
    ftp.SetServer(host);
    ftp.SetPortProperty(quint16(port));
    ftp.Username = user;
    ftp.Password = password;
    ftp.Retries = retries;
    ftp.ReplyLimitMs = *replyLimit;
    ftp.DataSilenceLimitMs = *dataLimit;
    ftp.RetryInterval = 2;
    ftp.Passive = passive;
    ftp.Cache = !noCache;
    // The program never asks before overwriting; a download replaces the local file only once it
    // has arrived whole.
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niOverwrite)
            value = QStringLiteral("Overwrite");
    };

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    // The guard is the larger limit plus 5 s: with both limits at 60000 it fires after 65000 ms of
    // silence.
    silence.setInterval(std::max(*replyLimit, *dataLimit) + kGuardBeyondLimitsMs);
    int code = cli::kOk;
    bool done = false;
    bool stepFailed = false;
    QString errorText;
    // The same engine events, such as an error or a directory change, arrive in several phases.
    // Step tells the callbacks which phase they belong to.
    enum class Step { Login, ChangeDir, Command, Logout } step = Step::Login;
    // A progress line for transfers when a person watches stderr.
    QElapsedTimer progressClock;
    // -1 means the size is unknown. It is set from the ftpFileSize info.
    qint64 transferSize = -1;
    bool progressShown = false;
    const auto showProgress = [&](bool last) {
        // Updates at most every 200 ms, while the closing call always prints. Nothing is shown
        // when stderr is not a terminal.
        if (!ctx.stderrIsTerminal || (!last && progressClock.isValid() && progressClock.elapsed() < 200))
            return;
        progressClock.start();
        QString line = QStringLiteral("\r%1 bytes").arg(ftp.BytesTransferred());
        // Integer percentage: 512 bytes of 2048 shows 25%.
        if (transferSize > 0)
            line += QStringLiteral(" of %1 (%2%)").arg(transferSize).arg(ftp.BytesTransferred() * 100 / transferSize);
        ctx.err << line << (last ? "\n" : "") << Qt::flush;
        // Stays true while an unterminated line is on screen, so the transfer-done info ends it
        // with a newline.
        progressShown = !last;
    };

    // Only the first call counts. A later one, such as a quit after a failure, cannot change the
    // exit code or quit again.
    const auto finish = [&](int result) {
        if (done)
            return;
        done = true;
        code = result;
        loop.quit();
    };
    // The engine's own text, else the server's last reply, else the kind of failure.
    const auto failWith = [&](const QString &fallback) {
        const QString text = !errorText.isEmpty() ? errorText
                             : !ftp.LastReply().isEmpty() ? ftp.LastReply()
                                                          : fallback;
        finish(cli::failed(ctx, text));
    };
    // While connected, the outcome arrives as OnFtpQuit during the Logout step. Otherwise the run
    // ends successfully at once.
    const auto logout = [&] {
        step = Step::Logout;
        if (ftp.Connected())
            ftp.Disconnect(); // the session end follows as OnFtpQuit
        else
            finish(cli::kOk);
    };
    const auto runCommand = [&] {
        step = Step::Command;
        // The reset keeps errors from the login or the cd from marking the command as failed.
        stepFailed = false;
        errorText.clear();
        if (command == QLatin1String("pwd")) {
            // pwd needs no extra request: it prints the engine's current folder and logs out.
            ctx.out << ftp.CurrentDirectory() << Qt::endl;
            logout();
        } else if (command == QLatin1String("mkdir")) {
            ftp.CreateDirectory(operands[0]);
        } else if (command == QLatin1String("rmdir")) {
            ftp.RemoveDirectory(operands[0]);
        } else if (command == QLatin1String("rm")) {
            ftp.DeleteFile(operands[0]);
        } else if (command == QLatin1String("ls")) {
            ftp.Refresh();
        } else if (command == QLatin1String("get")) {
            ftp.GetFile(operands[0], operands[1]);
        } else if (command == QLatin1String("put")) {
            ftp.PutFile(operands[0], operands.size() > 1 ? operands[1] : QFileInfo(operands[0]).fileName());
        } else {
            // After fileCommandError only chmod can reach this branch. Its outcome comes through
            // OnReply.
            const bool *b = mode->bits;
            ftp.ChangeMode(operands[1], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
        }
    };
    const auto commandDone = [&] {
        if (stepFailed)
            failWith(QStringLiteral("the command failed"));
        else
            logout();
    };

    ftp.OnFtpInfo = [&](TMFtp *, FtpInfo kind, const QString &text) {
        if (kind == ftpTraceIn || kind == ftpDataTrace)
            silence.start();
        if (kind == ftpFileSize) {
            bool ok = false;
            const qint64 size = text.toLongLong(&ok);
            transferSize = ok ? size : -1;
        }
        // ls data is listing text, not a file transfer, so it gets no progress line.
        if (kind == ftpDataTrace && command != QLatin1String("ls"))
            showProgress(false);
        if (kind == ftpTransferDone && progressShown)
            showProgress(true);
        if (!verbose)
            return;
        if (kind == ftpTraceIn || kind == ftpTraceOut)
            ctx.err << text << Qt::flush;
    };
    // An error only marks the step, and the completion callback that follows decides the outcome.
    // The one exception is an error before the connection is up.
    ftp.OnFtpError = [&](TMFtp *, FtpError, const QString &text) {
        stepFailed = true;
        if (!text.isEmpty())
            errorText = text;
        if (verbose)
            ctx.err << "error: " << (text.isEmpty() ? ftp.LastReply() : text) << Qt::endl;
        // Before the connection is up nothing else follows an error (no retry, no session end).
        if (step == Step::Login && !ftp.Connected())
            failWith(QStringLiteral("cannot connect"));
    };
    ftp.OnReply = [&](TMFtp *, const QString &line) {
        // SITE CHMOD raises no completion: its reply decides.
        if (step == Step::Command && command == QLatin1String("chmod")) {
            // Any 2xx reply counts as success: "200 ..." logs out, while "550 ..." fails with that
            // reply as the message.
            if (line.startsWith(QLatin1Char('2')))
                logout();
            else
                failWith(line);
        }
    };
    // After login, runs the command at once or first changes to the --cd folder.
    ftp.OnLoggedIn = [&](TMFtp *) {
        if (cd.isEmpty()) {
            runCommand();
            return;
        }
        step = Step::ChangeDir;
        stepFailed = false;
        ftp.ChangeDirectory(cd);
    };
    ftp.OnDirectoryChanged = [&](TMFtp *) {
        // Only the directory change requested for --cd is acted on.
        if (step != Step::ChangeDir)
            return;
        if (stepFailed)
            failWith(QStringLiteral("cannot change to ") + cd);
        else
            runCommand();
    };
    ftp.OnDirectoryCreated = [&](TMFtp *) { commandDone(); };
    ftp.OnDirectoryDeleted = [&](TMFtp *) { commandDone(); };
    ftp.OnFileDeleted = [&](TMFtp *) { commandDone(); };
    ftp.OnListingDone = [&](TMFtp *) {
        if (stepFailed) {
            failWith(QStringLiteral("the listing failed"));
            return;
        }
        // Folders first, then files, in the columns of sarvento-cli listparse.
        ctx.out.setEncoding(QStringConverter::Latin1); // names go out byte for byte, as listed
        // Each pair couples a list with its first column, d for folders and f for files.
        for (const auto &[list, kind] : {std::pair{&ftp.Directories(), "d"}, std::pair{&ftp.Files(), "f"}}) {
            for (int i = 0; i < list->Count(); ++i) {
                const MFtpFileInfo e = list->GetInfo(i);
                ctx.out << kind;
                // Seven fields in a fixed order. Each is escaped so that tabs or line breaks in a
                // name keep the columns intact.
                for (const QString *field : {&e.name, &e.attributes, &e.owner, &e.group, &e.size, &e.date, &e.linkTarget})
                    ctx.out << '\t' << cli::listingField(*field);
                ctx.out << '\n';
            }
        }
        ctx.out.flush();
        // Restores UTF-8 for any later output on the same stream.
        ctx.out.setEncoding(QStringConverter::Utf8);
        logout();
    };
    // A transfer's completion follows failures too; only a whole, confirmed transfer counts.
    const auto transferDone = [&](TMFtp *) {
        // A transfer counts as failed when the engine reports it was not whole, even if no error
        // event came.
        if (!ftp.LastTransferOk())
            stepFailed = true;
        commandDone();
    };
    ftp.OnFileReceived = transferDone;
    ftp.OnFileStored = transferDone;
    // A quit in any step other than Logout means the connection ended before the work was done.
    ftp.OnFtpQuit = [&](TMFtp *) {
        if (step == Step::Logout)
            finish(cli::kOk);
        else
            failWith(QStringLiteral("the server closed the connection"));
    };
    QObject::connect(&silence, &QTimer::timeout, &loop,
                     [&] { finish(cli::failed(ctx, QStringLiteral("the server did not answer in time"))); });

    // The guard starts before Login, so a server that never answers the connection also times out.
    silence.start();
    ftp.Login();
    // Login can end the run before the loop starts. quit called before exec has no effect, so exec
    // would never return; hence the done check.
    if (!done)
        loop.exec();
    return code;
}

} // namespace

void registerFtpCommands(CliRegistry &registry)
{
    CliCommand ftp{QStringLiteral("ftp"), QString(),
                   QStringLiteral("[--protocol ftp|sftp] [--host H] [--port P] [--user U] [--passive] [--cd DIR] [--retries N] "
                                  "[--reply-limit-ms MS] [--data-limit-ms MS] [--no-cache] [-v] pwd | mkdir NAME | rmdir NAME | rm NAME | chmod OCTAL NAME | ls | "
                                  "get REMOTE LOCAL | put LOCAL [REMOTE]"),
                   QStringLiteral("log in on the receiver's FTP server, optionally change to DIR, run the command "
                                  "and log out; ls prints folders then files in the columns of listparse (from the "
                                  "listing cache unless --no-cache); a failed get leaves LOCAL as it was; -v prints "
                                  "the session log on stderr; the password comes from SARVENTO_PASSWORD or the "
                                  "stored settings; a reply must be complete within --reply-limit-ms and a data connection may "
                                  "stay silent for --data-limit-ms (both 60000 unless the settings ftp_reply_limit_ms "
                                  "and ftp_data_limit_ms say otherwise); --protocol sftp (default: the setting protocol) "
                                  "does the same over SFTP and takes the options of ssh (port default ssh_port)"),
                   {}};
    // The lambda keeps a copy of the command; ftpRun uses it only for the usage text of its
    // errors.
    ftp.run = [ftp](CliContext &ctx, const QStringList &args) { return ftpRun(ctx, args, ftp); };
    registry.append(ftp);
}
