// The console and sarvento-cli against a real Telnet server: busybox telnetd with /bin/login.
#include "form1.h"
#include "scripted_server.h"
#include "telnet_client.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

// Drives the window and the sarvento-cli binary against a peers::TelnetPeer login server. The CLI
// is also run against ScriptedServer to test how sessions end.
class TstTelnetBusybox : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Started once in initTestCase. If it fails to come up, the tests that need it pass
    // m_peerError to SARVENTO_PEER_UNAVAILABLE.
    peers::TelnetPeer m_peer;
    QString m_peerError;
    bool m_peerUp = false;

    static QString lastLine(const TForm1 &f) { return f.form()->memo2->document()->lastBlock().text(); }
    // Counts occurrences in the whole pane text, such as one "Password:" per login round.
    static int count(const TForm1 &f, const QString &what) { return f.form()->memo2->toPlainText().count(what); }

    struct Run {
        int code;
        QByteArray out;
        QString err;
    };
    // Runs the CLI with its own config directory and the shared work directory. The password goes
    // in SARVENTO_PASSWORD, since cliUsage expects --password to be a usage error. The wait lasts
    // up to 60 seconds.
    Run cli(const QStringList &args, const QString &password)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("cliconfig")));
        env.insert(QStringLiteral("SARVENTO_WORKDIR"), m_home.filePath(QStringLiteral("work")));
        env.insert(QStringLiteral("SARVENTO_PASSWORD"), password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SARVENTO_CLI), args);
        // The event loop runs meanwhile, so a scripted server of the test can answer.
        QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
        // Standard output stays as raw bytes, so the tests can check line ends and the absence of
        // CR exactly.
        return {p.exitCode(), p.readAllStandardOutput(), QString::fromLocal8Bit(p.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        m_peerUp = m_peer.start(&m_peerError);
    }

    // Round 1 ends from the server's side with "exit", and round 2 ends with Disconnect. Both must
    // leave the client disconnected and the tab status "Disconnected".
    void consoleSession()
    {
        if (!m_peerUp)
            SARVENTO_PEER_UNAVAILABLE(m_peerError);
        QStringList errors;
        TForm1 f({QStringLiteral("sarvento"), QStringLiteral("--workdir"), m_home.filePath(QStringLiteral("work"))});
        f.desktop.showError = [&](const QString &t) { errors << t; };
        f.FormCreate();
        Ui::TForm1 *ui = f.form();
        ui->Edit1->setText(QStringLiteral("127.0.0.1"));
        ui->Edit2->setText(peers::TelnetPeer::user());
        ui->Edit3->setText(peers::TelnetPeer::password());
        ui->spnedtPort->setValue(m_peer.port());
        ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        f.resize(900, 600);
        f.show();

        for (int round = 1; round <= 2; ++round) {
            ui->btnConnect->click();
            // Logged in by itself: the shell's prompt of a /bin/sh user.
            QTRY_COMPARE_WITH_TIMEOUT(count(f, QStringLiteral("Password:")), round, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(lastLine(f), QStringLiteral("$ "), 20000);
            QCOMPARE(f.tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Connect"));
            // The marker's output, not its echo: only the shell computes 42.
            QTest::keyClicks(ui->edtSendCommand, QStringLiteral("echo MARK$((6*7))-%1").arg(round));
            QTest::keyClick(ui->edtSendCommand, Qt::Key_Return);
            const QString marker = QStringLiteral("MARK42-%1").arg(round);
            QTRY_VERIFY_WITH_TIMEOUT(f.form()->memo2->toPlainText().split(QLatin1Char('\n')).contains(marker), 10000);
            QTRY_COMPARE(lastLine(f), QStringLiteral("$ "));
            if (round == 1) {
                // The receiver's UTF-8 and coloured output, as a user's session would hold them.
                const QString command = QStringLiteral("printf 'Gr\\303\\274\\303\\237e \\033[1;32mgr\\303\\274n\\033[0m\\n'");
                QTest::keyClicks(ui->edtSendCommand, command);
                QTest::keyClick(ui->edtSendCommand, Qt::Key_Return);
                QTRY_VERIFY_WITH_TIMEOUT(f.form()->memo2->toPlainText().split(QLatin1Char('\n')).contains(
                                             QStringLiteral("Grüße grün")),
                                         10000);
                QVERIFY(!f.form()->memo2->toPlainText().contains(QChar(0x1b)));
                // Up arrow in the command field recalls the last command sent.
                QTest::keyClick(ui->edtSendCommand, Qt::Key_Up); // the history has the command typed
                QCOMPARE(ui->edtSendCommand->text(), command);
                ui->edtSendCommand->clear();
                // "exit" ends the session from the server's side: Connect works again without Disconnect.
                QTest::keyClicks(ui->edtSendCommand, QStringLiteral("exit"));
                QTest::keyClick(ui->edtSendCommand, Qt::Key_Return);
                // After the server ends the session, Connect is enabled again, while Disconnect
                // and the command group are disabled.
                QTRY_VERIFY_WITH_TIMEOUT(ui->btnConnect->isEnabled(), 10000);
                QVERIFY(!ui->btnDisconnect->isEnabled() && !ui->GroupBox5->isEnabled());
            } else {
                ui->btnDisconnect->click();
            }
            QTRY_VERIFY(!f.findChild<TTelnetClient *>(QStringLiteral("TelnetClient1"))->isConnected());
            QCOMPARE(f.tabStatus(TForm1::TelnetPage, 2), QStringLiteral("Disconnected"));
        }
        QVERIFY(errors.isEmpty());
        // The offscreen picture of the tab after the session, for a look by eye.
        const QString shot = qEnvironmentVariable("SARVENTO_TELNET_SHOT");
        if (!shot.isEmpty())
            f.grab().save(shot);
    }

    // With --wait 1, the CLI logs in and runs both commands. Its output must end in LF only,
    // contain no CR, and never contain the password.
    void cliRunsCommands()
    {
        if (!m_peerUp)
            SARVENTO_PEER_UNAVAILABLE(m_peerError);
        const QStringList target{QStringLiteral("telnet"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--port"), QString::number(m_peer.port()), QStringLiteral("--user"),
                                 peers::TelnetPeer::user(), QStringLiteral("--wait"), QStringLiteral("1")};
        const Run ok = cli(target + QStringList{QStringLiteral("echo CLI$((6*7))"), QStringLiteral("echo second$((1+1))")},
                           peers::TelnetPeer::password());
        QCOMPARE(ok.code, 0);
        const QList<QByteArray> lines = ok.out.split('\n');
        QVERIFY2(lines.contains("CLI42"), ok.out.constData());
        QVERIFY(ok.out.contains("second2\n")); // both commands ran, the output ends with its line end
        QVERIFY(!ok.out.contains('\r'));
        QVERIFY(!ok.out.contains(peers::TelnetPeer::password().toUtf8())); // typed with the echo off

        // A wrong password must give exit code 1 and the refused-login message on standard error.
        const Run refused = cli(target + QStringList{QStringLiteral("echo never")}, QStringLiteral("wrong"));
        QCOMPARE(refused.code, 1);
        QCOMPARE(refused.err.trimmed(), QStringLiteral("the server refused the login"));
    }

    // Connecting to a port from peers::freePort(), where nothing is expected to listen, must exit
    // with 1 and "Connection refused".
    void cliReportsAFailedConnect()
    {
        const Run r = cli({QStringLiteral("telnet"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(peers::freePort()), QStringLiteral("ls")},
                          QString());
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QStringLiteral("Connection refused"));
    }

    // Against a scripted server: each answer goes out once the client has typed that many line ends;
    // an answer ending in "<close>" closes the connection after it.
    void cliSessionEnds_data()
    {
        // Answer n is sent once the client has written at least n CRs, so answer 0 goes out on
        // connect. typed must match exactly what the client wrote.
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("typed");
        using L = QList<QByteArray>;
        const QString closed = QStringLiteral("the server closed the connection before the commands were sent");
        QTest::newRow("closed at once") << L{"<close>"} << "echo never" << 1 << closed << QByteArray();
        // The client types "user" after "login: " and "pw" after "Password: ". The server then
        // refuses and closes before any command is sent, which gives code 1.
        QTest::newRow("closed after a refused password")
            << L{"login: ", "Password: ", "\r\nLogin incorrect\r\n<close>"} << "echo never" << 1 << closed
            << QByteArray("user\r\npw\r\n");
        // A password prompt that follows a command is left unanswered: the client types only "su",
        // and the exit code is 0.
        QTest::newRow("a command's password prompt is not answered")
            << L{"$ ", "Password: "} << "su" << 0 << QString() << QByteArray("su\r\n");
        QTest::newRow("closed by the command") << L{"$ ", "<close>"} << "exit" << 0 << QString() << QByteArray("exit\r\n");
    }
    void cliSessionEnds()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QString, command);
        QFETCH(int, code);
        QFETCH(QString, error);
        QFETCH(QByteArray, typed);
        ScriptedServer server;
        qsizetype step = 0;
        // Runs on connect and after every read. The loop sends each answer whose CR count has been
        // reached, and cuts the 7-character "<close>" marker before closing the connection.
        server.setOnReceived([&] {
            while (step < answers.size() && server.received().count('\r') >= step) {
                QByteArray a = answers[step++];
                const bool close = a.endsWith("<close>");
                if (close)
                    a.chop(7);
                if (!a.isEmpty())
                    server.send(a);
                if (close)
                    server.closeConnection();
            }
        });
        const Run r = cli({QStringLiteral("telnet"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--user"),
                           QStringLiteral("user"), QStringLiteral("--wait"), QStringLiteral("1"), command},
                          QStringLiteral("pw"));
        QCOMPARE(r.err.trimmed(), error);
        QCOMPARE(r.code, code);
        QCOMPARE(server.received(), typed);
    }

    // Each malformed argument list must exit with code 2, unlike the 1 of a failed session. The
    // cases are no command, a password given as an argument, port 70000 (above 65535) and a wait
    // that is not a number.
    void cliUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{"telnet"};
        QTest::newRow("password on the command line") << QStringList{"telnet", "--password", "x", "ls"};
        QTest::newRow("bad port") << QStringList{"telnet", "--port", "70000", "ls"};
        QTest::newRow("bad wait") << QStringList{"telnet", "--wait", "soon", "ls"};
    }
    void cliUsage()
    {
        QFETCH(QStringList, args);
        QCOMPARE(cli(args, QString()).code, 2);
    }
};

QTEST_MAIN(TstTelnetBusybox)
#include "tst_telnet_busybox.moc"
