#pragma once
// The five receiver settings, kept per user and written on every change of a field.
// On Windows they live in HKEY_CURRENT_USER\Software\Sarvento; elsewhere in a per-user ini file
// with the same value names. The password never goes into that plain store: see PasswordStore.
#include <QList>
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

    // The window's own preferences, kept beside the receiver settings under these value names:
    // "passive" (FTP passive mode, "1" or "0", on by default), "ftpview" (the remote list's view, 0..3),
    // "ftpcolumns" (the remote list's column widths, joined by blanks), "telnetport" (1..65535).
    static constexpr const char *kPassive = "passive";
    static constexpr const char *kFtpView = "ftpview";
    static constexpr const char *kFtpColumns = "ftpcolumns";
    static constexpr const char *kTelnetPort = "telnetport";
    // A stored whole number from min to max, else fallback.
    int integer(const char *name, int min, int max, int fallback) const;
    // A stored "1" or "0", else fallback.
    bool flag(const char *name, bool fallback) const;
    // Stored whole numbers joined by blanks (an ini file would read commas as a list); values outside min..max or not numbers make the list empty.
    QList<int> integers(const char *name, int min, int max) const;

private:
    bool keyExists() const;
};
