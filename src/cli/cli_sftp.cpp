// sarvento-cli ftp --protocol sftp: the same commands as over FTP, with the same output and exit
// statuses, carried by SFTP through the RemoteFiles interface.
#include "cli.h"
#include "cli_ssh.h"

#include "sftp_remote_files.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>

namespace {

// The columns of an FTP listing line: "drwxr-xr-x" from the kind and the permission bits.
QString attributesText(const RemoteEntry &e)
{
    // The first letter comes from the kind. The nine permission letters come from the bits 0400
    // down to 01. For example, mode 0644 gives "-rw-r--r--". A negative mode means the bits are
    // unknown, and nine '?' follow the kind letter.
    QString t;
    switch (e.kind) {
    case RemoteEntry::Kind::Folder: t = QStringLiteral("d"); break;
    case RemoteEntry::Kind::Symlink: t = QStringLiteral("l"); break;
    case RemoteEntry::Kind::Special: t = QStringLiteral("?"); break;
    case RemoteEntry::Kind::File: t = QStringLiteral("-"); break;
    }
    if (e.mode < 0)
        return t + QStringLiteral("?????????");
    const char *letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        t += (e.mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return t;
}

// "1/5/2009 12:30 AM", as the FTP listing's dates are written.
QString dateText(const QDateTime &d)
{
    // The time is written in UTC. An invalid date gives an empty field.
    return d.isValid() ? d.toUTC().toString(QStringLiteral("M/d/yyyy h:mm AP")) : QString();
}

QString absolute(const QString &base, const QString &path)
{
    // A path beginning with '/' is kept as it is; any other path is joined onto base.
    return path.startsWith(QLatin1Char('/')) ? path : remoteJoin(base, path);
}

} // namespace

int sftpFilesRun(CliContext &ctx, QStringList args, const CliCommand &self)
{
    QString cd, ignored, replyLimitText, dataLimitText;
    // --retries is accepted for the FTP command line, and its value is discarded.
    if (!cli::takeOption(args, QStringLiteral("--cd"), &cd) || !cli::takeOption(args, QStringLiteral("--retries"), &ignored)
        || !cli::takeOption(args, QStringLiteral("--reply-limit-ms"), &replyLimitText)
        || !cli::takeOption(args, QStringLiteral("--data-limit-ms"), &dataLimitText))
        return cli::usageError(ctx, self, QStringLiteral("an option is missing its value"));
    const bool verbose = cli::takeFlag(args, QStringLiteral("-v"));
    cli::takeFlag(args, QStringLiteral("--passive"));  // FTP only
    cli::takeFlag(args, QStringLiteral("--no-cache")); // SFTP listings are never cached
    cli::SshOptions o;
    QString usage;
    if (!cli::takeSshOptions(args, &o, &usage))
        return cli::usageError(ctx, self, usage);
    if (const QString wrong = cli::leftoverOptionError(args); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    // The same limits as over FTP: what the server may take to answer, and how long data may stall.
    for (const auto &[text, limit] : {std::pair{&replyLimitText, &o.endpoint.replyTimeoutMs},
                                      std::pair{&dataLimitText, &o.endpoint.dataTimeoutMs}}) {
        if (text->isEmpty())
            continue;
        bool ok = false;
        *limit = text->toInt(&ok);
        if (!ok || *limit < 1000 || *limit > 600000)
            return cli::usageError(ctx, self, QStringLiteral("the limits are milliseconds from 1000 to 600000"));
    }
    const QString command = args.value(0);
    const QStringList operands = args.mid(1);
    // After fileCommandError passes, the operand indices used below exist for each command.
    if (const QString wrong = cli::fileCommandError(command, operands); !wrong.isEmpty())
        return cli::usageError(ctx, self, wrong);
    int mode = 0;
    // Accepts three octal digits, optionally with one leading 0, so "0755" becomes "755" and 493.
    // Base 8 rejects the digits 8 and 9. The sign checks refuse values such as "+64", which toInt
    // would otherwise parse.
    if (command == QLatin1String("chmod")) {
        QString m = operands[0];
        if (m.size() == 4 && m.startsWith(QLatin1Char('0')))
            m.remove(0, 1);
        bool ok = false;
        mode = m.toInt(&ok, 8);
        if (!ok || m.size() != 3 || m.contains(QLatin1Char('-')) || m.contains(QLatin1Char('+')))
            return cli::usageError(ctx, self, QStringLiteral("chmod takes an octal mode such as 644"));
    }

    SftpRemoteFiles files;
    cli::applySshOptions(o, &files);
    if (verbose)
        QObject::connect(&files, &RemoteFiles::logLine, [&ctx](const QString &line) { ctx.err << line << Qt::endl; });

    // One loop and one outcome serve every request in turn. Each call is followed by wait(), which
    // returns outcome.ok() after done has stored the result and quit the loop.
    QEventLoop loop;
    RemoteResult outcome;
    const auto wait = [&] { loop.exec(); return outcome.ok(); };
    const RemoteFiles::Done done = [&](const RemoteResult &r) {
        outcome = r;
        loop.quit();
    };
    // A progress line for transfers when a person watches stderr.
    QElapsedTimer progressClock;
    bool progressShown = false;
    const RemoteFiles::Progress progress = [&](qint64 bytes, qint64 total) {
        // The first call always draws, because the clock is not yet valid. After that, lines come
        // at most every 200 ms, and the final one, where bytes equals total, is always drawn. For
        // example, 5000 of 20000 bytes shows 25%.
        if (!ctx.stderrIsTerminal || (progressClock.isValid() && progressClock.elapsed() < 200 && bytes != total))
            return;
        progressClock.start();
        QString line = QStringLiteral("\r%1 bytes").arg(bytes);
        if (total > 0)
            line += QStringLiteral(" of %1 (%2%)").arg(total).arg(bytes * 100 / total);
        ctx.err << line << Qt::flush;
        progressShown = true;
    };

    files.connectToHost(o.endpoint, done);
    if (!wait())
        return cli::failed(ctx, cli::sshFailureText(outcome));
    // Without --cd the home folder is used, and a relative --cd is joined onto it.
    const QString folder = cd.isEmpty() ? files.homeFolder() : absolute(files.homeFolder(), cd);
    if (!cd.isEmpty()) {
        // The folder must exist, as FTP's change of folder would find out.
        files.list(folder, [&](const RemoteResult &r, const RemoteEntryList &) { done(r); });
        if (!wait())
            return cli::failed(ctx, QStringLiteral("cannot change to ") + cd + QStringLiteral(": ") + outcome.message);
    }

    RemoteEntryList entries;
    // pwd sends no request, which is why it is left out of the wait below.
    if (command == QLatin1String("pwd")) {
        ctx.out << folder << Qt::endl;
    } else if (command == QLatin1String("ls")) {
        files.list(folder, [&](const RemoteResult &r, const RemoteEntryList &list) {
            entries = list;
            done(r);
        });
    } else if (command == QLatin1String("mkdir")) {
        files.makeDirectory(absolute(folder, operands[0]), done);
    } else if (command == QLatin1String("rmdir")) {
        files.removeDirectory(absolute(folder, operands[0]), done);
    } else if (command == QLatin1String("rm")) {
        files.removeFile(absolute(folder, operands[0]), done);
    } else if (command == QLatin1String("chmod")) {
        files.changeMode(absolute(folder, operands[1]), mode, done);
    } else if (command == QLatin1String("get")) {
        files.get(absolute(folder, operands[0]), operands[1], progress, done);
    } else {
        // Without a remote name, put uses the local file's name, so "put ./a/b.txt" writes b.txt
        // into the folder.
        const QString remote = operands.size() > 1 ? operands[1] : QFileInfo(operands[0]).fileName();
        files.put(operands[0], absolute(folder, remote), progress, done);
    }
    // An empty message falls back to remoteErrorText for the error code. The progress line is
    // ended first so the error starts on its own line.
    if (command != QLatin1String("pwd") && !wait()) {
        if (progressShown)
            ctx.err << Qt::endl;
        return cli::failed(ctx, outcome.message.isEmpty() ? remoteErrorText(outcome.error) : outcome.message);
    }
    if (progressShown)
        ctx.err << Qt::endl;
    if (command == QLatin1String("ls")) {
        // Folders first, then files, in the columns of sarvento-cli listparse (as over FTP).
        for (const bool folders : {true, false}) {
            for (const RemoteEntry &e : std::as_const(entries)) {
                if (e.isFolder() != folders)
                    continue;
                ctx.out << (folders ? "d" : "f");
                // An unknown size, which is negative, is printed as an empty field. Every field
                // passes through cli::listingField.
                const QString size = e.size >= 0 ? QString::number(e.size) : QString();
                for (const QString &field : {e.name, attributesText(e), e.owner, e.group, size, dateText(e.modified), e.linkTarget})
                    ctx.out << '\t' << cli::listingField(field);
                ctx.out << '\n';
            }
        }
        ctx.out.flush();
    }
    files.disconnectFromHost();
    return cli::kOk;
}
