// The Telnet byte filter: what the user sees and what the client answers, read by read.
#include "telnet_filter.h"
#include "scripted_server.h"

#include <QtTest>

using namespace telnet;

// Each row feeds its reads to one Filter in order and checks the shown text of every read, all
// answers joined, and whether any IAC was seen at all.
class TstTelnetFilter : public QObject
{
    Q_OBJECT
private slots:
    void filter_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QByteArray>("answers");
        // True when any read held an IAC, even if that IAC only escaped a 255 byte.
        QTest::addColumn<bool>("sawIac");
        using L = QList<QByteArray>;
        QTest::newRow("plain text") << L{"login: "} << L{"login: "} << QByteArray() << false;
        QTest::newRow("doubled IAC is one 255") << L{tn({'a', IAC, IAC, 'b'})} << L{tn({'a', 255, 'b'})} << QByteArray() << true;
        // Commands that need no answer, and a stray SE, are removed without a trace.
        QTest::newRow("other commands dropped")
            << L{tn({'a', IAC, 241, 'b', IAC, 249, IAC, 246, IAC, SE, 'c'})} << L{"abc"} << QByteArray() << true;
        // A read made only of commands still yields an entry, with empty text.
        QTest::newRow("commands only: empty text") << L{tn({IAC, WILL, 1})} << L{""} << tn({IAC, DO, 1}) << true;
        // Several requests in one read are answered in the order they came, each with its own
        // reply.
        QTest::newRow("busybox opening")
            << L{tn({IAC, DO, 1, IAC, DO, 31, IAC, WILL, 1, IAC, WILL, 3}) + "\r\nlogin: "} << L{"\r\nlogin: "}
            << tn({IAC, WILL, 1, IAC, WONT, 31, IAC, DO, 1, IAC, DONT, 3}) << true;
        // An IAC at the end of a read is held until its command and option arrive in later reads;
        // each read still yields its own text.
        QTest::newRow("command split across reads")
            << L{tn({'x', IAC}), tn({DO}), tn({24, 'y'})} << L{"x", "", "y"} << tn({IAC, WILL, 24}) << true;
        // A SEND (1) for TERMINAL-TYPE is answered with IS (0) and the name "dumb" once the
        // closing IAC SE arrives, even though it came over three reads.
        QTest::newRow("TTYPE SEND split across reads")
            << L{tn({IAC, SB, 24}), tn({1, IAC}), tn({SE})} << L{"", "", ""}
            << tn({IAC, SB, 24, 0, 'd', 'u', 'm', 'b', IAC, SE}) << true;
        // A subnegotiation without SEND is swallowed, and the text after it is kept.
        QTest::newRow("subnegotiation without SEND") << L{tn({IAC, SB, 31, 0, 80, 0, 24, IAC, SE, 'k'})} << L{"k"}
                                                     << QByteArray() << true;
        QTest::newRow("empty subnegotiation") << L{tn({IAC, SB, IAC, SE})} << L{""} << QByteArray() << true;
        // The escaped 255 inside the subnegotiation does not end it early.
        QTest::newRow("escaped 255 inside a subnegotiation")
            << L{tn({IAC, SB, 24, IAC, IAC, 1, IAC, SE})} << L{""} << tn({IAC, SB, 24, 0, 'd', 'u', 'm', 'b', IAC, SE})
            << true;
        // A new request inside an open subnegotiation ends it; the request is answered and the
        // text after it is shown.
        QTest::newRow("subnegotiation broken off by a request")
            << L{tn({IAC, SB, 24, 1, IAC, WILL, 1, 'z'})} << L{"z"} << tn({IAC, DO, 1}) << true;
        QTest::newRow("repeated request answered each time")
            << L{tn({IAC, DO, 24}), tn({IAC, DO, 24})} << L{"", ""} << tn({IAC, WILL, 24, IAC, WILL, 24}) << true;
    }
    void filter()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QByteArray, answers);
        QFETCH(bool, sawIac);
        Filter f;
        QList<QByteArray> gotTexts;
        QByteArray gotAnswers;
        bool gotIac = false;
        for (const QByteArray &r : reads) {
            const Filter::Result res = f.feed(r);
            gotTexts << res.text;
            gotAnswers += res.answers;
            // sawIac is true overall if any single read saw an IAC.
            gotIac = gotIac || res.sawIac;
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotAnswers, answers);
        QCOMPARE(gotIac, sawIac);
    }

    void resetForgetsAHalfCommand()
    {
        Filter f;
        // Leaves the filter in the middle of a subnegotiation.
        f.feed(tn({IAC, SB, 24}));
        f.reset();
        // After reset, plain text is shown instead of being taken as part of that subnegotiation.
        QCOMPARE(f.feed("text").text, QByteArray("text"));
    }
};

QTEST_GUILESS_MAIN(TstTelnetFilter)
#include "tst_telnet_filter.moc"
