// The catalogue rows: comparing and sorting cells, header-click direction, the display set-up,
// the row actions and the drawing rules.
#include "catalogue_model.h"
#include "catalogue_sort.h"
#include "cell_style.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

using namespace catalogue;

namespace {

// Rows with a name and a position; the other columns as the program makes them.
CatalogueRow sat(const QString &name, const QString &ew, const QString &pos, const QString &tenths = QStringLiteral("0"))
{
    // The sub-items fill columns 1 to 7 in order: hemisphere, position, tenths, two zeros, a page
    // address built from the name, and a zero. So cellText column c reads subItems[c - 1], and
    // column 0 is the caption.
    CatalogueRow r;
    r.caption = name;
    r.subItems = QStringList{ew, pos, tenths, "0", "0", "http://www.lyngsat.com/" + name + ".html", "0"};
    return r;
}

// A heading row as it appears inside the list. Its position column holds "Pos", which numeric
// comparison treats as no number, and its hemisphere "E\W" sorts between "E" and "W" when case is
// ignored.
CatalogueRow captionRow()
{
    CatalogueRow r;
    r.caption = "Name";
    r.subItems = QStringList{"E\\W", "Pos", " ", " ", " ", "Transponders", "Transponders"};
    return r;
}

// Reads one column top to bottom in the model's current order, so a sort result can be checked
// with a single list comparison.
QStringList column(const CatalogueModel &m, int c)
{
    QStringList out;
    for (int i = 0; i < m.count(); ++i)
        out << m.cellText(i, c);
    return out;
}

} // namespace

