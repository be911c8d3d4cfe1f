#pragma once
// sarvento-cli: the program's engine without the window, for scripts and cron.
// Exit status: 0 success, 1 the operation failed (one line on stderr), 2 a usage error.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

class PoliteFetch;

struct CliContext {
    QString workingFolder;
    QTextStream &out;
    QTextStream &err;
    bool stderrIsTerminal = false;
};

struct CliCommand {
    QString group;   // "settings"
    QString name;    // "get"; empty when the group is the command itself ("telnet")
    QString usage;   // the arguments after the command's name
    QString summary; // one line for --help
    std::function<int(CliContext &, const QStringList &args)> run;
};

using CliRegistry = QList<CliCommand>;

namespace cli {
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int failed(CliContext &ctx, const QString &errorText);
int usageError(CliContext &ctx, const CliCommand &command, const QString &message);

// Takes "--name VALUE" or "--name=VALUE" out of args; returns false when the value is missing.
bool takeOption(QStringList &args, const QString &name, QString *value, bool *present = nullptr);
bool takeFlag(QStringList &args, const QString &name);
// Why a password option is refused: it would stand in the shell's history and the process list.
QString passwordOptionRefusal();
// What is wrong with the arguments left after a command took its options: a password option, or any
// other argument that starts with optionPrefix. Empty when nothing is.
QString leftoverOptionError(const QStringList &args, QLatin1StringView optionPrefix = QLatin1StringView("-"));

// A listing field for one tab-separated column: backslash, tab, CR and LF escaped as \\ \t \r \n.
QString listingField(const QString &field);

// receiver backup | restore: whether the receiver command's arguments name one of them, and the run.
bool isReceiverBackupCommand(const QStringList &args);
int receiverBackupRun(CliContext &ctx, QStringList args, const CliCommand &self);

// A stored setting, or the value the window starts with when none is stored (fallback when the name has none).
QString storedSetting(const char *name, const QString &fallback = QString());

// Sets the listing site's pacing and retry pause from the settings (fetch_interval_ms, retry_delay_ms).
void applyFetchSettings(PoliteFetch &fetch);
// What is wrong with an ftp file command and its operands (pwd, ls, mkdir, rmdir, rm, chmod, get, put); empty when nothing.
QString fileCommandError(const QString &command, const QStringList &operands);
} // namespace cli

void registerSettingsCommands(CliRegistry &registry);
void registerCatalogueCommands(CliRegistry &registry);         // catalogue list
void registerCatalogueDownloadCommands(CliRegistry &registry); // catalogue download, catalogue add
void registerXmlCommands(CliRegistry &registry);               // xml parse
void registerTelnetCommands(CliRegistry &registry);            // telnet
void registerFtpCommands(CliRegistry &registry);               // ftp
void registerListParseCommands(CliRegistry &registry);         // listparse
void registerReceiverCommands(CliRegistry &registry);          // receiver get-xml, put-xml
void registerSshCommands(CliRegistry &registry);               // ssh
// ftp --protocol sftp: the ftp command's work over SFTP (args without --protocol).
int sftpFilesRun(CliContext &ctx, QStringList args, const CliCommand &self);
