// The Telnet tab against a scripted loopback server: buttons, status, login, command line, errors.
#include "form1.h"
#include "scripted_server.h"
#include "telnet_client.h"
#include "telnet_login.h"
#include "telnet_tab.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace telnet;

// Each test gets a fresh TForm1 from init and loses it in cleanup, so connection state, answers
// and recorded dialogs never carry over; the form's desktop hooks are swapped for lambdas that
// record instead of showing dialogs.
class TstTelnetConsole : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Every text the form passes to desktop.showError, in order; most tests expect it to stay
    // empty.
    QStringList m_errors;
    QStringList m_questions; // asked before Full Reboot and Restart Enigma
    // What every askYesNo call returns; init sets it back to true so a test that declines cannot
    // affect the next.
    bool m_yes = true;
    // Rebuilt in init and reset in cleanup, which also destroys its Telnet client and so closes
    // any open connection.
    std::unique_ptr<TForm1> m_form;

    Ui::TForm1 *ui() const { return m_form->form(); }
    // Looked up by object name on each call instead of cached, so it always refers to the client
    // of the current form.
    TTelnetClient *client() const { return m_form->findChild<TTelnetClient *>(QStringLiteral("TelnetClient1")); }

    // Connect, Disconnect, GroupBox5
    QList<bool> states() const
    {
        // The order matches the QList literals the tests compare against.
        return {ui()->btnConnect->isEnabled(), ui()->btnDisconnect->isEnabled(), ui()->GroupBox5->isEnabled()};
    }
    void settings(quint16 port)
    {
        ui()->Edit1->setText(QStringLiteral("127.0.0.1"));
        ui()->Edit2->setText(QStringLiteral("root"));
        ui()->Edit3->setText(QStringLiteral("s3cret"));
        ui()->spnedtPort->setValue(port);
    }
    bool connectTo(ScriptedServer &server)
    {
        // The fields are filled before the click because the form reads them when Connect is
        // pressed.
        settings(server.port());
        // Counting accepted connections first makes the wait below need a new one, so reconnecting
        // to a server that already served one connection is not mistaken for success.
        const int before = server.connections();
        ui()->btnConnect->click();
        // Returns false after five seconds instead of failing here, so the caller's QVERIFY
        // reports the failure.
        return QTest::qWaitFor([&] { return client()->isConnected() && server.connections() > before; }, 5000);
    }
    // What the client wrote so far; a marker typed last shows that all before it arrived.
    QByteArray written(ScriptedServer &server)
    {
        // TCP keeps the order of bytes, so once the marker is the last byte received, everything
        // written before it has arrived as well.
        client()->sendChar(QLatin1Char('~'));
        if (!QTest::qWaitFor([&] { return server.received().endsWith('~'); }, 5000))
            return "(marker never arrived) " + server.received();
        // take empties the server's buffer, so the next call only sees newer bytes; chop then
        // drops the marker.
        QByteArray all = server.take();
        all.chop(1);
        return all;
    }
    void serverSends(ScriptedServer &server, const QByteArray &bytes)
    {
        const QString before = ui()->memo2->toPlainText();
        int reads = 0;
        // Counts reads instead of comparing pane text, because a read made only of Telnet commands
        // adds nothing to the pane.
        auto c = connect(client(), &TTelnetClient::dataAvailable, this, [&] { ++reads; });
        server.send(bytes);
        // Waits for at least one read; bytes sent together may still be split over several reads.
        QVERIFY(QTest::qWaitFor([&] { return reads > 0; }, 5000));
        // The lambda captures a local by reference, so it must not stay connected after this
        // function returns.
        disconnect(c);
        Q_UNUSED(before);
    }

