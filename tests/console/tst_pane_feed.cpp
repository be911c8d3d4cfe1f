// What the console pane makes of hostile and ordinary output: UTF-8 and Latin-1, escape sequences,
// endless lines and floods, and the command history.
#include "command_history.h"
#include "pane_feed.h"

#include <QtTest>

using output::PaneFeed;

// Checks PaneFeed's decoding and escape stripping, its splitting of overlong lines, its flood
// limit, taking a batch in parts, and the walk through CommandHistory.
class TstPaneFeed : public QObject
{
    Q_OBJECT

    // Feeds the chunks one read each, applying every batch as the pane would.
    static QStringList shown(const QList<QByteArray> &chunks, bool flushAtEnd = true)
    {
        PaneFeed feed;
        QStringList lines;
        for (const QByteArray &c : chunks) {
            feed.feed(c);
            output::apply(lines, feed.take());
        }
        // flushHeldBytes pushes out bytes held for an unfinished UTF-8 character, which the "held
        // bytes at the end" row expects to see as Latin-1.
        if (flushAtEnd) {
            feed.flushHeldBytes();
            output::apply(lines, feed.take());
        }
        return lines;
    }

private slots:
    // Valid UTF-8 is decoded even when one character is split over several reads. Any byte run
    // that is not valid UTF-8 (broken, overlong or a surrogate) shows each byte as its Latin-1
    // character. Escape sequences vanish, including titles ended by BEL or ESC backslash. A line
    // end inside a sequence ends both the sequence and the line.
    void text_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        using L = QList<QByteArray>;
        using S = QStringList;
        QTest::newRow("UTF-8") << L{"Gr\xc3\xbc\xc3\x9f" "e"} << S{QStringLiteral("Grüße")};
        QTest::newRow("UTF-8 split across reads") << L{"Gr\xc3", "\xbc\xc3", "\x9f" "e"} << S{QStringLiteral("Grüße")};
        QTest::newRow("four bytes in three reads")
            << L{"\xf0\x9f", "\x93", "\xa1!"} << S{QString::fromUtf8("\xf0\x9f\x93\xa1!")};
        QTest::newRow("Latin-1 text") << L{"Gr\xfc\xdf" "e"} << S{QStringLiteral("Grüße")};
        // 0xc3 is followed by '(' rather than a continuation byte, so 0xc3 is shown alone as
        // Latin-1.
        QTest::newRow("broken sequence is Latin-1") << L{"\xc3(a"} << S{QStringLiteral("\u00c3(a")};
        QTest::newRow("overlong form is Latin-1") << L{"\xc0\xaf"} << S{QStringLiteral("\u00c0\u00af")};
        QTest::newRow("surrogate is Latin-1") << L{"\xed\xa0\x80"} << S{QStringLiteral("\u00ed\u00a0\u0080")};
        // Once CR arrives, the held lead byte can no longer complete, so it is shown as Latin-1 at
        // the end of the first line.
        QTest::newRow("held bytes cut by a line end") << L{"a\xc3", "\r\nb"} << S{QStringLiteral("a\u00c3"), "b"};
        QTest::newRow("held bytes at the end are shown") << L{"end\xe2\x82"} << S{QStringLiteral("end\u00e2\u0082")};
        QTest::newRow("colours") << L{"\x1b[1;31mred\x1b[0m plain"} << S{"red plain"};
        QTest::newRow("sequence split across reads") << L{"a\x1b", "[3", "2mb"} << S{"ab"};
        QTest::newRow("ls --color line") << L{"\x1b[0m\x1b[01;34mbin\x1b[0m\r\n"} << S{"bin", ""};
        QTest::newRow("window title, BEL") << L{"\x1b]0;root@dm800: ~\x07# "} << S{"# "};
        QTest::newRow("window title, ST") << L{"\x1b]2;t\x1b\\x"} << S{"x"};
        QTest::newRow("charset and keypad") << L{"\x1b(Ba\x1b=b\x1b>"} << S{"ab"};
        QTest::newRow("line end inside a sequence") << L{"\x1b[12\r\nnext"} << S{"", "next"};
        // Even 70 parameter digits are dropped along with their sequence, leaving an empty line.
        QTest::newRow("long parameters") << L{"\x1b[" + QByteArray(70, '1') + "x"} << S{""};
        QTest::newRow("unfinished title ends at the line end") << L{"\x1b]0;never ends\r\nnext"} << S{"", "next"};
        // The first ESC is followed by another ESC, so it is dropped, and the second ESC starts
        // the sequence that is removed.
        QTest::newRow("lone ESC before text") << L{"\x1b\x1b[Kok"} << S{"ok"};
    }
    void text()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QCOMPARE(shown(chunks), lines);
    }

    // take() keeps the lone lead byte back, so the pane shows "x" alone until the next read's
    // continuation byte completes the character.
    void incompleteCharacterWaits()
    {
        PaneFeed feed;
        feed.feed("x\xc3");
        QVERIFY(feed.holdsBytes());
        QStringList lines;
        output::apply(lines, feed.take());
        QCOMPARE(lines, QStringList{"x"}); // the lead byte waits for the next read
        feed.feed("\xa9");
        output::apply(lines, feed.take());
        QCOMPARE(lines, QStringList{QStringLiteral("x\u00e9")});
    }

    // The second constructor argument caps a line's length: 12 000 x's with no line end come out
    // as three lines of exactly 4000.
    void endlessLineComesInPieces()
    {
        PaneFeed feed(100, 4000);
        const QByteArray part(3000, 'x');
        for (int i = 0; i < 4; ++i) // 12 000 characters over four reads, no line end
            feed.feed(part);
        feed.feed("\r\nnext");
        QStringList lines;
        output::apply(lines, feed.take());
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines[i].size(), 4000);
        QCOMPARE(lines[3], QStringLiteral("next"));
        QCOMPARE(lines.mid(0, 3).join(QString()), QString(12000, QLatin1Char('x'))); // every byte shown

        // With a cap of 5, "abcd" plus a two-unit surrogate pair would make 6. The line therefore
        // ends after "abcd", and the pair starts the next line.
        PaneFeed pairs(100, 5); // a surrogate pair is never cut
        pairs.feed("abcd\xf0\x9f\x93\xa1" "e");
        QStringList p;
        output::apply(p, pairs.take());
        QCOMPARE(p, (QStringList{"abcd", QString::fromUtf8("\xf0\x9f\x93\xa1") + "e"}));
    }

    // 50 reads of 100 lines give 5000 complete lines plus an empty open line. With a limit of 1000
    // the batch clears the pane, so "old" goes. What remains is 4002 to 5000 (999 lines) plus the
    // empty open line.
    void floodKeepsTheLastLines()
    {
        PaneFeed feed(1000, 4000);
        QStringList lines{"old"};
        for (int read = 0; read < 50; ++read) {
            QByteArray chunk;
            for (int i = 0; i < 100; ++i)
                chunk += QByteArray::number(read * 100 + i + 1) + "\r\n";
            feed.feed(chunk);
        }
        const PaneFeed::Batch batch = feed.take();
        QVERIFY(batch.clearsPane);
        QCOMPARE(batch.blocks.size(), 1000);
        output::apply(lines, batch, 1000);
        QCOMPARE(lines.first(), QStringLiteral("4002"));
        QCOMPARE(lines.at(998), QStringLiteral("5000"));
        QCOMPARE(lines.last(), QString());
        // The single take() emptied the feed completely.
        QVERIFY(!feed.hasPending());
    }

    // Taking a large batch in several smaller takes, alternating the second argument between 37
    // and -1, must add up to the same lines as one whole take. Afterwards, the open "open" line
    // must still join the next read.
    void batchesInPartsShowTheSame()
    {
        QByteArray chunk;
        for (int i = 0; i < 500; ++i)
            chunk += "line " + QByteArray::number(i) + "\r\n";
        chunk += "open";
        PaneFeed whole, parts;
        QStringList a, b;
        whole.feed(chunk);
        output::apply(a, whole.take());
        parts.feed(chunk);
        int takes = 0;
        while (parts.hasPending()) {
            output::apply(b, parts.take(1000, takes % 2 ? 37 : -1)); // by characters, or by lines too
            ++takes;
        }
        // More than three takes show that the 500 lines really were split into parts.
        QVERIFY(takes > 3);
        QCOMPARE(b, a);
        parts.feed(" line");
        output::apply(b, parts.take(1000));
        QCOMPARE(b.last(), QStringLiteral("open line"));
    }

    // An empty history returns nullopt. Empty commands and a repeat of the newest command are not
    // stored, so five adds keep three entries.
    void history()
    {
        CommandHistory h;
        QCOMPARE(h.older(QStringLiteral("typing")), std::nullopt);
        for (const char *c : {"ls", "", "ps", "ps", "df -h"})
            h.add(QString::fromLatin1(c));
        QCOMPARE(h.commands(), (QStringList{"ls", "ps", "df -h"}));
        // The first step back returns the newest command, and the history saves "half", the line
        // being typed.
        QCOMPARE(h.older(QStringLiteral("half")), QStringLiteral("df -h"));
        QCOMPARE(h.older(QStringLiteral("df -h")), QStringLiteral("ps"));
        QCOMPARE(h.older(QStringLiteral("ps")), QStringLiteral("ls"));
        QCOMPARE(h.older(QStringLiteral("ls")), std::nullopt); // the oldest stays
        QCOMPARE(h.newer(), QStringLiteral("ps"));
        QCOMPARE(h.newer(), QStringLiteral("df -h"));
        // Walking forward past the newest entry returns the saved unfinished line, then nullopt.
        QCOMPARE(h.newer(), QStringLiteral("half")); // the unfinished line comes back
        QCOMPARE(h.newer(), std::nullopt);
        h.add(QStringLiteral("ls"));
        QCOMPARE(h.older(QString()), QStringLiteral("ls")); // a new command starts the walk again
        for (int i = 0; i < CommandHistory::kMaxCommands + 10; ++i)
            h.add(QString::number(i));
        // Adding more than kMaxCommands commands keeps only kMaxCommands of them.
        QCOMPARE(h.commands().size(), CommandHistory::kMaxCommands);
    }
};

QTEST_MAIN(TstPaneFeed)
#include "tst_pane_feed.moc"
