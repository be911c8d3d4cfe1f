// The SSH session: host keys (unknown, accepted, changed), login errors, a server without SFTP, a
// refused connection, commands and their exit status, the shell, and a server that stops answering.
#include "remote_wait.h"
#include "sftp_remote_files.h"
#include "ssh_command.h"
#include "ssh_peers.h"
#include "ssh_shell.h"
#include "stall_proxy.h"
#include "test_peers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace remote_wait;

namespace {
// Builds the endpoint for a loopback peer, taking user and password from the peer. A port of 0
// means the peer's own port, so serverStopsAnswering can aim at a proxy instead, as in
// endpointOf(m_sshd, proxy.port()).
RemoteEndpoint endpointOf(peers::SshPeerBase &p, quint16 port = 0)
{
    RemoteEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = port ? port : p.port();
    ep.user = p.user();
    ep.password = p.password();
    return ep;
}
// Host-key question handler that accepts any key it is asked about, answering at once. Tests use
// it only to get past the first-sight question.
const auto trustAll = [](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); };
} // namespace

// Both SSH peers are started once in initTestCase and shared by the test slots; each slot skips
// when the peer it needs did not start.
class TestSshSession : public QObject
{
    Q_OBJECT

    peers::SshPeer m_sshd;
    peers::DropbearPeer m_dropbear;
    // Set from each peer's start() in initTestCase and read by peer() and by the skip checks.
    bool m_sshdUp = false, m_dropbearUp = false;
    // Both start errors joined by a space, reported when a test is skipped because a peer is down.
    QString m_why;
    // Scratch folder for the known-hosts files and the upload file. Each test uses its own file
    // name in it, so keys stored by one test do not answer another's questions.
    QTemporaryDir m_dir;

    // Only builds a path inside the scratch folder; the file itself is not created here.
    QString knownHosts(const QString &name) { return m_dir.filePath(name); }
    // Maps a data-row server name to its running peer, or null when that peer did not start. Any
    // name other than "sshd" selects the dropbear peer.
    peers::SshPeerBase *peer(const QString &name)
    {
        if (name == QLatin1String("sshd"))
            return m_sshdUp ? &m_sshd : nullptr;
        return m_dropbearUp ? &m_dropbear : nullptr;
    }

private slots:
    // Starts both peers without failing here: one may fail while the other runs, and each test
    // checks the flags itself.
    void initTestCase()
    {
        QString e1, e2;
        m_sshdUp = m_sshd.start(&e1);
        m_dropbearUp = m_dropbear.start(&e2);
        m_why = e1 + QLatin1Char(' ') + e2;
    }