private slots:
    // Points configuration lookups that follow XDG_CONFIG_HOME into the temporary directory, so
    // the tests never touch the user's real settings.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit()); }
    void init()
    {
        m_errors.clear();
        // The first argument is taken as the program name; --workdir keeps the form's working
        // files inside the temporary directory.
        m_form = std::make_unique<TForm1>(QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"),
                                                      m_home.filePath(QStringLiteral("work"))});
        // The hooks are installed before FormCreate, so anything it reports is recorded as well.
        m_form->desktop.showError = [this](const QString &t) { m_errors << t; };
        m_questions.clear();
        m_yes = true;
        m_form->desktop.askYesNo = [this](const QString &title, const QString &) {
            m_questions << title;
            return m_yes;
        };
        m_form->FormCreate();
        // All tests drive widgets on TabSheet2, so that page is selected up front.
        ui()->PageControl1->setCurrentWidget(ui()->TabSheet2);
    }
    void cleanup() { m_form.reset(); }

    void buttonStatesAndFailedConnect()
    {
        // Fresh form: Connect and Disconnect are both enabled and GroupBox5 is disabled.
        QCOMPARE(states(), (QList<bool>{true, true, false}));
        // Disconnect without a connection only moves the buttons to the disconnected state and
        // reports no error.
        ui()->btnDisconnect->click(); // nothing to close yet
        QCOMPARE(states(), (QList<bool>{true, false, false}));
        QVERIFY(m_errors.isEmpty());

        // peers::freePort gives a port that nothing listens on, so the connect is refused.
        const quint16 port = peers::freePort(); // nothing listens there
        settings(port);
        ui()->btnConnect->click();
        // While the attempt is pending, the form already shows the connected layout.
        QCOMPARE(states(), (QList<bool>{false, true, true}));
        // The message says which receiver and port refused.
        QTRY_COMPARE(m_errors, QStringList{QStringLiteral("Cannot connect to 127.0.0.1:%1 (Telnet): Connection refused").arg(port)});
        // Back to the state that Disconnect leaves, and the status bar says why.
        QCOMPARE(states(), (QList<bool>{true, false, false}));
        // Status panel 2 shows the system's text alone; the full message with host and port goes
        // to showError.
        QCOMPARE(m_form->statusPanel(2), QStringLiteral("Connection refused"));

        // A new server listens on a port of its own; connectTo writes that port into the settings.
        ScriptedServer server; // Connect works again at once
        QVERIFY(connectTo(server));
        QCOMPARE(states(), (QList<bool>{false, true, true}));
        ui()->btnDisconnect->click();
        QCOMPARE(states(), (QList<bool>{true, false, false}));
        QCOMPARE(m_form->statusPanel(2), QStringLiteral("Disconnected"));
    }

    // "exit", "reboot" or a broken line: the console is ready to connect again without Disconnect.
    void remoteCloseEndsTheSession()
    {
        ScriptedServer server;
        QVERIFY(connectTo(server));
        // serverSends returns only after the client has read "bye", so the close below cannot
        // overtake it.
        serverSends(server, "bye\r\n");
        server.closeConnection();
        QTRY_COMPARE(states(), (QList<bool>{true, false, false}));
        QCOMPARE(m_form->statusPanel(2), QStringLiteral("Disconnected"));
        // CR LF from the server is shown as a single line end.
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("bye\n")); // what came before the close is shown
        QVERIFY(m_errors.isEmpty());
        // Reconnects to the same server with no Disconnect click in between, which proves the
        // remote close already reset the buttons.
        QVERIFY(connectTo(server));
        QCOMPARE(m_form->statusPanel(2), QStringLiteral("Connect"));
    }

    void connectLogsInWhenAsked()
    {
        ScriptedServer server;
        QVERIFY(connectTo(server));
        QCOMPARE(m_form->statusPanel(2), QStringLiteral("Connect"));
        // Nothing is sent on connect: the client stays silent until a login prompt arrives.
        QCOMPARE(written(server), QByteArray()); // nothing is typed before the server asks
        // Changed after connecting, yet "admin" is what gets typed, because the user name is read
        // when the prompt arrives.
        ui()->Edit2->setText(QStringLiteral("admin")); // the fields are read when the prompt comes
        serverSends(server, "\r\nreceiver login: ");
        // The server has sent no Telnet command yet, so the line ends with CR LF.
        QCOMPARE(written(server), QByteArray("admin\r\n")); // no Telnet command yet: CR LF
        // The WILL ECHO command is answered with DO ECHO; "Pass" and "word: " come in separate
        // reads and only together form the password prompt.
        serverSends(server, tn({IAC, WILL, 1}) + "Pass");
        serverSends(server, "word: ");
        // After the server's first command, the typed line ends with a bare CR, and the answer to
        // WILL ECHO goes out before the password.
        QCOMPARE(written(server), tn({IAC, DO, 1}) + "s3cret\r");
        serverSends(server, "\r\nroot@dm800:~# ");
        // A shell prompt makes the client type nothing, and neither prompt is answered twice.
        QCOMPARE(written(server), QByteArray()); // typed once each
        // The pane shows only what the server sent: no Telnet commands and none of the typed
        // answers.
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("\nreceiver login: Password: \nroot@dm800:~# "));
        QCOMPARE(states(), (QList<bool>{false, true, true}));
        QVERIFY(m_errors.isEmpty());
    }

    void commandLineAndButtons()
    {
        ScriptedServer server;
        QVERIFY(connectTo(server));
        // Key events go to a widget that is shown and exposed, so the window is shown first.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QTest::keyClicks(ui()->edtSendCommand, QStringLiteral("ls -l"));
        QCOMPARE(written(server), QByteArray()); // only Enter sends
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        QCOMPARE(written(server), QByteArray("ls -l\r\n"));
        // Enter clears the command line once the line is sent.
        QCOMPARE(ui()->edtSendCommand->text(), QString());
        // Key_Enter on the keypad works like Return.
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Enter); // an empty line is just the line end
        QCOMPARE(written(server), QByteArray("\r\n"));

        // DO 24 (TERMINAL-TYPE) is answered with WILL and is also the server's first command, so
        // from now on lines end with CR alone.
        serverSends(server, tn({IAC, DO, 24}));
        QCOMPARE(written(server), tn({IAC, WILL, 24}));
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        QCOMPARE(written(server), QByteArray("\r"));
        // Text left in the edit shows that declined buttons leave the command line untouched.
        ui()->edtSendCommand->setText(QStringLiteral("half typed"));
        // Both commands interrupt recordings: they ask, and No sends nothing.
        m_yes = false;
        ui()->BitBtn7->click();
        ui()->BitBtn8->click();
        // Each button asks exactly once, with its own title, in the order the buttons were
        // clicked.
        QCOMPARE(m_questions, (QStringList{"Full Reboot", "Restart Enigma"}));
        QCOMPARE(written(server), QByteArray());
        QCOMPARE(ui()->edtSendCommand->text(), QStringLiteral("half typed"));
        m_yes = true;
        ui()->BitBtn7->click();
        // Once confirmed, the button sends its command ended with CR, because the server has sent
        // a command, and it clears the edit.
        QCOMPARE(written(server), QByteArray("reboot\r"));
        QCOMPARE(ui()->edtSendCommand->text(), QString());
        ui()->BitBtn8->click();
        QCOMPARE(written(server), QByteArray("killall enigma2\r"));
        // After the button, focus returns to the command line.
        QCOMPARE(QApplication::focusWidget(), ui()->edtSendCommand);
    }

    void notConnectedSendsNothing_data()
    {
        QTest::addColumn<bool>("serverCloses");
        QTest::newRow("after Disconnect") << false;
        // The two ways a connection can end, checked with the same steps afterwards.
        QTest::newRow("after the receiver closed") << true;
    }
    void notConnectedSendsNothing()
    {
        QFETCH(bool, serverCloses);
        ScriptedServer server;
        QVERIFY(connectTo(server));
        // Text received before the end stays in the pane; the check at the end of the test relies
        // on it.
        serverSends(server, "$ ");
        if (serverCloses) {
            server.closeConnection(); // as after "reboot"
            QTRY_VERIFY(!client()->isConnected());
        } else {
            ui()->btnDisconnect->click();
        }
        // Also waits for the server to see the close, so no late bytes can land after the buffer
        // is cleared below.
        QTRY_VERIFY(!server.hasConnection());
        // Snapshots taken so the test can show that the send attempts change neither the buttons
        // nor the status.
        const QList<bool> before = states();
        const QString status = m_form->statusPanel(2);
        server.take();
        ui()->edtSendCommand->setText(QStringLiteral("ls"));
        // m_yes is still true here, so any confirmation question would be answered Yes; the test
        // still expects nothing on the wire.
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        ui()->BitBtn7->click(); // Full Reboot
        ui()->BitBtn8->click();
        // One pass of the event loop lets any queued socket work run before checking that nothing
        // arrived.
        QCoreApplication::processEvents();
        QCOMPARE(server.received(), QByteArray());
        // A line that could not be sent stays in the edit instead of being cleared.
        QCOMPARE(ui()->edtSendCommand->text(), QStringLiteral("ls")); // left to the edit
        QCOMPARE(states(), before);
        QCOMPARE(m_form->statusPanel(2), status);
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("$ "));
        QVERIFY(m_errors.isEmpty());
    }

    // A prompt that comes after the user ran a command of their own is answered by the user.
    void ownCommandEndsTheLogin_data()
    {
        QTest::addColumn<QList<QByteArray>>("before"); // what the server shows before the command
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<QByteArray>("typed"); // in answer to the prompt
        using L = QList<QByteArray>;
        // No login prompt ever came, yet the command still ends the login, so su's password prompt
        // is left to the user.
        QTest::newRow("su on a shell without login") << L{"root@dm800:~# "} << "su" << QByteArray("Password: ")
                                                     << QByteArray();
        // The login prompt is answered with the user name; the password prompt that comes after
        // the user's own passwd command is not.
        QTest::newRow("passwd after a login without password")
            << L{"login: ", "\r\nroot@dm800:~# "} << "passwd" << QByteArray("New password: ") << QByteArray();
        QTest::newRow("ssh to another host") << L{"$ "} << "ssh me@elsewhere" << QByteArray("me@elsewhere's password: ")
                                             << QByteArray();
        // An empty line counts as no command, so a later login prompt is still answered, with CR
        // LF because no Telnet command was seen.
        QTest::newRow("a bare Enter runs nothing") << L{} << "" << QByteArray("login: ") << QByteArray("root\r\n");
    }
    void ownCommandEndsTheLogin()
    {
        QFETCH(QList<QByteArray>, before);
        QFETCH(QString, command);
        QFETCH(QByteArray, prompt);
        QFETCH(QByteArray, typed);
        ScriptedServer server;
        QVERIFY(connectTo(server));
        // Each entry is sent as its own read and waited for, so the client sees them in order.
        for (const QByteArray &b : before)
            serverSends(server, b);
        ui()->edtSendCommand->setText(command);
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        // Clears whatever the login and the command wrote, so the next written() only shows the
        // answer to the prompt.
        written(server); // the login and the command itself
        serverSends(server, prompt);
        // An empty typed value means the prompt was left unanswered.
        QCOMPARE(written(server), typed);
    }

    void reconnectStartsOverAndPaneAccumulates()
    {
        ScriptedServer server;
        // The greeting is sent as soon as the connection is accepted, before the test sends
        // anything.
        server.setGreeting(tn({IAC, WILL, 1}) + "login: ");
        QVERIFY(connectTo(server));
        // The login answer follows DO ECHO and ends with a bare CR, because the greeting held a
        // command.
        QTRY_COMPARE(server.received(), tn({IAC, DO, 1}) + "root\r");
        ui()->btnDisconnect->click();
        QTRY_VERIFY(!server.hasConnection());
        // The second greeting has no command; the CR LF expected below shows the line-end choice
        // and the login both start over on the new connection.
        server.setGreeting("login: ");
        QVERIFY(connectTo(server));
        QTRY_COMPARE(server.received(), QByteArray("root\r\n")); // CR LF again on the new connection
        // Reconnecting does not clear the pane; both greetings' prompts are shown.
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("login: login: "));
    }

    // However fast the output comes, the pane is updated a few times a second, and shows all of it.
    void paneTakesOutputInBatches()
    {
        // A fixed-pitch font keeps command output columns aligned.
        QVERIFY(QFontInfo(ui()->memo2->font()).fixedPitch());
        int updates = 0;
        connect(ui()->memo2->document(), &QTextDocument::contentsChanged, this, [&] { ++updates; });
        for (int i = 0; i < 500; ++i) // five hundred reads at once
            emit client()->dataAvailable(client(), QByteArray::number(i) + "\r\n");
        // The last block is the empty line after the final CR LF, so the line before it holds the
        // last number.
        QTRY_COMPARE(ui()->memo2->document()->lastBlock().previous().text(), QStringLiteral("499"));
        // All 500 reads are shown with a single update.
        QCOMPARE(updates, 1);
        QElapsedTimer clock;
        clock.start();
        // About one read every 3 ms for 500 ms, roughly 160 reads in all.
        while (clock.elapsed() < 500) { // a read every few milliseconds for half a second
            emit client()->dataAvailable(client(), "x");
            QTest::qWait(3);
        }
        // Pushes out anything still pending, so the count checked below is final.
        m_form->telnet()->flushPane();
        // The limit is one update for the first batch, one per pane interval over 500 ms, and 3
        // spare; with a 100 ms interval that would be 1 + 5 + 3 = 9.
        QVERIFY2(updates <= 1 + 500 / TelnetTab::kPaneIntervalMs + 3, qPrintable(QString::number(updates)));
        // The "x" reads have no line end, so they all join into one line of far more than 50
        // characters.
        QVERIFY(ui()->memo2->document()->lastBlock().text().size() > 50);

        // A line without a line end is shown in pieces; not a byte is lost.
        ui()->memo2->clear();
        emit client()->dataAvailable(client(), "\r\n" + QByteArray(10000, 'y'));
        // Four blocks are the empty line left by the leading CR LF plus the 10000 bytes split into
        // 4000, 4000 and 2000.
        QTRY_COMPARE(ui()->memo2->blockCount(), 4);
        QTextBlock b = ui()->memo2->document()->lastBlock();
        QCOMPARE(b.text(), QString(2000, QLatin1Char('y')));
        QCOMPARE(b.previous().text(), QString(4000, QLatin1Char('y')));
        QCOMPARE(b.previous().previous().text(), QString(4000, QLatin1Char('y')));
    }

    void paneShowsUtf8SplitAcrossReads()
    {
        // The lead byte of a two-byte UTF-8 sequence ends this read and must be held until the
        // next one completes it.
        emit client()->dataAvailable(client(), "Gr\xc3");
        emit client()->dataAvailable(client(), "\xbc\xc3\x9f" "e \x1b[1;32mgreen\x1b[0m ");
        // Both split sequences decode correctly and the ANSI colour sequences are removed from the
        // shown text.
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("Grüße green "));
        emit client()->dataAvailable(client(), "caf\xe9 \xc3"); // Latin-1, then a lead byte nothing completes
        // The lone lead byte is shown as its Latin-1 character instead of being held back forever.
        QTRY_COMPARE(ui()->memo2->toPlainText(), QStringLiteral("Grüße green café \u00c3"));
    }

    void upAndDownWalkTheCommands()
    {
        ScriptedServer server;
        QVERIFY(connectTo(server));
        // Two commands are sent and kept, so the history holds "ls" then "ps".
        for (const char *command : {"ls", "ps"}) {
            ui()->edtSendCommand->setText(QString::fromLatin1(command));
            QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        }
        // A password prompt after the user's commands is left to the user, and the line typed in
        // answer is not kept in the history.
        serverSends(server, "\r\nPassword: "); // su's prompt: the answer is no command to keep
        ui()->edtSendCommand->setText(QStringLiteral("hunter2"));
        QTest::keyClick(ui()->edtSendCommand, Qt::Key_Return);
        // No Telnet command came from the server, so all three lines end with CR LF.
        QCOMPARE(written(server), QByteArray("ls\r\nps\r\nhunter2\r\n"));
        // Typed but not sent: walking up keeps this text so walking back down can bring it back.
        QTest::keyClicks(ui()->edtSendCommand, QStringLiteral("df"));
        const QList<QPair<Qt::Key, QString>> walk = {
            {Qt::Key_Up, "ps"}, {Qt::Key_Up, "ls"}, {Qt::Key_Up, "ls"}, {Qt::Key_Down, "ps"}, {Qt::Key_Down, "df"}};
        for (const auto &[key, text] : walk) {
            QTest::keyClick(ui()->edtSendCommand, key);
            QCOMPARE(ui()->edtSendCommand->text(), text);
        }
        QCOMPARE(written(server), QByteArray()); // walking sends nothing
    }

    void loginPrompts_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("state");
        using L = QList<QByteArray>;
        using S = QStringList;
        // The states are stored as int because the data columns hold plain ints.
        const int waiting = int(TelnetLogin::State::Waiting), done = int(TelnetLogin::State::Done),
                  refused = int(TelnetLogin::State::Refused);
        QTest::newRow("login then password then shell")
            << L{"vm login: ", "user\r\nPassword: ", "\r\n$ "} << S{"user", "pw"} << done;
        // The prompt is recognised once its pieces are joined, whatever the case; with no shell
        // prompt after it the state stays Waiting.
        QTest::newRow("prompt in pieces") << L{"Lo", "gin:"} << S{"user"} << waiting;
        QTest::newRow("password only") << L{"Password:"} << S{"pw"} << waiting;
        // A banner line and a shell prompt with no login prompt before them cause no typing.
        QTest::newRow("no prompt, no typing") << L{"BusyBox v1.1\r\n", "root@dm:~# "} << S{} << waiting;
        // "login:" inside a finished line is not a prompt.
        QTest::newRow("prompt word inside a line") << L{"last login: today\r\n"} << S{} << waiting;
        QTest::newRow("last login split after its colon")
            << L{"login: ", "Password: ", "\r\nLast login:", " Sun Dec 13 on pts/0\r\n$ "} << S{"user", "pw"} << done;
        // A second login prompt after a failure is not answered again; the state becomes Refused
        // instead.
        QTest::newRow("refused") << L{"login: ", "Password: ", "\r\nLogin incorrect\r\nvm login: "} << S{"user", "pw"}
                                 << refused;
    }
    void loginPrompts()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, typed);
        QFETCH(int, state);
        TelnetLogin login;
        // Before start, feed returns no prompt even for a plain login prompt.
        QVERIFY(!login.feed("login: ")); // not armed
        login.start();
        QStringList got;
        for (const QByteArray &r : reads)
            if (const auto prompt = login.feed(r))
                got << (*prompt == TelnetLogin::Prompt::Login ? QStringLiteral("user") : QStringLiteral("pw"));
        QCOMPARE(got, typed);
        QCOMPARE(int(login.state()), state);
    }
};

QTEST_MAIN(TstTelnetConsole)
#include "tst_telnet_console.moc"
