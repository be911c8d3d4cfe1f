// sarvento-cli receiver backup | restore: the receiver's settings saved into one dated archive and put back,
// with the same login options and password source as the other receiver commands.
#include "cli.h"

#include "cli_ssh.h"
#include "ftp_remote_files.h"
#include "receiver_backup.h"
#include "receiver_restore.h"
#include "settings_store.h"
#include "sftp_remote_files.h"
#include "web_interface.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

// Runs the loop until quit is called; a deadline guards every wait inside RemoteFiles itself.
struct Waiter {
    // The nested loop keeps delivering signals and queued callbacks while wait() blocks, so the
    // callback that calls quit() can run and end the wait.
    QEventLoop loop;
    void wait() { loop.exec(); }
    void quit() { loop.quit(); }
};

// Blocks until connectToHost reports back. On failure the reason goes to stderr, through
// cli::sshFailureText for SFTP or as the result's own message for FTP. The returned ok() lets the
// caller stop with kFailed without printing anything more.
bool connectRemote(CliContext &ctx, RemoteFiles &remote, const RemoteEndpoint &endpoint, bool ssh)
{
    Waiter w;
    RemoteResult result;
    remote.connectToHost(endpoint, [&](const RemoteResult &r) {
        result = r;
        w.quit();
    });
    w.wait();
    if (!result.ok())
        ctx.err << "sarvento-cli: " << (ssh ? cli::sshFailureText(result) : result.message) << Qt::endl;
    return result.ok();
}

// Files and bytes on stderr when a person watches it.
void showProgress(CliContext &ctx, int files, int total, qint64 bytes)
{
    // When stderr is redirected, no carriage-return lines are written at all.
    if (!ctx.stderrIsTerminal)
        return;
    // The leading "\r" rewrites one terminal line, and the trailing spaces cover the tail of a
    // longer earlier line. For example, files 12, total 40 and 5120 bytes give "12/40 files, 5120
    // bytes". A negative total means the count is unknown, and only the files done are shown.
    ctx.err << "\r" << files;
    if (total >= 0)
        ctx.err << "/" << total;
    ctx.err << " files, " << bytes << " bytes   " << Qt::flush;
}

int backupRun(CliContext &ctx, RemoteFiles &remote, const QString &host, const QString &to)
{
    // A --to name is made absolute against the process's current directory. Without --to,
    // ReceiverBackup::freeArchivePath picks a path in the working folder from the host and the
    // current time.
    const QString archive = !to.isEmpty() ? QFileInfo(to).absoluteFilePath()
                                          : ReceiverBackup::freeArchivePath(ctx.workingFolder, host, QDateTime::currentDateTime());
    ReceiverBackup backup(remote);
    // The fourth progress value is ignored; only files, total and bytes are shown.
    QObject::connect(&backup, &ReceiverBackup::progress, [&](int files, int total, qint64 bytes, qint64) {
        showProgress(ctx, files, total, bytes);
    });
    Waiter w;
    bool ok = false;
    QString message;
    QObject::connect(&backup, &ReceiverBackup::finished, [&](bool good, const QString &text) {
        ok = good;
        message = text;
        w.quit();
    });
    // Both handlers are connected before start, so every progress and finished signal of this run
    // reaches them. w then blocks until finished fires.
    backup.start(archive);
    w.wait();
    // Ends the progress line, which was only drawn on a terminal.
    if (ctx.stderrIsTerminal)
        ctx.err << Qt::endl;
    // Missing roots and skipped entries are reported before the ok check, so they are shown even
    // when the backup failed.
    const BackupSummary &s = backup.summary();
    for (const QString &root : s.missingRoots)
        ctx.err << "missing: " << root << " (the receiver has no such folder)" << Qt::endl;
    for (const QString &skip : s.skipped)
        ctx.err << "skipped: " << skip << Qt::endl;
    if (!ok)
        return cli::failed(ctx, QStringLiteral("backup failed, no archive written: ") + message);
    // The printed path comes from the summary, not from the archive path passed to start.
    ctx.out << "archive: " << QDir::toNativeSeparators(s.archivePath) << Qt::endl;
    ctx.out << "saved: " << s.files << " files, " << s.bytes << " bytes; " << s.skipped.size() << " skipped" << Qt::endl;
    return cli::kOk;
}

