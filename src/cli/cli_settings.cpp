// sarvento-cli settings: the receiver settings that the window's Setup tab edits.
#include "cli.h"

#include "platform.h"
#include "settings_store.h"

namespace {

std::array<QString, 5> defaults()
{
    std::array<QString, 5> d;
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = QString::fromLatin1(SettingsStore::specs()[i].defaultValue);
    return d;
}

int settingsGet(CliContext &ctx, const QStringList &args)
{
    const SettingsStore::Loaded loaded = SettingsStore().loadAll(defaults());
    if (!loaded.error.isEmpty())
        return cli::failed(ctx, loaded.error);
    for (size_t i = 0; i < loaded.values.size(); ++i) {
        const QString name = QString::fromLatin1(SettingsStore::specs()[i].name);
        if (!args.isEmpty() && !args.contains(name))
            continue;
        // The password is never printed.
        const QString value = name == QLatin1String("pas") ? QStringLiteral("(hidden)") : loaded.values[i];
        ctx.out << name << '\t' << value << Qt::endl;
    }
    ctx.out << "# settings: " << platform::settingsLocationText() << Qt::endl;
    return cli::kOk;
}

int settingsSet(CliContext &ctx, const QStringList &args, const CliCommand &self)
{
    if (args.size() != 2)
        return cli::usageError(ctx, self, QStringLiteral("settings set takes a name and a value"));
    const QString &name = args[0];
    if (name == QLatin1String("pas"))
        return cli::usageError(ctx, self,
                               QStringLiteral("the password is set on the Setup tab (or given in SARVENTO_PASSWORD)"));
    bool known = false;
    for (const auto &s : SettingsStore::specs())
        known = known || name == QLatin1String(s.name);
    if (!known)
        return cli::usageError(ctx, self, QStringLiteral("unknown setting: ") + name);
    SettingsStore store;
    QString error;
    if (!store.createKey(&error) || !store.write(name, args[1], &error))
        return cli::failed(ctx, error);
    return cli::kOk;
}

} // namespace

void registerSettingsCommands(CliRegistry &registry)
{
    registry.append({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("[NAME...]"),
                     QStringLiteral("print the receiver settings (ip, log, sat, bo; the password stays hidden)"),
                     settingsGet});
    CliCommand set{QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("NAME VALUE"),
                   QStringLiteral("store one receiver setting (ip, log, sat or bo)"), {}};
    set.run = [set](CliContext &ctx, const QStringList &args) { return settingsSet(ctx, args, set); };
    registry.append(set);
}
