// sarvento-cli over SSH: ssh COMMAND with its output and exit status and the host-key flags, and the
// ftp command's work over SFTP (by --protocol and by the settings).
#include "ssh_peers.h"
#include "test_peers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the command-line binary at SARVENTO_CLI as a child process. Every run shares m_config, so a
// host key or setting stored by one run is seen by all later runs and later slots.
class TestCliSsh : public QObject
{
    Q_OBJECT

    peers::SshPeer m_sshd;
    bool m_up = false;
    QString m_why;
    QTemporaryDir m_config; // XDG_CONFIG_HOME: the settings and the known-hosts file
    QTemporaryDir m_work;

    struct Run {
        int code = -1;
        QByteArray out, err;
    };
    // Runs the CLI with m_config as its config folder and m_work as its working folder. A null
    // password uses the peer's password, while any other value, "wrong" included, is passed as
    // given. A run that does not end normally reports code -1.
    Run run(const QStringList &args, const QString &password = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("SARVENTO_PASSWORD"), password.isNull() ? m_sshd.password() : password);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_work.path());
        p.start(QStringLiteral(SARVENTO_CLI), args);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }
    // Returns the connection flags shared by every ssh and ftp run: host, peer port and user.
    QStringList to() const
    {
        return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QString::number(m_sshd.port()), QStringLiteral("--user"), m_sshd.user()};
    }

