// The password in a real credential store (GNOME keyring over D-Bus, started by with_keyring.sh).
#include "form1.h"
#include "password_store.h"
#include "settings_store.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QSettings>
#include <QTemporaryDir>
#include <qt6keychain/keychain.h>

// Reads the "pas" entry of the "Sarvento" service and waits for it by running a local event loop
// until the job finishes; nullopt covers every error, a missing entry included.
static std::optional<QString> keyringValue()
{
    QKeychain::ReadPasswordJob job(QStringLiteral("Sarvento"));
    // The job lives on the stack, so it must not delete itself.
    job.setAutoDelete(false);
    job.setKey(QStringLiteral("pas"));
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

class TstPasswordKeychain : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString iniPath() const { return m_home.filePath(QStringLiteral("config/Sarvento/Sarvento.ini")); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qunsetenv("SARVENTO_KEYCHAIN");
        // The comma operator runs read() first, so backend() names the store that read actually
        // probed; without a keychain every test here is skipped.
        if (PasswordStore::instance().read(), PasswordStore::instance().backend() != PasswordStore::Backend::Keychain)
            SARVENTO_PEER_UNAVAILABLE(QStringLiteral("no credential store (dbus-run-session, gnome-keyring)"));
    }

    // A password written straight into the ini, as the plain store held it, must move on its first
    // read: gone from the ini, present in the keyring.
    void passwordFromOlderPlainStoreMovesToKeychain()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue("pas", "from-registry");
        }
        QString error;
        QCOMPARE(SettingsStore().read(QStringLiteral("pas"), &error), std::optional<QString>(QStringLiteral("from-registry")));
        QVERIFY(!QSettings(iniPath(), QSettings::IniFormat).contains("pas"));
        QCOMPARE(keyringValue(), std::optional<QString>(QStringLiteral("from-registry")));
    }

    // Relies on the previous test having left "from-registry" in the keyring.
    void typingKeepsTheLastTextInTheKeychain()
    {
        QStringList errors;
        TForm1 form({QStringLiteral("sarvento"), QStringLiteral("--workdir"), m_home.filePath(QStringLiteral("w"))});
        form.desktop.showError = [&](const QString &t) { errors << t; };
        form.FormCreate();
        QVERIFY(errors.isEmpty());
        QCOMPARE(form.form()->Edit3->text(), QStringLiteral("from-registry"));
        QCOMPARE(form.form()->lblPasswordStore->text(), QStringLiteral("Kept in the system keychain."));
        form.form()->Edit3->clear();
        QTest::keyClicks(form.form()->Edit3, QStringLiteral("n3w-secret"));
        // flush() pushes the pending write out, so the keyring holds the text typed last.
        PasswordStore::instance().flush();
        QCOMPARE(keyringValue(), std::optional<QString>(QStringLiteral("n3w-secret")));
        QFile ini(iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The typed secret must not reach the ini file in any form.
        QVERIFY(!ini.readAll().contains("secret"));
    }
};

QTEST_MAIN(TstPasswordKeychain)
#include "tst_password_keychain.moc"
