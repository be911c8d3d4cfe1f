// The built-in table: its runs, caption rows, counts and telling rows.
#include "builtin_table.h"

#include <QtTest>

using namespace catalogue;

// builtinRows() is read once in initTestCase. Rows whose caption is "Name" are caption rows, and
// they split the table into runs.
class TstBuiltinTable : public QObject
{
    Q_OBJECT
    QVector<CatalogueRow> m_rows;

    // A caption row is recognised by its first cell alone.
    static bool isCaptionRow(const CatalogueRow &r) { return r.caption == QLatin1String("Name"); }
    // A row's cells are its caption followed by its seven sub-items, eight in all.
    static QStringList cells(const CatalogueRow &r) { return QStringList{r.caption} + r.subItems; }

private slots:
    void initTestCase() { m_rows = builtinRows(); }

    void structure()
    {
        QCOMPARE(m_rows.size(), 906);
        // runs starts with a counter for the rows before the first caption row, and each caption
        // row opens a new counter.
        QList<int> runs{0};
        for (const CatalogueRow &r : m_rows) {
            QCOMPARE(r.subItems.size(), 7);
            QCOMPARE(r.captionPicture, -1);
            QVERIFY(!r.ticked);
            if (isCaptionRow(r)) {
                QCOMPARE(cells(r), (QStringList{"Name", "E\\W", "Pos", " ", " ", " ", "Transponders", "Transponders"}));
                runs.append(0);
            } else {
                ++runs.last();
            }
        }
        // 181+180+180+180+181 = 902 satellite rows, plus 4 caption rows, make 906.
        QCOMPARE(runs, (QList<int>{181, 180, 180, 180, 181}));
    }

    void counts()
    {
        QMap<QString, int> hemisphere, tenths, fifth, sixth;
        // run counts the caption rows seen so far, so run == 0 means the first run.
        int listing = 0, secondSite = 0, secondSiteFirstRun = 0, run = 0;
        for (const CatalogueRow &r : m_rows) {
            // The bool adds 0 or 1.
            run += isCaptionRow(r);
            ++hemisphere[r.subItems[0]];
            ++tenths[r.subItems[2]];
            ++fifth[r.subItems[3]];
            ++sixth[r.subItems[4]];
            listing += r.subItems[5].startsWith("http://www.lyngsat.com/") && r.subItems[5].endsWith(".html");
            // Caption rows are left out because their last cell is "Transponders", not "0".
            if (r.subItems[6] != "0" && !isCaptionRow(r)) {
                ++secondSite;
                secondSiteFirstRun += run == 0;
            }
        }
        // 486 + 416 + 4 = 906. The 4 "E\W" cells, like the 4 " " cells below, are the caption
        // rows.
        QCOMPARE(hemisphere, (QMap<QString, int>{{"E", 486}, {"W", 416}, {"E\\W", 4}}));
        QCOMPARE(tenths, (QMap<QString, int>{{"0", 637}, {"5", 148}, {"2", 34}, {"8", 33}, {"1", 22}, {"7", 13},
                                             {"3", 5}, {"6", 5}, {"9", 5}, {" ", 4}}));
        QCOMPARE(fifth, (QMap<QString, int>{{"0", 902}, {" ", 4}}));
        QCOMPARE(sixth, (QMap<QString, int>{{"0", 902}, {" ", 4}}));
        QCOMPARE(listing, 902);
        QCOMPARE(secondSite, 149);
        // All 149 rows with a non-zero last cell are in the first run.
        QCOMPARE(secondSiteFirstRun, 149);
    }

    void tellingRows()
    {
        const QString site = "http://www.lyngsat.com";
        QCOMPARE(cells(m_rows.first()),
                 (QStringList{"Express AM33", "E", "96", "5", "0", "0", site + "/eam33.html", "0"}));
        QCOMPARE(cells(m_rows.last()), (QStringList{"NSS 9", "W", "177", "0", "0", "0", site + "/nss9.html", "0"}));
        auto find = [&](const QString &name) {
            for (const CatalogueRow &r : m_rows)
                if (r.caption == name)
                    return cells(r);
            return QStringList();
        };
        const QStringList nss6 = find("NSS 6");
        QCOMPARE(nss6.mid(0, 7), (QStringList{"NSS 6", "E", "95", "0", "0", "0", site + "/nss6.html"}));
        QVERIFY(nss6[7].endsWith("/0950/eng/"));
        const QStringList thor = find("Thor 3, 5");
        QCOMPARE(thor.mid(0, 7), (QStringList{"Thor 3, 5", "W", "0", "8", "0", "0", site + "/1west.html"}));
        QVERIFY(thor[7].endsWith("/3592/eng/"));
        // Every row that follows a caption row is the same satellite, so each of the later four
        // runs begins with it.
        for (int i = 1; i < m_rows.size(); ++i)
            if (isCaptionRow(m_rows[i - 1]))
                QCOMPARE(cells(m_rows[i]), (QStringList{"Rascom 1", "E", "2", "8", "0", "0", site + "/ras1.html", "0"}));
    }

    void namesJoinAsTheirListsDo()
    {
        // The older list joins co-located satellites with commas; the later lists never do, and they
        // join families with " & " (second run) or " _ " (third to fifth runs).
        int run = 0, ampersand = 0, underscore = 0;
        for (const CatalogueRow &r : m_rows) {
            if (isCaptionRow(r)) {
                ++run;
                continue;
            }
            // run counts the caption rows seen, so run 1 is the second run, and run 2 and above
            // are the third to fifth.
            if (run > 0)
                QVERIFY2(!r.caption.contains(','), qPrintable(r.caption));
            if (r.caption.contains(" & ")) {
                QCOMPARE(run, 1);
                ++ampersand;
            }
            if (r.caption.contains(" _ ")) {
                QVERIFY(run >= 2);
                ++underscore;
            }
        }
        QVERIFY(ampersand > 0);
        QVERIFY(underscore > 0);
    }
};

QTEST_GUILESS_MAIN(TstBuiltinTable)
#include "tst_builtin_table.moc"