    // First sight: refused without a question, refused or stored by the answer; then known without asking.
    // A changed key is refused with a plain message; only its exact fingerprint accepts it.
    void hostKeys()
    {
        // Only the sshd peer is used, because the test calls changeHostKey on it.
        if (!m_sshdUp)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        // One known-hosts file is shared by every attempt below, so each attempt sees what earlier
        // ones stored.
        const QString file = knownHosts(QStringLiteral("hostkeys"));
        // Each attempt uses a fresh SftpRemoteFiles on the same file, so state carries over
        // between attempts only through that file. acceptChanged is empty unless given.
        const auto attempt = [&](SshSession::HostKeyQuestion q, const QString &acceptChanged = QString()) {
            SftpRemoteFiles files;
            files.setKnownHostsFile(file);
            files.setHostKeyQuestion(q);
            files.setAcceptChangedKey(acceptChanged);
            return open(files, endpointOf(m_sshd));
        };
        // With no question handler, an unknown key is refused outright. The message names the key
        // type and fingerprint, and nothing is written.
        RemoteResult r = attempt(nullptr);
        QCOMPARE(r.error, RemoteError::HostKeyUnknown);
        QVERIFY2(r.message.contains(m_sshd.hostKeyFingerprint()), qPrintable(r.message));
        QVERIFY(r.message.contains(QLatin1String("ssh-ed25519")));
        QVERIFY(!QFile::exists(file));

        // asked keeps the info passed to the handler, and questions counts handler calls across
        // the remaining attempts.
        HostKeyQuestionInfo asked;
        int questions = 0;
        r = attempt([&](const HostKeyQuestionInfo &info, std::function<void(bool)> answer) {
            asked = info;
            ++questions;
            answer(false);
        });
        // A no answer gives the same error as having no handler. The info handed to the question
        // carries the server's fingerprint and port.
        QCOMPARE(r.error, RemoteError::HostKeyUnknown);
        QCOMPARE(asked.key.fingerprint(), m_sshd.hostKeyFingerprint());
        QCOMPARE(asked.port, m_sshd.port());
        QVERIFY(!QFile::exists(file));

        // Answered later, as a dialog would.
        r = attempt([&](const HostKeyQuestionInfo &, std::function<void(bool)> answer) {
            ++questions;
            // The yes arrives from a timer 300 ms later, so open must keep waiting for the
            // callback rather than decide when the handler returns. The answer function is copied
            // into the timer lambda.
            QTimer::singleShot(300, [answer] { answer(true); });
        });
        // After the delayed yes the connection succeeds and the key is stored. questions is 2
        // because the refused attempt and this one each asked once.
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(questions, 2);
        // This handler would refuse, so success here shows that it was never consulted.
        r = attempt([&](const HostKeyQuestionInfo &, std::function<void(bool)> answer) {
            ++questions;
            answer(false);
        });
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(questions, 2); // known now: not asked again
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(m_sshd.port()).toUtf8()));
        f.close();

        // Kept so the test can show below that the old fingerprint does not accept the new key.
        const QString oldFingerprint = m_sshd.hostKeyFingerprint();
        QString error;
        QVERIFY2(m_sshd.changeHostKey(&error), qPrintable(error));
        QVERIFY(m_sshd.hostKeyFingerprint() != oldFingerprint);
        r = attempt(trustAll); // even a trusting question is not asked for a changed key
        QCOMPARE(r.error, RemoteError::HostKeyChanged);
        // The refusal message must contain "has changed", the new fingerprint and "deliberately".
        QVERIFY2(r.message.contains(QLatin1String("has changed")) && r.message.contains(m_sshd.hostKeyFingerprint())
                     && r.message.contains(QLatin1String("deliberately")),
                 qPrintable(r.message));
        // Offering the previous fingerprint is still refused. Only the exact new one, tried next,
        // is accepted.
        r = attempt(nullptr, oldFingerprint);
        QCOMPARE(r.error, RemoteError::HostKeyChanged);
        r = attempt(nullptr, m_sshd.hostKeyFingerprint());
        QVERIFY2(r.ok(), qPrintable(r.message));
        r = attempt(nullptr);
        QVERIFY2(r.ok(), qPrintable(r.message)); // the new key replaced the old one
    }

    // Columns are server, password, key passphrase and the expected RemoteError as an int.
    void loginErrors_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keyPassphrase"); // "-": password login
        QTest::addColumn<int>("error");
        QTest::newRow("sshd wrong password") << "sshd" << "wrong" << "-" << int(RemoteError::LoginRefused);
        QTest::newRow("dropbear wrong password") << "dropbear" << "wrong" << "-" << int(RemoteError::LoginRefused);
        // The key rows leave the password empty, so a success can come only from the key.
        QTest::newRow("sshd key") << "sshd" << "" << peers::SshPeer::clientKeyPassphrase() << int(RemoteError::None);
        QTest::newRow("sshd key, wrong passphrase") << "sshd" << "" << "nope" << int(RemoteError::LoginRefused);
    }
    // Builds the endpoint from the row and opens with a trust-all question and its own known-hosts
    // file. A refusal must leave the object disconnected with a message about the credentials or
    // the passphrase; a success must report "/" as the home folder.
    void loginErrors()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, keyPassphrase);
        QFETCH(int, error);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        RemoteEndpoint ep = endpointOf(*p);
        ep.password = password;
        // Whichever server the row names, the key file is always the sshd peer's client key.
        if (keyPassphrase != QLatin1String("-")) {
            ep.privateKeyFile = m_sshd.clientKeyFile();
            ep.keyPassphrase = keyPassphrase;
        }
        SftpRemoteFiles files;
        files.setKnownHostsFile(knownHosts(QStringLiteral("login")));
        files.setHostKeyQuestion(trustAll);
        QSignalSpy gone(&files, &RemoteFiles::disconnected);
        const RemoteResult r = open(files, ep);
        QCOMPARE(int(r.error), error);
        if (error == int(RemoteError::LoginRefused)) {
            QVERIFY(!files.isConnected());
            QVERIFY(r.message.contains(QLatin1String("password or key")) || r.message.contains(QLatin1String("passphrase")));
        } else {
            QVERIFY(files.isConnected());
            QCOMPARE(files.homeFolder(), QStringLiteral("/"));
        }
    }

    // Covers two failures: a port with nothing listening, and a server whose SSH login works but
    // which has no SFTP subsystem.
    void refusedAndMissingSftp()
    {
        // A port that was free when asked, so the connect is refused. The message must match
        // exactly, with host and port.
        const quint16 nothing = peers::freePort();
        SftpRemoteFiles files;
        RemoteEndpoint ep;
        ep.host = QStringLiteral("127.0.0.1");
        ep.port = nothing;
        // No host-key settings are set, since the connection fails before any key is seen.
        RemoteResult r = open(files, ep);
        QCOMPARE(r.error, RemoteError::ConnectionRefused);
        QCOMPARE(r.message, QStringLiteral("Connection refused by 127.0.0.1:%1").arg(nothing));

        // A separate sshd peer started with SFTP off; the test skips if it cannot start.
        peers::SshPeer bare;
        QString error;
        if (!bare.start({.sftp = false}, &error))
            SARVENTO_PEER_UNAVAILABLE(error);
        SftpRemoteFiles noSftp;
        noSftp.setKnownHostsFile(knownHosts(QStringLiteral("bare")));
        noSftp.setHostKeyQuestion(trustAll);
        r = open(noSftp, endpointOf(bare));
        // The failure is reported as SubsystemMissing, and the object is left disconnected.
        QCOMPARE(r.error, RemoteError::SubsystemMissing);
        QVERIFY2(r.message.contains(QLatin1String("FTP")), qPrintable(r.message));
        QVERIFY(!noSftp.isConnected());
    }

    // Runs command() once against each server.
    void command_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("sshd") << "sshd";
        QTest::newRow("dropbear") << "dropbear";
    }
    void command()
    {
        QFETCH(QString, server);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        // The open callback does nothing. Commands are handed to the session right after open is
        // called.
        SshSession session;
        session.setKnownHostsFile(knownHosts(QStringLiteral("command")));
        session.setHostKeyQuestion(trustAll);
        session.open(endpointOf(*p), [](const RemoteResult &) {});
        QByteArray out, err;
        // Runs one command and blocks in a local event loop until the done callback fires or 60 s
        // pass. Stdout and stderr chunks go to out and err separately, and both are cleared on
        // each run.
        const auto run = [&](const QByteArray &command) {
            out.clear();
            err.clear();
            SshCommandOutcome outcome;
            QEventLoop loop;
            ssh::runCommand(&session, command,
                            [&](const QByteArray &chunk, bool stdErr) { (stdErr ? err : out) += chunk; },
                            [&](const SshCommandOutcome &o) {
                                outcome = o;
                                loop.quit();
                            });
            // Guard timer: a command that never finishes returns a default-constructed outcome
            // instead of hanging the test.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            return outcome;
        };
        // A single command produces both streams and a non-zero exit status.
        SshCommandOutcome o = run("echo hello; echo oops >&2; exit 3");
        QVERIFY2(o.result.ok(), qPrintable(o.result.message));
        QCOMPARE(o.exitStatus, 3);
        QCOMPARE(out, QByteArray("hello\n"));
        QCOMPARE(err, QByteArray("oops\n"));
        // About 3 MB of output, checked by size only, so it must arrive intact across many chunks.
        o = run("head -c 3000000 /dev/zero | tr '\\0' x");
        QCOMPARE(o.exitStatus, 0);
        QCOMPARE(out.size(), 3000000);
        // The remote shell kills itself. The outcome then carries a signal name without the SIG
        // prefix rather than an exit status.
        o = run("kill -9 $$");
        QCOMPARE(o.exitSignal, QStringLiteral("KILL"));
    }

    // Only the dropbear peer is used for the shell.
    void shell()
    {
        if (!m_dropbearUp)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        SshShell shell;
        shell.session()->setKnownHostsFile(knownHosts(QStringLiteral("shell")));
        shell.session()->setHostKeyQuestion(trustAll);
        QByteArray seen;
        // Output is collected as it arrives, since one reply may be spread over several output
        // signals.
        connect(&shell, &SshShell::output, this, [&](const QByteArray &b) { seen += b; });
        QSignalSpy started(&shell, &SshShell::started);
        QSignalSpy finished(&shell, &SshShell::finished);
        shell.start(endpointOf(m_dropbear));
        // The shell starts asynchronously, so input is sent only after started.
        QVERIFY(started.wait(20000));
        // The arithmetic is expanded by the remote shell, so seeing "shell-42" shows the line was
        // run and not just echoed as typed.
        shell.send("echo shell-$((40+2)); tty\n");
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("shell-42"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("/dev/pts/"), 20000); // a pseudo-terminal
        // The finished signal carries a RemoteResult and the exit status 5 as its two arguments.
        shell.send("exit 5\n");
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(finished[0][0].value<RemoteResult>().ok());
        QCOMPARE(finished[0][1].toInt(), 5);
    }

    // A server that stops answering in the middle of an upload: the transfer fails by its deadline and
    // the connection is given up, instead of hanging.
    void serverStopsAnswering()
    {
        if (!m_sshdUp)
            SARVENTO_PEER_UNAVAILABLE(m_why);
        // The client connects through this proxy to the sshd port, so the proxy can stop
        // forwarding partway through.
        StallProxy proxy(m_sshd.port());
        SftpRemoteFiles files;
        files.setKnownHostsFile(knownHosts(QStringLiteral("stall")));
        files.setHostKeyQuestion(trustAll);
        RemoteEndpoint ep = endpointOf(m_sshd, proxy.port());
        // Both timeouts are 2 s, well inside the 15 s bound checked after the upload.
        ep.replyTimeoutMs = 2000;
        ep.dataTimeoutMs = 2000;
        QVERIFY(open(files, ep).ok());
        // Counts disconnected signals from here on; exactly one is expected.
        QSignalSpy gone(&files, &RemoteFiles::disconnected);
        const QString local = m_dir.filePath(QStringLiteral("stall.bin"));
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A 16 MiB file, larger than the 1 MiB the proxy lets through, so the stall falls inside
        // the upload.
        f.write(QByteArray(16 * 1024 * 1024, 'z'));
        f.close();
        proxy.stallAfter(1024 * 1024);
        QElapsedTimer clock;
        clock.start();
        RemoteResult queued;
        // wait returns on the put's callback. The removeFile queued behind it must be failed with
        // ConnectionLost when the connection is dropped, not left pending.
        const RemoteResult r = wait([&](RemoteFiles::Done d) {
            files.put(local, m_sshd.root() + QStringLiteral("/stall.bin"), {}, d);
            files.removeFile(m_sshd.root() + QStringLiteral("/stall.bin"), [&](const RemoteResult &q) { queued = q; });
        }, 30000);
        QVERIFY(proxy.stalled());
        QCOMPARE(r.error, RemoteError::TimedOut);
        QVERIFY2(r.message.contains(QStringLiteral("127.0.0.1:%1").arg(proxy.port())), qPrintable(r.message));
        // Shows the 2 s deadline ended the upload, not the 30 s bound passed to wait.
        QVERIFY(clock.elapsed() < 15000);
        QTRY_COMPARE(queued.error, RemoteError::ConnectionLost);
        QVERIFY(!files.isConnected());
        QCOMPARE(gone.size(), 1);
    }
};

// Runs the test class with a non-GUI application object.
QTEST_GUILESS_MAIN(TestSshSession)
#include "tst_ssh_session.moc"
