// The settings store on its own: the order and defaults of the start-up load, and the password's place.
#include "password_store.h"
#include "settings_store.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstSettingsStore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString iniPath() const { return m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")); }

    // Takes the defaults of the first five specs, in the order specs() lists them.
    static std::array<QString, 5> defaults()
    {
        std::array<QString, 5> d;
        for (size_t i = 0; i < 5; ++i)
            d[i] = QString::fromLatin1(SettingsStore::specs()[i].defaultValue);
        return d;
    }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit()); }

    void loadWritesMissingDefaultsInOrder()
    {
        // The first load happens on an empty config home, so every value comes from the defaults
        // and is written back.
        const auto loaded = SettingsStore().loadAll(defaults());
        QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
        QCOMPARE(loaded.values[0], QStringLiteral("192.168.1.5"));
        QCOMPARE(loaded.values[2], QStringLiteral("quarzite"));
        QSettings s(iniPath(), QSettings::IniFormat);
        // Four keys are written, although five values are loaded.
        QCOMPARE(s.allKeys().size(), 4); // ip, log, sat, bo: the password stays out
        QVERIFY(!s.contains("pas"));
    }

    // An old plain password is still read from the ini, but a write goes only to the password
    // store and leaves the ini value as it was.
    void passwordLeftInPlainStoreIsReadButNeverWritten()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue("pas", "older-secret");
        }
        QString error;
        QCOMPARE(SettingsStore().read(QStringLiteral("pas"), &error), std::optional<QString>(QStringLiteral("older-secret")));
        QVERIFY(SettingsStore().write(QStringLiteral("pas"), QStringLiteral("new"), &error));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("pas").toString(), QStringLiteral("older-secret"));
        QCOMPARE(PasswordStore::instance().read(), std::optional<QString>(QStringLiteral("new")));
        // No keychain is started for this test, so the store keeps the password for this session
        // only.
        QCOMPARE(PasswordStore::instance().backend(), PasswordStore::Backend::SessionOnly);
    }

    // Points the config home at /proc, where no folder can be made, then sets it back for the
    // tests that follow.
    void uncreatableKeyFails()
    {
        qputenv("XDG_CONFIG_HOME", "/proc/no-such-folder");
        QString error;
        QVERIFY(!SettingsStore().createKey(&error));
        QCOMPARE(error, QStringLiteral("Failed to create key Software\\Sarvento"));
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    }
};

QTEST_GUILESS_MAIN(TstSettingsStore)
#include "tst_settings_store.moc"
