#pragma once
// The five receiver settings, kept per user and written on every change of a field.
// On Windows they live in HKEY_CURRENT_USER\Software\Sarvento; elsewhere in a per-user ini file
// with the same value names. The password never goes into that plain store: see PasswordStore.
#include <QString>
#include <array>
#include <optional>

struct SettingSpec {
    const char *name;         // value name: ip, log, pas, sat, bo
    const char *defaultValue; // the field's stored text
};

class SettingsStore
{
public:
    static const std::array<SettingSpec, 5> &specs();
    static QString keyPath(); // "Software\Sarvento"

    // Creates the key when missing; an existing key stays unchanged.
    bool createKey(QString *error) const;
    // The stored value, or nullopt when there is none. A value that is not a string is an error.
    std::optional<QString> read(const QString &name, QString *error) const;
    bool write(const QString &name, const QString &text, QString *error) const;

    // Start-up load in the fixed order: returns each setting's value (stored, or the default just written).
    // Stops at the first error, with the values read so far.
    struct Loaded {
        std::array<QString, 5> values;
        std::array<bool, 5> stored {}; // true when the value came from the store
        QString error;
    };
    Loaded loadAll(const std::array<QString, 5> &defaults) const;

    // The listing site's address: the value "site" of the same store when it holds one, else fallback.
    QString listingSite(const QString &fallback) const;
    // A time of the listing site's fetching in milliseconds ("fetch_interval_ms", "retry_delay_ms"): the
    // stored value when it is a whole number from 0 to kMaxMilliseconds, else fallback.
    static constexpr int kMaxMilliseconds = 600000;
    int milliseconds(const QString &name, int fallback) const;
    // The FTP engine's limits: "ftp_reply_limit_ms" (a reply must be complete within it) and
    // "ftp_data_limit_ms" (the longest a data connection may stay silent). A stored whole number
    // from kMinFtpLimitMs to kMaxMilliseconds, else kDefaultFtpLimitMs.
    static constexpr int kDefaultFtpLimitMs = 60000;
    static constexpr int kMinFtpLimitMs = 1000;
    int ftpReplyLimitMs() const;
    int ftpDataSilenceLimitMs() const;

private:
    bool keyExists() const;
};
