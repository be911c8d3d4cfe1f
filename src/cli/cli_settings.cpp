// sarvento-cli settings: the receiver settings that the window's Setup tab edits, and the listing
// site's address.
#include "cli.h"

#include "listing_site.h"
#include "platform.h"
#include "polite_fetch.h"
#include "settings_store.h"

#include <QUrl>

namespace {

const QLatin1StringView kSite("site"); // the listing site's address, read by SettingsStore::listingSite
// The listing site's pacing and the pause before the retry of a server error, in milliseconds.
const QLatin1StringView kFetchInterval("fetch_interval_ms");
const QLatin1StringView kRetryDelay("retry_delay_ms");
// The FTP engine's limits: a reply's completion and a data connection's silence, in milliseconds.
const QLatin1StringView kFtpReplyLimit("ftp_reply_limit_ms");
const QLatin1StringView kFtpDataLimit("ftp_data_limit_ms");
// How the receiver is reached: "ftp" (FTP and Telnet, the default) or "sftp" (SSH), and the SSH port.
const QLatin1StringView kProtocol("protocol");
const QLatin1StringView kSshPort("ssh_port");
// A private key file for SSH logins instead of the password (empty: the password).
const QLatin1StringView kSshKey("ssh_key");

// Each call reads through a fresh SettingsStore, and the read error is ignored. A missing or empty
// value gives the fallback, so an unset protocol prints "ftp".
QString storedOr(const QString &name, const QString &fallback)
{
    QString error;
    const std::optional<QString> v = SettingsStore().read(name, &error);
    return v && !v->isEmpty() ? *v : fallback;
}

// Entry i is the defaultValue of SettingsStore::specs()[i], so the first five specs line up with
// loadAll's values.
std::array<QString, 5> defaults()
{
    std::array<QString, 5> d;
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = QString::fromLatin1(SettingsStore::specs()[i].defaultValue);
    return d;
}

// With no NAME arguments every setting is printed. Otherwise only the names listed in args are
// printed, and unknown names print nothing without an error. Each line is the name, a tab and the
// value.
int settingsGet(CliContext &ctx, const QStringList &args)
{
    const SettingsStore::Loaded loaded = SettingsStore().loadAll(defaults());
    if (!loaded.error.isEmpty())
        return cli::failed(ctx, loaded.error);
    // Names for the stored values come from specs() at the same index as loaded.values.
    for (size_t i = 0; i < loaded.values.size(); ++i) {
        const QString name = QString::fromLatin1(SettingsStore::specs()[i].name);
        if (!args.isEmpty() && !args.contains(name))
            continue;
        // The password is never printed.
        const QString value = name == QLatin1String("pas") ? QStringLiteral("(hidden)") : loaded.values[i];
        ctx.out << name << '\t' << value << Qt::endl;
    }
    // These settings are not in loadAll. Each is read through its own SettingsStore call with its
    // own default, from listingsite, PoliteFetch or a literal.
    if (args.isEmpty() || args.contains(kSite))
        ctx.out << kSite << '\t' << SettingsStore().listingSite(listingsite::defaultAddress()) << Qt::endl;
    if (args.isEmpty() || args.contains(kFetchInterval))
        ctx.out << kFetchInterval << '\t' << SettingsStore().milliseconds(kFetchInterval, PoliteFetch::kDefaultIntervalMs) << Qt::endl;
    if (args.isEmpty() || args.contains(kRetryDelay))
        ctx.out << kRetryDelay << '\t' << SettingsStore().milliseconds(kRetryDelay, PoliteFetch::kDefaultRetryDelayMs) << Qt::endl;
    if (args.isEmpty() || args.contains(kFtpReplyLimit))
        ctx.out << kFtpReplyLimit << '\t' << SettingsStore().ftpReplyLimitMs() << Qt::endl;
    if (args.isEmpty() || args.contains(kFtpDataLimit))
        ctx.out << kFtpDataLimit << '\t' << SettingsStore().ftpDataSilenceLimitMs() << Qt::endl;
    if (args.isEmpty() || args.contains(kProtocol))
        ctx.out << kProtocol << '\t' << storedOr(kProtocol, QStringLiteral("ftp")) << Qt::endl;
    if (args.isEmpty() || args.contains(kSshPort))
        ctx.out << kSshPort << '\t' << storedOr(kSshPort, QStringLiteral("22")) << Qt::endl;
    if (args.isEmpty() || args.contains(kSshKey))
        ctx.out << kSshKey << '\t' << storedOr(kSshKey, QString()) << Qt::endl;
    // The settings location line is printed even when NAME arguments filter the rest.
    ctx.out << "# settings: " << platform::settingsLocationText() << Qt::endl;
    return cli::kOk;
}

// Takes exactly NAME and VALUE. The name must be one of the extra settings or a specs() name, and
// "pas" is refused. Range and format checks apply only to the extra settings, so spec values such
// as ip are stored as given.
int settingsSet(CliContext &ctx, const QStringList &args, const CliCommand &self)
{
    if (args.size() != 2)
        return cli::usageError(ctx, self, QStringLiteral("settings set takes a name and a value"));
    const QString &name = args[0];
    if (name == QLatin1String("pas"))
        return cli::usageError(ctx, self,
                               QStringLiteral("the password is set on the Setup tab (or given in SARVENTO_PASSWORD)"));
    bool known = name == kSite || name == kFetchInterval || name == kRetryDelay || name == kFtpReplyLimit
                 || name == kFtpDataLimit || name == kProtocol || name == kSshPort || name == kSshKey;
    for (const auto &s : SettingsStore::specs())
        known = known || name == QLatin1String(s.name);
    if (!known)
        return cli::usageError(ctx, self, QStringLiteral("unknown setting: ") + name);
    if (name == kSite) {
        // Pages are fetched over http or https only; anything else would fail at every download.
        const QUrl site(args[1], QUrl::StrictMode);
        const QString scheme = site.scheme().toLower();
        if (!site.isValid() || site.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return cli::usageError(ctx, self, QStringLiteral("the site is an http or https address"));
    }
    if (name == kFetchInterval || name == kRetryDelay) {
        bool ok = false;
        // toInt fails on text and on numbers beyond int, and both give the usage error, as does a
        // negative value.
        const int ms = args[1].toInt(&ok);
        if (!ok || ms < 0 || ms > SettingsStore::kMaxMilliseconds)
            return cli::usageError(ctx, self, QStringLiteral("%1 is a number of milliseconds from 0 to %2")
                                                  .arg(name).arg(SettingsStore::kMaxMilliseconds));
    }
    if (name == kFtpReplyLimit || name == kFtpDataLimit) {
        bool ok = false;
        const int ms = args[1].toInt(&ok);
        // The FTP limits have a floor of SettingsStore::kMinFtpLimitMs, unlike the fetch pacing,
        // which may be 0.
        if (!ok || ms < SettingsStore::kMinFtpLimitMs || ms > SettingsStore::kMaxMilliseconds)
            return cli::usageError(ctx, self, QStringLiteral("%1 is a number of milliseconds from %2 to %3")
                                                  .arg(name)
                                                  .arg(SettingsStore::kMinFtpLimitMs)
                                                  .arg(SettingsStore::kMaxMilliseconds));
    }
    if (name == kProtocol && args[1] != QLatin1String("ftp") && args[1] != QLatin1String("sftp"))
        return cli::usageError(ctx, self, QStringLiteral("protocol is ftp (FTP and Telnet) or sftp (SSH)"));
    if (name == kSshPort) {
        bool ok = false;
        const int port = args[1].toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return cli::usageError(ctx, self, QStringLiteral("ssh_port is a number from 1 to 65535"));
    }
    // write runs only when createKey succeeds. error holds the message from whichever call failed.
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
                     QStringLiteral("print the receiver settings (ip, log, sat, bo; the password stays hidden) and the listing site"),
                     settingsGet});
    // set starts with an empty run so it can be built first. The lambda then captures a copy of
    // it, which settingsSet uses for its usage messages.
    CliCommand set{QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("NAME VALUE"),
                   QStringLiteral("store one receiver setting (ip, log, sat or bo), the listing site's address (site) or its "
                                  "pacing (fetch_interval_ms, retry_delay_ms), the FTP limits (ftp_reply_limit_ms, "
                                  "ftp_data_limit_ms), or how the receiver is reached (protocol ftp or sftp, ssh_port, ssh_key: a private key file, "" for the password)"), {}};
    set.run = [set](CliContext &ctx, const QStringList &args) { return settingsSet(ctx, args, set); };
    registry.append(set);
}