private slots:
    void initTestCase() { m_up = m_sshd.start(&m_why); }

    void sshCommand()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        // With no stored host key, the run must stop with code 1 and run nothing, so stdout stays
        // empty. Stderr must name the fingerprint and the --accept-new-host-key flag.
        Run r = run(QStringList{"ssh"} + to() + QStringList{"echo", "hi;", "exit", "4"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(m_sshd.hostKeyFingerprint().toUtf8()) && r.err.contains("--accept-new-host-key"), r.err);
        QVERIFY(r.out.isEmpty());

        // With the flag, the command runs and its exit status 4 becomes the CLI's own exit code.
        // The key is now stored under m_config.
        r = run(QStringList{"ssh"} + to() + QStringList{"--accept-new-host-key", "echo hi; exit 4"});
        QCOMPARE(r.out, QByteArray("hi\n"));
        QCOMPARE(r.code, 4);
        r = run(QStringList{"ssh"} + to() + QStringList{"echo again"}); // stored: no flag needed
        QCOMPARE(r.out, QByteArray("again\n"));
        QCOMPARE(r.code, 0);

        // A wrong password must give code 1 and exactly one line on stderr containing "Login
        // refused".
        r = run(QStringList{"ssh"} + to() + QStringList{"true"}, QStringLiteral("wrong"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Login refused"), r.err);
        QCOMPARE(r.err.count('\n'), 1);
        // Passing --password on the command line, or giving no command at all, ends with code 2.
        // This differs from the code 1 of a refused login.
        QCOMPARE(run(QStringList{"ssh"} + to() + QStringList{"--password", "x", "true"}).code, 2);
        QCOMPARE(run(QStringList{"ssh"} + to()).code, 2);
    }

    // The ftp commands over SFTP print what they print over FTP.
    void ftpOverSftp()
    {
        if (!m_up)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        // Stores the host key first, so the SFTP runs below meet a known host.
        run(QStringList{"ssh"} + to() + QStringList{"--accept-new-host-key", "true"});
        const QStringList sftp = QStringList{"ftp", "--protocol", "sftp"} + to() + QStringList{"--cd", m_sshd.root()};
        QFile local(m_work.filePath(QStringLiteral("hello.txt")));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("hello\n");
        local.close();

        QCOMPARE(run(sftp + QStringList{"put", local.fileName()}).code, 0);
        QCOMPARE(run(sftp + QStringList{"mkdir", "sub"}).code, 0);
        QCOMPARE(run(sftp + QStringList{"chmod", "600", "hello.txt"}).code, 0);
        Run r = run(sftp + QStringList{"ls"});
        QCOMPARE(r.code, 0);
        // ls prints one tab-separated line per entry. The fields are kind, name, mode string and
        // owner, with the size in field 5 and the time in field 6. The trailing newline makes
        // split return a third, empty item.
        const QList<QByteArray> lines = r.out.split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("d\tsub\tdrwxr-xr-x\t" + m_sshd.user().toUtf8() + '\t'), r.out);
        QVERIFY2(lines[1].startsWith("f\thello.txt\t-rw-------\t" + m_sshd.user().toUtf8() + '\t'), r.out);
        QCOMPARE(lines[1].split('\t').value(5), QByteArray("6"));
        // The time must look like "1/2/2024 3:04 PM": month and day of one or two digits, a
        // four-digit year, then hours, minutes and AM or PM.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d [AP]M$"))
                    .match(QString::fromLatin1(lines[1].split('\t').value(6))).hasMatch());

        QCOMPARE(run(sftp + QStringList{"get", "hello.txt", m_work.filePath(QStringLiteral("back.txt"))}).code, 0);
        QFile back(m_work.filePath(QStringLiteral("back.txt")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("hello\n"));
        r = run(sftp + QStringList{"pwd"});
        QCOMPARE(r.out, m_sshd.root().toUtf8() + '\n');
        QCOMPARE(run(sftp + QStringList{"rm", "hello.txt"}).code, 0);
        QCOMPARE(run(sftp + QStringList{"rmdir", "sub"}).code, 0);
        r = run(sftp + QStringList{"rm", "hello.txt"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("No such file"), r.err);
        // An unknown protocol ends with code 2.
        QCOMPARE(run(QStringList{"ftp", "--protocol", "gopher", "pwd"}).code, 2);

        // The settings choose SFTP and its port; --protocol is then not needed.
        QCOMPARE(run({"settings", "set", "protocol", "sftp"}).code, 0);
        QCOMPARE(run({"settings", "set", "ssh_port", QString::number(m_sshd.port())}).code, 0);
        QCOMPARE(run({"settings", "set", "protocol", "telnet"}).code, 2);
        r = run({"settings", "get", "protocol", "ssh_port"});
        // The output must be one name\tvalue line per asked setting, then a "# settings: " line.
        // The expected tail is copied from the actual output, so only what comes before it is
        // compared.
        QCOMPARE(r.out, QStringLiteral("protocol\tsftp\nssh_port\t%1\n# settings: ").arg(m_sshd.port()).toUtf8()
                            + r.out.mid(r.out.indexOf("# settings: ") + 12));
        // Neither --protocol nor --port is given, so the stored protocol and ssh_port must be what
        // reaches the SSH peer.
        r = run({"ftp", "--host", "127.0.0.1", "--user", m_sshd.user(), "--cd", m_sshd.root(), "pwd"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, m_sshd.root().toUtf8() + '\n');
        // Sets protocol back to ftp so the shared settings no longer choose SFTP.
        QCOMPARE(run({"settings", "set", "protocol", "ftp"}).code, 0);

        // A stored key file is used unless --key "" asks for the password.
        QCOMPARE(run({"settings", "set", "ssh_key", m_work.filePath("no-such-key")}).code, 0);
        r = run({"settings", "get", "ssh_key"});
        QVERIFY2(r.out.startsWith("ssh_key\t" + m_work.filePath("no-such-key").toUtf8() + '\n'), r.out);
        r = run(QStringList{"ssh"} + to() + QStringList{"true"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("no-such-key") || r.err.contains("private key"), r.err);
        QCOMPARE(run(QStringList{"ssh"} + to() + QStringList{"--key", "", "true"}).code, 0);
        QCOMPARE(run({"settings", "set", "ssh_key", ""}).code, 0);
    }
};

QTEST_GUILESS_MAIN(TestCliSsh)
#include "tst_cli_ssh.moc"
