// sarvento-cli's skeleton: help, exit statuses and the settings it shares with the window.
#include "test_peers.h"

#include <QProcess>
#include <sys/resource.h>
#include <QTemporaryDir>
#include <QtTest>

class TstCli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    struct Run {
        int code;
        QString out;
        QString err;
    };
    // Each run gets a config home under m_home named by config, so tests that pass their own name
    // start from empty settings; the child has up to 30 seconds to end.
    Run run(const QStringList &args, const QString &config = QStringLiteral("config"))
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(config));
        // The working folder is also set through the environment, so rows without --workdir still
        // have one.
        env.insert(QStringLiteral("SARVENTO_WORKDIR"), m_home.filePath(QStringLiteral("work")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARVENTO_CLI), args);
        p.waitForFinished(30000);
        // Both streams are read only after the process has ended or the wait has run out.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("help") << QStringList{"--help"} << 0;
        // In this table 2 is the status for refused arguments, 1 for a failure while the command
        // runs.
        QTest::newRow("nothing") << QStringList{} << 2;
        QTest::newRow("unknown group") << QStringList{"frobnicate"} << 2;
        QTest::newRow("unknown command") << QStringList{"settings", "frobnicate"} << 2;
        // --workdir is given as the last argument with no value after it.
        QTest::newRow("missing workdir") << QStringList{"settings", "get", "--workdir"} << 2;
        QTest::newRow("set password refused") << QStringList{"settings", "set", "pas", "x"} << 2;
        QTest::newRow("set unknown") << QStringList{"settings", "set", "zz", "x"} << 2;
        // This row saves a site into the shared "config" folder, which later tests reading that
        // folder also see.
        QTest::newRow("set site") << QStringList{"settings", "set", "site", "http://listing.example"} << 0;
        QTest::newRow("set site: not http") << QStringList{"settings", "set", "site", "ftp://listing.example"} << 2;
        QTest::newRow("set site: no value") << QStringList{"settings", "set", "site"} << 2;
        // An empty working folder would mean the root folder.
        QTest::newRow("empty workdir") << QStringList{"--workdir", "", "settings", "get"} << 2;
        // The "--workdir=" form with nothing after the sign is refused like the separate empty
        // argument.
        QTest::newRow("empty workdir=") << QStringList{"--workdir=", "catalogue", "list"} << 2;
        // The waiting time must be a finite number of seconds, 0 included.
        const QString closed = QString::number(peers::freePort());
        // Every row has otherwise valid arguments, so the 2 can come only from the --wait value:
        // not a number, infinite, negative, too large or not numeric at all.
        for (const char *wait : {"nan", "inf", "-1", "1e300", "x"})
            QTest::newRow(qPrintable(QStringLiteral("telnet --wait %1").arg(QLatin1String(wait))))
                << QStringList{"telnet", "--host", "127.0.0.1", "--port", closed, "--wait", wait, "ls"} << 2;
        // A connection refused at once ends the command (it used to wait for ever).
        QTest::newRow("telnet to a closed port, --wait 0")
            << QStringList{"telnet", "--host", "127.0.0.1", "--port", closed, "--wait", "0", "ls"} << 1;
        // With no --wait at all, the default waiting time must also end on a refused connection.
        QTest::newRow("telnet to a closed port") << QStringList{"telnet", "--host", "127.0.0.1", "--port", closed, "ls"} << 1;
    }
    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QCOMPARE(run(args).code, code);
    }

    // When the socket cannot even be made (no file descriptor left), the connect fails inside the call
    // that starts it: the command must still end. Under a few limits, one of which hits that point.
    void telnetEndsWhenTheConnectFailsAtOnce()
    {
        const QString closed = QString::number(peers::freePort());
        // Each limit from 4 to 9 descriptors is tried in turn; the expectation is that at least
        // one of them runs out at the moment the socket is made.
        for (rlim_t limit = 4; limit <= 9; ++limit) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("SARVENTO_WORKDIR"), m_home.filePath(QStringLiteral("work")));
            p.setProcessEnvironment(env);
            // The limit is set in the child after fork and before the CLI starts, so the test
            // process keeps its own limit.
            p.setChildProcessModifier([limit] {
                const rlimit l{limit, limit};
                setrlimit(RLIMIT_NOFILE, &l);
            });
            p.start(QStringLiteral(SARVENTO_CLI), {"telnet", "--host", "127.0.0.1", "--port", closed, "--wait", "1", "ls"});
            // On a hang the child is killed and reaped before the check fails, so no process is
            // left running.
            const bool ended = p.waitForFinished(10000);
            if (!ended) {
                p.kill();
                p.waitForFinished();
            }
            QVERIFY2(ended, qPrintable(QStringLiteral("hung with %1 file descriptors").arg(limit)));
            // A crash or any non-zero status passes; only a normal exit with status 0 fails.
            QVERIFY(p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0);
        }
    }

    void helpListsCommands()
    {
        const Run r = run({"--help"});
        QVERIFY(r.out.contains("settings get"));
        QVERIFY(r.out.contains("--workdir DIR"));
    }

    void version()
    {
        // The version macro joins the literal at compile time; the output must be exactly this one
        // line.
        const QString line = QStringLiteral("sarvento-cli " SARVENTO_TEST_VERSION "\n");
        // --version is still answered when it follows an option that takes a value.
        for (const QStringList &args : {QStringList{"--version"}, QStringList{"--workdir", "w", "--version"}}) {
            const Run r = run(args);
            QCOMPARE(r.code, 0);
            QCOMPARE(r.out, line);
        }
        QVERIFY(run({"--help"}).out.contains("--version"));
    }

    void settingsRoundTrip()
    {
        QCOMPARE(run({"settings", "set", "ip", "10.9.8.7"}).code, 0);
        const Run r = run({"settings", "get"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("ip\t10.9.8.7\n"));
        // The password shows only as "(hidden)", and the text the settings store test loads as a
        // default must not appear in the listing.
        QVERIFY(r.out.contains("log\troot\n"));
        QVERIFY(r.out.contains("pas\t(hidden)\n"));
        QVERIFY(!r.out.contains("quarzite"));
    }

    // The listing site's address: "settings get" prints the default until one is set.
    void siteSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("printed");
        QTest::newRow("trailing slash dropped") << "http://listing.example/" << 0 << "http://listing.example";
        QTest::newRow("https with a port") << "https://127.0.0.1:8443" << 0 << "https://127.0.0.1:8443";
        QTest::newRow("no scheme refused") << "www.lyngsat.com" << 2 << SARVENTO_TEST_LISTING_SITE;
        QTest::newRow("other scheme refused") << "file:///etc" << 2 << SARVENTO_TEST_LISTING_SITE;
    }
    void siteSetting()
    {
        QFETCH(QString, value);
        QFETCH(int, code);
        QFETCH(QString, printed);
        // The data tag becomes part of the config folder name, so every row starts from default
        // settings.
        const QString config = QStringLiteral("config-site-") + QString::fromLatin1(QTest::currentDataTag());
        Run r = run({"settings", "get", "site"}, config);
        QCOMPARE(r.code, 0);
        // section('\n', 0, 0) keeps only the first line of output.
        QCOMPARE(r.out.section('\n', 0, 0), QStringLiteral("site\t" SARVENTO_TEST_LISTING_SITE));
        QCOMPARE(run({"settings", "set", "site", value}, config).code, code);
        r = run({"settings", "get"}, config);
        // The leading "\n" makes this match a whole line; a refused value leaves the default
        // printed.
        QVERIFY(r.out.contains("\nsite\t" + printed + "\n"));
        QVERIFY(r.out.contains("ip\t192.168.1.5\n")); // the receiver settings are still listed
    }

    // The listing site's pacing and retry pause: milliseconds, the defaults until set.
    void fetchTimesSetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("printed");
        QTest::newRow("interval 0") << "fetch_interval_ms" << "0" << 0 << "0";
        QTest::newRow("retry pause") << "retry_delay_ms" << "2500" << 0 << "2500";
        // Each refused value leaves the default in place: 1000 for the interval, 10000 for the
        // retry pause.
        QTest::newRow("negative refused") << "fetch_interval_ms" << "-1" << 2 << "1000";
        QTest::newRow("not a number refused") << "retry_delay_ms" << "10s" << 2 << "10000";
        // 600001 is one millisecond over ten minutes (600000 ms).
        QTest::newRow("beyond ten minutes refused") << "retry_delay_ms" << "600001" << 2 << "10000";
        QTest::newRow("ftp reply limit") << "ftp_reply_limit_ms" << "15000" << 0 << "15000";
        // 999 is one millisecond under a second; the default 60000 stays.
        QTest::newRow("ftp data limit below a second refused") << "ftp_data_limit_ms" << "999" << 2 << "60000";
    }
    void fetchTimesSetting()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, code);
        QFETCH(QString, printed);
        const QString config = QStringLiteral("config-fetch-") + QString::fromLatin1(QTest::currentDataTag());
        QCOMPARE(run({"settings", "set", name, value}, config).code, code);
        const Run r = run({"settings", "get", name}, config);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.section('\n', 0, 0), name + QLatin1Char('\t') + printed);
    }

    void failureIsOneLineOnStderr()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No folder can be created under /proc, so creating the settings must fail.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/proc/no-such-folder"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARVENTO_CLI), {"settings", "get"});
        p.waitForFinished(30000);
        QCOMPARE(p.exitCode(), 1);
        // The whole of stderr must be this one line, with the settings path written as a
        // registry-style key.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("Failed to create key Software\\Sarvento\n"));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
