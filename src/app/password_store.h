#pragma once
// The receiver password lives in the system's credential store (QtKeychain), never in the plain
// settings file. Where no credential store is reachable (a bare server, a CI machine) the password
// is kept for the running session only, and the window says so next to the field.
#include <QObject>
#include <QString>
#include <optional>

class PasswordStore : public QObject
{
    Q_OBJECT
public:
    enum class Backend { Unknown, Keychain, SessionOnly };

    static PasswordStore &instance();

    // The stored password, or nullopt when none is stored. Waits for the credential store
    // (with the event loop running) on the first call, which also decides the backend.
    std::optional<QString> read();
    // Stores the text. Keychain writes run in the background; a burst of keystrokes is coalesced
    // so that the last text typed is the one that stays.
    void write(const QString &text);
    // Moves a password found elsewhere into the credential store; false when there is none.
    bool migrate(const QString &text);
    // Waits until every pending background write has finished.
    void flush();

    Backend backend();
    QString backendText(); // a short note for the Setup tab

signals:
    void backendChanged();

private:
    PasswordStore() = default;
    void detect();
    void startWrite();
    bool writeNow(const QString &text);

    Backend m_backend = Backend::Unknown;
    std::optional<QString> m_session; // the session copy: always the last text written
    bool m_writing = false;
    bool m_dirty = false;
};