class TstCatalogueModel : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a sort kind, two cells and the expected sign of the comparison. Numeric
    // comparison parses whole numbers, so "105" is after "13" while text puts it first. An empty
    // cell counts as 0. A cell that does not parse ("Pos", a blank, "nan", "1,000") compares equal
    // to anything.
    void compareCells_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // The kinds travel through the table as int and are cast back to SortKind in compareCells.
        const int text = int(SortKind::Text), nocase = int(SortKind::TextIgnoreCase), num = int(SortKind::Numeric);
        QTest::newRow("numeric 2 < 13") << num << "2" << "13" << -1;
        QTest::newRow("numeric 105 > 13") << num << "105" << "13" << 1;
        QTest::newRow("text 105 < 13") << text << "105" << "13" << -1;
        QTest::newRow("numeric empty is 0") << num << "" << "0" << 0;
        QTest::newRow("numeric empty < 1") << num << "" << "1" << -1;
        QTest::newRow("numeric caption equals number") << num << "Pos" << "105" << 0;
        QTest::newRow("numeric number equals caption") << num << "2" << "Pos" << 0;
        QTest::newRow("numeric blank is no number") << num << " " << "7" << 0;
        QTest::newRow("numeric negative") << num << "-1" << "0" << -1;
        QTest::newRow("numeric nan is no number") << num << "nan" << "1" << 0;
        QTest::newRow("numeric group separator is no number") << num << "1,000" << "999" << 0;
        // Case-sensitive text compares code points, and 'B' (66) comes before 'a' (97), so "a"
        // against "B" gives 1.
        QTest::newRow("text is case-sensitive") << text << "a" << "B" << 1;
        QTest::newRow("nocase folds a-z") << nocase << "a" << "B" << -1;
        QTest::newRow("nocase equal") << nocase << "hot bird" << "HOT BIRD" << 0;
        QTest::newRow("nocase E before E\\W before W") << nocase << "E\\W" << "W" << -1;
        QTest::newRow("nocase e before E\\W") << nocase << "e" << "E\\W" << -1;
    }
    void compareCells()
    {
        QFETCH(int, kind);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        // The "1,000" row expects no number. That holds only where the comma is not the system
        // decimal point, because there "1,000" could parse as a number.
        if (a.contains(QLatin1Char(',')) && QLocale::system().decimalPoint() != QLatin1String("."))
            QSKIP("the comma is this user's decimal separator");
        QCOMPARE(catalogue::compareCells(SortKind(kind), a, b), result);
    }

    // The first click on a column sorts it ascending and a second click on the same column
    // reverses it. A click on a different column takes over the direction already in force.
    void numericSortAndReverseByHeaderClicks()
    {
        CatalogueModel m;
        // Positions 105, 2 and 13 are chosen so that numeric order (2, 13, 105) differs from text
        // order (105, 13, 2).
        m.replaceRows({sat("a", "E", "105"), sat("b", "E", "2"), sat("c", "E", "13")});
        m.sortByColumn(2);
        QCOMPARE(column(m, 2), (QStringList{"2", "13", "105"}));
        QVERIFY(m.ascending());
        m.sortByColumn(2);
        QCOMPARE(column(m, 2), (QStringList{"105", "13", "2"}));
        QVERIFY(!m.ascending());
        // Another column keeps the current (descending) direction.
        m.sortByColumn(6);
        QCOMPARE(m.sortedColumn(), 6);
        QVERIFY(!m.ascending());
        // Column 6 is the page address built from each name, so descending text order gives c, b,
        // a.
        QCOMPARE(column(m, 0), (QStringList{"c", "b", "a"}));
    }

    void hemisphereSortIsStable()
    {
        CatalogueModel m;
        // The hemisphere cells mix "W"/"w" and "E"/"e", and the positions inside each hemisphere
        // are out of order on purpose.
        m.replaceRows({sat("w1", "W", "30"), sat("e1", "E", "19"), sat("w2", "w", "1"), sat("e2", "E", "13"),
                       sat("e3", "e", "28")});
        m.sortRows(1);
        // Lower and upper case group together, and within each hemisphere the rows keep their
        // first order (e1 19, e2 13, e3 28), which shows the sort is stable.
        QCOMPARE(column(m, 0), (QStringList{"e1", "e2", "e3", "w1", "w2"}));
    }

    void displaySetupEastThenWestByPosition()
    {
        CatalogueModel m;
        // The tenths column refines the position: E2 with tenths 8 is 2.8, E130 is 13.0, E19 with
        // tenths 2 is 19.2, and E105 with tenths 5 is 105.5.
        m.replaceRows({sat("W30", "W", "30"), sat("E19", "E", "19", "2"), captionRow(), sat("W08", "W", "0", "8"),
                       sat("E130", "E", "13"), sat("E2", "E", "2", "8"), captionRow(), sat("W177", "W", "177"),
                       sat("E105", "E", "105", "5")});
        m.displaySetup();
        // East rows come first by position (2.8, 13.0, 19.2, 105.5), then both caption rows, whose
        // "E\W" sorts between "E" and "W", then the west rows by position (0.8, 30, 177).
        QCOMPARE(column(m, 0),
                 (QStringList{"E2", "E130", "E19", "E105", "Name", "Name", "W08", "W30", "W177"}));
        QCOMPARE(m.sortedColumn(), 1);
        QVERIFY(m.ascending());
    }

    void captionRowsEqualEveryRowInNumericSort()
    {
        // Rows that are no number keep their places; the numbers sort around them.
        CatalogueModel m;
        m.replaceRows({sat("a", "E", "105"), captionRow(), sat("b", "E", "2"), sat("c", "E", "13"), captionRow()});
        m.sortRows(2);
        // The numbers from rows 0, 2 and 3 (105, 2, 13) come out as 2, 13, 105 in those same
        // slots.
        QCOMPARE(column(m, 2), (QStringList{"2", "Pos", "13", "105", "Pos"}));
    }

    void stableOrderIsSafeWhateverTheComparisonAnswers()
    {
        // A comparison that is no ordering at all still gives a permutation, and never reads outside.
        for (int n : {0, 1, 2, 3, 17, 906}) {
            // Each size gets its own fixed seed, so a failing case repeats on every run.
            QRandomGenerator random(quint32(n + 1));
            // The comparator answers -1, 0 or 1 at random, so it breaks every ordering rule. The
            // Q_ASSERT checks that stableOrder only ever passes indices in [0, n).
            const QList<int> order = stableOrder(n, [&](int a, int b) {
                Q_ASSERT(a >= 0 && a < n && b >= 0 && b < n);
                return int(random.bounded(3)) - 1;
            });
            QList<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            QList<int> expected(n);
            std::iota(expected.begin(), expected.end(), 0);
            // Sorting the returned order and matching it against 0 to n-1 proves that each index
            // appears exactly once, including the empty case n = 0.
            QCOMPARE(sorted, expected);
        }
    }

    void stableOrderKeepsEqualRowsInOrder()
    {
        const QList<int> keys{3, 1, 3, 2, 1, 3, 2};
        // The comparator returns the sign of keys[a] - keys[b].
        const QList<int> order = stableOrder(int(keys.size()), [&](int a, int b) { return (keys[a] > keys[b]) - (keys[a] < keys[b]); });
        // Key 1 is at indices 1 and 4, key 2 at 3 and 6, and key 3 at 0, 2 and 5. Listing them by
        // key with equal keys in their first order gives 1, 4, 3, 6, 0, 2, 5.
        QCOMPARE(order, (QList<int>{1, 4, 3, 6, 0, 2, 5}));
    }

    // setAllTicked acts on whatever rows exist at the moment it is called, so a row appended after
    // an untick-all is still ticked by the next tick-all.
    void selectAllTicksRowsAddedSince()
    {
        CatalogueModel m;
        m.replaceRows({sat("a", "E", "1"), sat("b", "E", "2")});
        m.setAllTicked(true);
        m.setAllTicked(false);
        QVERIFY(!m.ticked(0) && !m.ticked(1));
        m.appendRow("c", {"E", "3", "0", "0", "0", "http://www.lyngsat.com/c.html", "0"});
        QCOMPARE(m.row(2).captionPicture, 0); // rows the program adds carry picture index 0
        m.setAllTicked(true);
        QVERIFY(m.ticked(0) && m.ticked(1) && m.ticked(2));
    }

    void removeRowsAtIgnoresDuplicatesAndStrays()
    {
        CatalogueModel m;
        m.replaceRows({sat("a", "E", "1"), sat("b", "E", "2"), sat("c", "E", "3"), sat("d", "E", "4")});
        m.setTicked(3, true);
        // The list is unsorted, names row 2 twice and includes -1 and 99. Only rows 0 and 2 (a and
        // c) go, and the out-of-range entries are ignored.
        m.removeRowsAt({2, 0, 2, -1, 99});
        QCOMPARE(column(m, 0), (QStringList{"b", "d"}));
        // Row d's tick stays with d as it moves from index 3 to index 1.
        QVERIFY(m.ticked(1)); // ticks play no part
        m.clearRows();
        // Removing from an empty model leaves it empty.
        m.removeRowsAt({0});
        QCOMPARE(m.count(), 0);
    }

    // The row is taken out and then inserted at "to" in the shortened list. For example, "down"
    // takes a out of abcd to leave bcd, and inserting a at 2 gives bcad. "Up" removes d to leave
    // abc and inserts d at 1, giving adbc.
    void moveRowTo_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("down") << 0 << 2 << "bcad";
        QTest::newRow("up") << 3 << 1 << "adbc";
        QTest::newRow("to the end") << 1 << 3 << "acdb";
        QTest::newRow("same row") << 2 << 2 << "abcd";
        // A "from" outside the four rows leaves the order unchanged.
        QTest::newRow("out of range") << 5 << 0 << "abcd";
    }
    void moveRowTo()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        CatalogueModel m;
        m.replaceRows({sat("a", "E", "1"), sat("b", "E", "2"), sat("c", "E", "3"), sat("d", "E", "4")});
        m.moveRowTo(from, to);
        QCOMPARE(column(m, 0).join(QString()), order);
    }

    // ListView1DrawItemProp maps a column and its text to a font choice and optional colours. The
    // name column gets the name font in teal. Columns 4, 5 and 8 get navy on sky blue, except that
    // "-1" in column 5 turns white on red. Columns 2 and 6 keep the defaults.
    void cellStyles_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("nameFont");
        QTest::addColumn<uint>("textColour");    // 0xFFFFFFFF: the window text colour
        QTest::addColumn<uint>("background");    // 0xFFFFFFFF: the list's background
        // 0xFFFFFFFF stands for "no colour set" in this table, matching the mapping in cellStyles.
        const uint list = 0xFFFFFFFF;
        QTest::newRow("name") << 0 << "Hot Bird 6/8/9" << true << uint(kTeal) << list;
        QTest::newRow("fifth") << 4 << "0" << false << uint(kNavy) << uint(kSkyBlue);
        QTest::newRow("sixth 0") << 5 << "0" << false << uint(kNavy) << uint(kSkyBlue);
        QTest::newRow("sixth -1") << 5 << "-1" << false << uint(kWhite) << uint(kRed);
        QTest::newRow("sixth blank") << 5 << " " << false << uint(kNavy) << uint(kSkyBlue);
        QTest::newRow("ninth") << 8 << "" << false << uint(kNavy) << uint(kSkyBlue);
        QTest::newRow("pos") << 2 << "13" << false << list << list;
        QTest::newRow("page") << 6 << "http://www.lyngsat.com/hotbird.html" << false << list << list;
    }
    void cellStyles()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, nameFont);
        QFETCH(uint, textColour);
        QFETCH(uint, background);
        const CellStyle s = ListView1DrawItemProp(column, text);
        QCOMPARE(s.nameFont, nameFont);
        // When a style carries no colour it is turned into the same 0xFFFFFFFF marker, so one
        // QCOMPARE covers both the set and unset cases.
        QCOMPARE(s.hasText ? uint(s.text) : 0xFFFFFFFFu, textColour);
        QCOMPARE(s.hasBackground ? uint(s.background) : 0xFFFFFFFFu, background);
    }
};

QTEST_GUILESS_MAIN(TstCatalogueModel)
#include "tst_catalogue_model.moc"