// restore: opened (checked) before the login.
int restoreRun(CliContext &ctx, RemoteFiles &remote, ReceiverRestore &restore, const QString &host, const QStringList &only,
               bool dryRun, ReceiverWebInterface *reloadWith)
{
    // Names given with --only that the archive lacks stop the restore here, before anything is
    // compared with the receiver.
    QStringList unknown;
    const QStringList files = restore.selectedFiles(only, &unknown);
    if (!unknown.isEmpty())
        return cli::failed(ctx, QStringLiteral("not in the archive: ") + unknown.join(QStringLiteral(", ")));

    Waiter w;
    bool ok = false;
    QString message;
    QObject::connect(&restore, &ReceiverRestore::planReady, [&](bool good, const QString &text) {
        ok = good;
        message = text;
        w.quit();
    });
    // makePlan compares the archive with the receiver and signals planReady. ok and message hold
    // that outcome until the finished handler reuses them.
    restore.makePlan();
    w.wait();
    if (!ok)
        return cli::failed(ctx, QStringLiteral("cannot compare with the receiver: ") + message);
    // A dry run lists only the selected non-folder members, each as change text, path and size. It
    // counts those whose change is not Same. For example, three selected files with one unchanged
    // print "3 files, 2 would change".
    if (dryRun) {
        int changes = 0;
        for (const ReceiverRestore::Item &item : restore.plan()) {
            if (item.member.folder || !files.contains(item.member.path))
                continue;
            if (item.change != ReceiverRestore::Change::Same)
                ++changes;
            ctx.out << ReceiverRestore::changeText(item.change) << '\t' << item.member.path << '\t' << item.member.size
                    << Qt::endl;
        }
        ctx.out << "dry run: " << files.size() << " files, " << changes << " would change; nothing was written" << Qt::endl;
        return cli::kOk;
    }

    QObject::connect(&restore, &ReceiverRestore::progress, [&](const QString &, int done, int total) {
        showProgress(ctx, done, total, 0);
    });
    // Every planReady connection is dropped before finished is connected. A planReady emitted
    // during run then cannot overwrite ok and message or end the shared wait early.
    QObject::disconnect(&restore, &ReceiverRestore::planReady, nullptr, nullptr);
    QObject::connect(&restore, &ReceiverRestore::finished, [&](bool good, const QString &text) {
        ok = good;
        message = text;
        w.quit();
    });
    // The before-restore archive uses the same naming as a backup, with the extra "before-restore"
    // word, and goes in the working folder.
    const QString before =
        ReceiverBackup::freeArchivePath(ctx.workingFolder, host, QDateTime::currentDateTime(), QStringLiteral("before-restore"));
    restore.run(only, before);
    w.wait();
    if (ctx.stderrIsTerminal)
        ctx.err << Qt::endl;
    const ReceiverRestore::Report &r = restore.report();
    // The report is printed whether or not the restore succeeded. An empty beforeArchive means no
    // before-restore archive is reported.
    if (!r.beforeArchive.isEmpty())
        ctx.out << "before-restore backup: " << QDir::toNativeSeparators(r.beforeArchive) << Qt::endl;
    for (const QString &f : r.folderCreated)
        ctx.out << "folder created: " << f << Qt::endl;
    for (const QString &f : r.restored)
        ctx.out << "restored: " << f << Qt::endl;
    for (const QString &f : r.unchanged)
        ctx.out << "unchanged: " << f << Qt::endl;
    for (const QString &f : r.notRestored)
        ctx.out << "not restored: " << f << Qt::endl;
    for (const QString &n : r.notes)
        ctx.err << "note: " << n << Qt::endl;
    if (!ok)
        return cli::failed(ctx, QStringLiteral("restore stopped: ") + message);
    ctx.out << "restore: " << message << Qt::endl;
    // Without --reload the restore ends here, and the caller closes the session.
    if (!reloadWith)
        return cli::kOk;
    remote.disconnectFromHost();
    WebResult result;
    // The same Waiter runs a second time, now for the web reply. A StateFalse reply gets the
    // "Reload failed:" prefix, and any other failure prints the reply's message as it is.
    reloadWith->reloadServices([&](const WebResult &res) {
        result = res;
        w.quit();
    });
    w.wait();
    if (result.kind != WebResult::Ok)
        return cli::failed(ctx, result.kind == WebResult::StateFalse ? QStringLiteral("Reload failed: ") + result.message
                                                                     : result.message);
    ctx.out << "reload: " << result.message << Qt::endl;
    return cli::kOk;
}

} // namespace

