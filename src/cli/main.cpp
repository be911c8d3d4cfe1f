/*
 * Entry point of sarvento-cli: each command group adds its CliCommand entries to one registry,
 * then the arguments are read in order. --workdir is taken out, --help or --version are answered,
 * and the first word names the group; the second word names the command only when the matching
 * entry has a name. The chosen command's run gets the context (working folder, output streams,
 * whether stderr is a terminal) and the remaining arguments, and its return value is the exit
 * status.
 */
#include "cli.h"

#include "platform.h"
#include "program_info.h"

#include <QCoreApplication>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
// On Windows isatty is mapped to _isatty, so the terminal check below reads the same on every
// platform.
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

void printHelp(QTextStream &out, const CliRegistry &registry)
{
    out << "sarvento-cli: Sarvento's engine without the window." << Qt::endl << Qt::endl
        << "usage: sarvento-cli [--workdir DIR] COMMAND [ARGS...]" << Qt::endl << Qt::endl
        << "commands:" << Qt::endl;
    for (const CliCommand &c : registry) {
        QString head = c.group + (c.name.isEmpty() ? QString() : QLatin1Char(' ') + c.name);
        if (!c.usage.isEmpty())
            head += QLatin1Char(' ') + c.usage;
        out << "  " << head << Qt::endl << "      " << c.summary << Qt::endl;
    }
    out << Qt::endl
        << "options:" << Qt::endl
        << "  --workdir DIR   the working folder (default " << platform::defaultWorkingFolder()
        << ", or SARVENTO_WORKDIR)" << Qt::endl
        << "  --help          this text" << Qt::endl
        << "  --version       prints the version" << Qt::endl << Qt::endl
        << "exit status: 0 success, 1 the operation failed, 2 a usage error" << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sarvento"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    CliRegistry registry;
    registerSettingsCommands(registry);
    registerCatalogueCommands(registry);
    registerCatalogueDownloadCommands(registry);
    registerXmlCommands(registry);
    registerTelnetCommands(registry);
    registerFtpCommands(registry);
    registerListParseCommands(registry);
    registerReceiverCommands(registry);
    registerSshCommands(registry);

    QStringList args = QCoreApplication::arguments().mid(1);
    // The working folder is resolved from args before --workdir is taken out of them below.
    CliContext ctx{platform::workingFolder(args), out, err, isatty(fileno(stderr)) != 0};
    QString workdir;
    bool present = false;
    // An empty folder ("--workdir=" from an unset variable) would put every file into the root folder.
    if (!cli::takeOption(args, QStringLiteral("--workdir"), &workdir, &present) || (present && workdir.isEmpty())) {
        err << "--workdir needs a folder" << Qt::endl;
        return cli::kUsage;
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // With no arguments, help goes to stderr with the usage status; an explicit --help or -h
        // sends it to stdout with success.
        printHelp(args.isEmpty() ? err : out, registry);
        return args.isEmpty() ? cli::kUsage : cli::kOk;
    }

    if (args.first() == QLatin1String("--version")) {
        out << programinfo::versionLine(QStringLiteral("sarvento-cli")) << Qt::endl;
        return cli::kOk;
    }

    const QString group = args.takeFirst();
    const QString name = args.value(0);
    const CliCommand *match = nullptr;
    bool groupKnown = false;
    // The first registered entry of the group wins if it has no name or its name equals the second
    // word; for "xml check", parse is skipped and check matches. An entry with no name matches
    // whatever follows.
    for (const CliCommand &c : registry) {
        if (c.group != group)
            continue;
        groupKnown = true;
        if (c.name.isEmpty() || c.name == name) {
            match = &c;
            break;
        }
    }
    if (!match) {
        err << (groupKnown ? QStringLiteral("unknown command: %1 %2").arg(group, name)
                           : QStringLiteral("unknown command: %1").arg(group))
            << Qt::endl << "see sarvento-cli --help" << Qt::endl;
        return cli::kUsage;
    }
    // The second word is dropped only when it named the command; otherwise it stays as the
    // command's first argument.
    if (!match->name.isEmpty())
        args.removeFirst();
    // --help anywhere in the remaining arguments prints the chosen command's help, so "ssh ls
    // --help" shows help and runs nothing.
    if (args.contains(QStringLiteral("--help"))) {
        printHelp(out, CliRegistry{*match});
        return cli::kOk;
    }
    return match->run(ctx, args);
}
