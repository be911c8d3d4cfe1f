/*
 * Reads and writes the receiver settings and a few extra named values in one per-user store: the
 * registry on Windows, an ini file at the platform's settings path elsewhere. Every call opens a
 * fresh QSettings, so writes are synced before returning and later reads see them. createKey must
 * succeed before write does anything, because write refuses when the store is missing. The
 * password ("pas") is the exception: it is kept by PasswordStore, and any plain copy found while
 * reading is moved there. loadAll walks specs() in order, index i matching both the defaults and
 * the result arrays.
 */
#include "settings_store.h"

#include "password_store.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {

// Each caller gets its own instance, so nothing stays cached between calls.
std::unique_ptr<QSettings> openStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Sarvento"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(platform::settingsLocationText(), QSettings::IniFormat);
#endif
}

// Only this one value name is routed to the credential store; every other name stays in the plain
// store.
bool isPassword(const QString &name) { return name == QLatin1String("pas"); }

} // namespace

// The order is fixed. Index i here is the index into loadAll's arrays and into the Setup tab's
// five fields.
const std::array<SettingSpec, 5> &SettingsStore::specs()
{
    static const std::array<SettingSpec, 5> s = {{{"ip", "192.168.1.5"},
                                                   {"log", "root"},
                                                   {"pas", "quarzite"},
                                                   {"sat", "/etc/tuxbox/"},
                                                   {"bo", "/etc/enigma2/"}}};
    return s;
}

QString SettingsStore::keyPath() { return QStringLiteral("Software\\Sarvento"); }

// On Windows it looks for the subkey among Software's child groups, ignoring case. Elsewhere it
// checks whether the ini file exists.
bool SettingsStore::keyExists() const
{
#ifdef Q_OS_WIN
    QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
    return software.childGroups().contains(QStringLiteral("Sarvento"), Qt::CaseInsensitive);
#else
    return QFileInfo::exists(platform::settingsLocationText());
#endif
}

// On Windows, syncing an empty QSettings is enough to create the key. Elsewhere an empty file is
// created, together with its folder; Append mode never truncates.
bool SettingsStore::createKey(QString *error) const
{
    bool ok = true;
#ifdef Q_OS_WIN
    auto s = openStore();
    s->sync();
    ok = s->status() == QSettings::NoError;
#else
    const QString path = platform::settingsLocationText();
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        ok = QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly | QIODevice::Append);
    }
#endif
    if (!ok && error)
        *error = QStringLiteral("Failed to create key ") + keyPath();
    return ok;
}

std::optional<QString> SettingsStore::read(const QString &name, QString *error) const
{
    // Reading the password does not depend on the plain store existing. Without a leftover plain
    // value, the credential store answers.
    if (isPassword(name)) {
        // A password left in the plain store (by an older program) moves to the credential store.
        if (keyExists()) {
            auto s = openStore();
            if (s->contains(name)) {
                const QVariant v = s->value(name);
                if (v.typeId() != QMetaType::QString) {
                    if (error)
                        *error = QStringLiteral("Invalid data type for '") + name + QLatin1Char('\'');
                    return std::nullopt;
                }
                // The plain copy is deleted only when the migration succeeds. Either way the plain
                // text is returned for this read.
                if (PasswordStore::instance().migrate(v.toString())) {
                    s->remove(name);
                    s->sync();
                }
                return v.toString();
            }
        }
        return PasswordStore::instance().read();
    }
    if (!keyExists())
        return std::nullopt;
    auto s = openStore();
    // An absent value is nullopt with *error left untouched. Only a non-string value sets *error,
    // which is how callers tell "missing" from "broken".
    if (!s->contains(name))
        return std::nullopt;
    const QVariant v = s->value(name);
    if (v.typeId() != QMetaType::QString) {
        if (error)
            *error = QStringLiteral("Invalid data type for '") + name + QLatin1Char('\'');
        return std::nullopt;
    }
    return v.toString();
}

bool SettingsStore::write(const QString &name, const QString &text, QString *error) const
{
    // Even the password is refused while the store is missing, so a write before createKey always
    // fails.
    if (!keyExists()) {
        if (error)
            *error = QStringLiteral("Failed to set data for '") + name + QLatin1Char('\'');
        return false;
    }
    if (isPassword(name)) {
        PasswordStore::instance().write(text);
        return true;
    }
    auto s = openStore();
    s->setValue(name, text);
    s->sync();
    // The status is read after sync, so a failed registry or file write surfaces here rather than
    // being lost.
    if (s->status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Failed to set data for '") + name + QLatin1Char('\'');
        return false;
    }
    return true;
}

SettingsStore::Loaded SettingsStore::loadAll(const std::array<QString, 5> &defaults) const
{
    Loaded out;
    // Values start as the defaults, so an early return still hands back a full array: values read
    // so far, defaults for the rest.
    out.values = defaults;
    if (!createKey(&out.error))
        return out;
    for (size_t i = 0; i < specs().size(); ++i) {
        const QString name = QString::fromLatin1(specs()[i].name);
        QString error;
        // A fresh error per setting: a non-empty one can only come from this read.
        const std::optional<QString> v = read(name, &error);
        if (!error.isEmpty()) {
            out.error = error;
            return out;
        }
        if (v) {
            out.values[i] = *v;
            out.stored[i] = true;
        } else if (!write(name, defaults[i], &error)) {
            out.error = error;
            return out;
        }
    }
    return out;
}

QString SettingsStore::listingSite(const QString &fallback) const
{
    if (!keyExists())
        return fallback;
    const QVariant v = openStore()->value(QStringLiteral("site"));
    const QString site = v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
    // "http://host/" and "http://host" both name the site; pages are appended with a leading "/".
    return site.isEmpty() ? fallback : (site.endsWith(QLatin1Char('/')) ? site.chopped(1) : site);
}

int SettingsStore::ftpReplyLimitMs() const
{
    const int ms = milliseconds(QStringLiteral("ftp_reply_limit_ms"), kDefaultFtpLimitMs);
    // The value has already passed the 0 to kMaxMilliseconds check. For example, "500" passes that
    // check but is below kMinFtpLimitMs, so 60000 is used. "700000" is out of range and falls back
    // to 60000 as well.
    return ms < kMinFtpLimitMs ? kDefaultFtpLimitMs : ms;
}

int SettingsStore::ftpDataSilenceLimitMs() const
{
    const int ms = milliseconds(QStringLiteral("ftp_data_limit_ms"), kDefaultFtpLimitMs);
    return ms < kMinFtpLimitMs ? kDefaultFtpLimitMs : ms;
}

int SettingsStore::milliseconds(const QString &name, int fallback) const
{
    if (!keyExists())
        return fallback;
    const QVariant v = openStore()->value(name);
    bool ok = false;
    // The text is trimmed before parsing, so " 250 " gives 250. "250ms", a negative number or a
    // non-string value all give fallback.
    const int ms = v.typeId() == QMetaType::QString ? v.toString().trimmed().toInt(&ok) : 0;
    return ok && ms >= 0 && ms <= kMaxMilliseconds ? ms : fallback;
}