// Decides from the first bare word. Options that take a value are skipped together with that
// value, and other dash words are skipped alone. For example, "--host X backup" gives true,
// because X is consumed as the host value. "ls" gives false, and so do empty args.
bool cli::isReceiverBackupCommand(const QStringList &args)
{
    static const QStringList withValue{"--host", "--port", "--user", "--xml", "--web-port", "--telnet-port", "--to", "--only",
                                       "--protocol", "--key", "--accept-changed-host-key"};
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (withValue.contains(args[i])) {
            ++i;
            continue;
        }
        if (args[i].startsWith(QLatin1Char('-')))
            continue;
        return args[i] == QLatin1String("backup") || args[i] == QLatin1String("restore");
    }
    return false;
}

// Options are taken in this order: protocol, then the SSH options only for sftp, then the shared
// options, every --only, and the flags. After leftoverOptionError passes, the first remaining word
// is the command and the rest are its operands.
int cli::receiverBackupRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    bool ssh = false;
    if (!cli::takeProtocol(args, &ssh))
        return cli::usageError(ctx, self, QStringLiteral("--protocol takes ftp or sftp"));
    cli::SshOptions sshOptions;
    QString host, portText, user, to, webPortText;
    bool hostGiven = false, userGiven = false, toGiven = false;
    if (ssh) {
        QString usage;
        if (!cli::takeSshOptions(args, &sshOptions, &usage))
            return cli::usageError(ctx, self, usage);
    }
    if (!cli::takeOption(args, QStringLiteral("--host"), &host, &hostGiven)
        || !cli::takeOption(args, QStringLiteral("--port"), &portText)
        || !cli::takeOption(args, QStringLiteral("--user"), &user, &userGiven)
        || !cli::takeOption(args, QStringLiteral("--to"), &to, &toGiven)
        || !cli::takeOption(args, QStringLiteral("--web-port"), &webPortText))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    QStringList only;
    // Takes --only again and again until none is left, so "--only a --only b" gives [a, b]. A
    // --only without a path is a usage error.
    for (;;) {
        QString path;
        bool present = false;
        if (!cli::takeOption(args, QStringLiteral("--only"), &path, &present))
            return cli::usageError(ctx, self, QStringLiteral("--only needs a path"));
        if (!present)
            break;
        only << path;
    }
    const bool dryRun = cli::takeFlag(args, QStringLiteral("--dry-run"));
    const bool reload = cli::takeFlag(args, QStringLiteral("--reload"));
    const bool verbose = cli::takeFlag(args, QStringLiteral("-v"));
    if (const QString wrong = cli::leftoverOptionError(args); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    // Any word other than "backup" takes the restore path. With no word at all, args.size() is 0,
    // and the restore operand check reports the usage error.
    const QString command = args.value(0);
    const bool isBackup = command == QLatin1String("backup");
    if (isBackup && args.size() != 1)
        return cli::usageError(ctx, self, QStringLiteral("backup takes no operands; name the archive with --to FILE"));
    if (!isBackup && args.size() != 2)
        return cli::usageError(ctx, self, QStringLiteral("restore takes one archive: restore FILE"));
    if (isBackup && (dryRun || reload || !only.isEmpty()))
        return cli::usageError(ctx, self, QStringLiteral("--only, --dry-run and --reload belong to restore"));
    if (!isBackup && toGiven)
        return cli::usageError(ctx, self, QStringLiteral("--to belongs to backup"));
    if (toGiven && to.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("--to needs a file name"));
    bool ok = true;
    // ok is still true when no port is given, so 21 passes the check. The same ok is reused for
    // the web port below.
    const int port = portText.isEmpty() ? 21 : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the port must be a number from 1 to 65535"));
    // The web port comes from --web-port, then the stored "webport", then 80.
    if (webPortText.isEmpty())
        webPortText = cli::storedSetting("webport");
    const int webPort = webPortText.isEmpty() ? 80 : webPortText.toInt(&ok);
    if (!ok || webPort < 1 || webPort > 65535)
        return cli::usageError(ctx, self, QStringLiteral("the web port must be a number from 1 to 65535"));

    RemoteEndpoint endpoint;
    if (ssh) {
        endpoint = sshOptions.endpoint;
    } else {
        endpoint.host = hostGiven ? host : cli::storedSetting("ip");
        endpoint.port = quint16(port);
        endpoint.user = userGiven ? user : cli::storedSetting("log");
        // qEnvironmentVariableIsSet means a set but empty SARVENTO_PASSWORD still wins over the
        // stored "pas".
        endpoint.password = qEnvironmentVariableIsSet("SARVENTO_PASSWORD") ? qEnvironmentVariable("SARVENTO_PASSWORD")
                                                                           : cli::storedSetting("pas");
    }
    // Both the backup archive and the before-restore archive are written into this folder, so it
    // must exist before connecting.
    if (!QDir().mkpath(ctx.workingFolder))
        return cli::failed(ctx, QStringLiteral("cannot create the working folder ") + ctx.workingFolder);

    // session is declared before restore, so the ReceiverRestore built on it is destroyed before
    // it.
    std::unique_ptr<RemoteFiles> session;
    if (ssh) {
        auto sftp = std::make_unique<SftpRemoteFiles>();
        cli::applySshOptions(sshOptions, sftp.get());
        session = std::move(sftp);
    } else {
        session = std::make_unique<FtpRemoteFiles>();
    }
    RemoteFiles &remote = *session;
    if (verbose)
        QObject::connect(&remote, &RemoteFiles::logLine, [&](const QString &line) { ctx.err << line << Qt::endl; });
    // A refused archive needs no login: it is checked first.
    ReceiverRestore restore(remote);
    QString error;
    if (!isBackup && !restore.open(args[1], &error))
        return cli::failed(ctx, error);
    if (!connectRemote(ctx, remote, endpoint, ssh))
        return cli::kFailed;
    int code;
    if (isBackup) {
        code = backupRun(ctx, remote, endpoint.host, to);
    } else {
        ReceiverWebInterface web;
        web.host = endpoint.host;
        web.port = quint16(webPort);
        web.https = cli::storedSetting("https") == QLatin1String("1");
        const QStringList accepted = cli::storedSetting("webcert").split(QLatin1Char(' '));
        if (accepted.size() == 2 && accepted[0] == endpoint.host)
            web.trustedFingerprint = accepted[1];
        // The reload logs in with the same user and password as the file session.
        web.user = endpoint.user;
        web.password = endpoint.password;
        code = restoreRun(ctx, remote, restore, endpoint.host, only, dryRun, reload ? &web : nullptr);
    }
    // Runs after both backup and restore, including when restoreRun has already disconnected for a
    // reload.
    remote.disconnectFromHost();
    return code;
}
