// The output pane's line assembly: the pure rule and the window's pane, from one table of chunks.
#include "form1.h"
#include "output_assembly.h"
#include "pane_feed.h"
#include "telnet_client.h"
#include "telnet_tab.h"
#include "ui_form1.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QScrollBar>
#include <QtTest>

// Runs one table of chunk sequences three ways: through the plain line rule output::append,
// through PaneFeed batches, and through the real window's pane, which is fed by the Telnet
// client's dataAvailable signal.
class TstOutputAssembly : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // A fresh form is built in init and dropped in cleanup, so every test function and row starts
    // on an empty pane.
    std::unique_ptr<TForm1> m_form;

    // lines is what output::append makes from the chunks. shown, when not empty, replaces lines
    // for PaneFeed and the pane, which drop escape sequences. A CR ends a line, and only the first
    // LF straight after it is dropped, even when that LF arrives in the next chunk. A lone LF
    // stays inside the line.
    void cases()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("lineCompleted");
        QTest::addColumn<QStringList>("shown"); // what the pane shows, where it differs from the line rule
        using L = QList<QByteArray>;
        using S = QStringList;
        // Even with no bytes, the result holds one empty open line.
        QTest::newRow("empty chunk on an empty pane") << L{""} << S{""} << false << S{};
        QTest::newRow("text continues across chunks") << L{"ab", "c\r\n"} << S{"abc", ""} << true << S{};
        QTest::newRow("LF in the next chunk is kept") << L{"one\r", "\ntwo"} << S{"one", "\ntwo"} << true << S{};
        QTest::newRow("two CRs, two lines") << L{"\r\r"} << S{"", "", ""} << true << S{};
        QTest::newRow("CR LF and CR alike") << L{"a\r\nb\rc"} << S{"a", "b", "c"} << true << S{};
        QTest::newRow("only the first LF after a CR goes") << L{"a\r\n\nb"} << S{"a", "\nb"} << true << S{};
        QTest::newRow("lone LF stays in the line") << L{"a\nb\r\n"} << S{"a\nb", ""} << true << S{};
        QTest::newRow("control bytes kept, escape sequences not shown")
            << L{"x\by\x1b[0m"} << S{"x\by\x1b[0m"} << false << S{"x\by"};
        QTest::newRow("bytes are Latin-1") << L{"caf\xe9 \xff"} << S{QStringLiteral("caf\u00e9 \u00ff")} << false << S{};
        QTest::newRow("empty chunk changes nothing") << L{"a\r\nb", ""} << S{"a", "b"} << true << S{};
        // Trace: the first CR closes "", the second CR closes another "", and the LF after it is
        // dropped. The text line is then closed by CR LF, the lone CR closes "", and "vm login: "
        // stays as the open last line.
        QTest::newRow("busybox greeting")
            << L{"\r\r\nDebian GNU/Linux 12\r\n\r", "vm login: "} << S{"", "", "Debian GNU/Linux 12", "", "vm login: "}
            << true << S{};
    }

    // Maps QChar::LineSeparator inside a block back to '\n', so rows with a lone LF compare equal
    // to the rule's lines.
    QStringList paneLines() const
    {
        QStringList lines;
        for (QTextBlock b = m_form->form()->memo2->document()->begin(); b.isValid(); b = b.next())
            lines << b.text().replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
        return lines;
    }
    // Looks the client up by object name. The result is null if the form has no such child, which
    // pane guards against with QVERIFY.
    TTelnetClient *client() const { return m_form->findChild<TTelnetClient *>(QStringLiteral("TelnetClient1")); }

private slots:
    // XDG_CONFIG_HOME points into the temporary directory, so the form's settings paths resolve
    // there for the whole run.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit()); }
    void init()
    {
        m_form = std::make_unique<TForm1>(QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"),
                                                      m_home.filePath(QStringLiteral("work"))});
        // Any error the form would show to the user fails the test at once.
        m_form->desktop.showError = [](const QString &t) { QFAIL(qPrintable(t)); };
        m_form->FormCreate();
    }
    void cleanup() { m_form.reset(); }

    void rule_data() { cases(); }
    void rule()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, shown);
        QStringList got;
        for (const QByteArray &c : chunks)
            output::append(got, c);
        QCOMPARE(got, lines);
        // The pane's feed keeps the rule, one batch per chunk or one for all.
        output::PaneFeed each, all;
        QStringList eachLines, allLines;
        for (const QByteArray &c : chunks) {
            each.feed(c);
            output::apply(eachLines, each.take());
            all.feed(c);
        }
        output::apply(allLines, all.take());
        // PaneFeed output matches shown where a row gives one, and lines otherwise. Taking once
        // per chunk or once at the end must give the same result.
        QCOMPARE(eachLines, shown.isEmpty() ? lines : shown);
        QCOMPARE(allLines, eachLines);
    }

    void pane_data() { cases(); }
    void pane()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(bool, lineCompleted);
        QFETCH(QStringList, shown);
        QVERIFY(client());
        for (const QByteArray &c : chunks)
            emit client()->dataAvailable(client(), c);
        // Flushed first, so anything the tab still holds reaches the pane before the pane is read
        // back.
        m_form->telnet()->flushPane();
        QCOMPARE(paneLines(), shown.isEmpty() ? lines : shown);
        // The newest line (an unfinished prompt too) is in view: the caret on its start, the pane at its bottom.
        Q_UNUSED(lineCompleted);
        QPlainTextEdit *pane = m_form->form()->memo2;
        const QTextCursor caret = pane->textCursor();
        // The caret must sit at the start of the last block, and the scroll bar at its maximum.
        QCOMPARE(caret.blockNumber(), pane->blockCount() - 1);
        QCOMPARE(caret.positionInBlock(), 0);
        QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    }

    // With a limit of 3, the open "4" first takes "5", then the oldest lines go until only 3, 45
    // and 6 remain.
    void oldestLinesGo()
    {
        QStringList lines;
        output::append(lines, "1\r2\r3\r4");
        QCOMPARE(output::append(lines, "5\r6", 3), 1);
        QCOMPARE(lines, (QStringList{"3", "45", "6"}));

        QByteArray many;
        for (int i = 1; i <= output::kMaxLines + 5; ++i)
            many += "line " + QByteArray::number(i) + "\r\n";
        emit client()->dataAvailable(client(), many);
        emit client()->dataAvailable(client(), "tail");
        m_form->telnet()->flushPane();
        const QStringList pane = paneLines();
        QCOMPARE(pane.size(), output::kMaxLines);
        QCOMPARE(pane.first(), QStringLiteral("line 7"));
        QCOMPARE(pane.last(), QStringLiteral("tail"));
        // Output added to the pane must leave no undo history behind.
        QVERIFY(!m_form->form()->memo2->document()->isUndoAvailable());
    }
};

QTEST_MAIN(TstOutputAssembly)
#include "tst_output_assembly.moc"
