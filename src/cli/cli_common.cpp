/*
 * Provides the helpers the command-line commands share: error reporting that also returns the exit
 * code, option and flag parsing that removes what it consumes from the argument list, and
 * stored-setting lookup. A command usually takes all its options and flags first, then passes the
 * rest to leftoverOptionError. It reports problems through failed or usageError, and their return
 * value becomes the command's result.
 */
#include "cli.h"

#include "polite_fetch.h"
#include "settings_store.h"

namespace cli {

int failed(CliContext &ctx, const QString &errorText)
{
    ctx.err << errorText << Qt::endl;
    return kFailed;
}

// Prints the message, then "usage: sarvento-cli GROUP [NAME] [USAGE]" with empty parts left out,
// and returns kUsage.
int usageError(CliContext &ctx, const CliCommand &command, const QString &message)
{
    ctx.err << message << Qt::endl;
    ctx.err << "usage: sarvento-cli " << command.group;
    if (!command.name.isEmpty())
        ctx.err << ' ' << command.name;
    if (!command.usage.isEmpty())
        ctx.err << ' ' << command.usage;
    ctx.err << Qt::endl;
    return kUsage;
}

QString passwordOptionRefusal()
{
    return QStringLiteral("the password is never given on the command line: set SARVENTO_PASSWORD or store it on the "
                          "Setup tab");
}

// Only the first matching argument decides. Any "--password" form gets the refusal text rather
// than "unknown option". An empty result means nothing left matches the prefix.
QString leftoverOptionError(const QStringList &args, QLatin1StringView optionPrefix)
{
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--password")))
            return passwordOptionRefusal();
        if (a.startsWith(optionPrefix))
            return QStringLiteral("unknown option: ") + a;
    }
    return QString();
}

// Returns false only when the option is the last argument and has no value. When the option is
// absent it returns true and leaves value untouched, so callers must preset defaults. Example:
// ["--host","a","ls"] gives value "a" and leaves ["ls"]. Only the first occurrence is taken.
bool takeOption(QStringList &args, const QString &name, QString *value, bool *present)
{
    if (present)
        *present = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (present)
                *present = true;
            if (i + 1 >= args.size())
                return false;
            *value = args[i + 1];
            args.remove(i, 2);
            return true;
        }
        if (args[i].startsWith(name + QLatin1Char('='))) {
            if (present)
                *present = true;
            *value = args[i].mid(name.size() + 1);
            args.removeAt(i);
            return true;
        }
    }
    return true;
}

bool takeFlag(QStringList &args, const QString &name)
{
    // removeAll, so a repeated flag leaves no copy behind to be reported as an unknown option.
    return args.removeAll(name) > 0;
}

void applyFetchSettings(PoliteFetch &fetch)
{
    const SettingsStore store;
    fetch.setInterval(store.milliseconds(QStringLiteral("fetch_interval_ms"), PoliteFetch::kDefaultIntervalMs));
    fetch.setRetryDelay(store.milliseconds(QStringLiteral("retry_delay_ms"), PoliteFetch::kDefaultRetryDelayMs));
}

} // namespace cli

// The stored value wins, then the spec's default for that exact name, then fallback. The read
// error is not looked at.
QString cli::storedSetting(const char *name, const QString &fallback)
{
    QString error;
    if (const std::optional<QString> v = SettingsStore().read(QString::fromLatin1(name), &error))
        return *v;
    for (const SettingSpec &s : SettingsStore::specs())
        if (qstrcmp(s.name, name) == 0)
            return QString::fromLatin1(s.defaultValue);
    return fallback;
}
