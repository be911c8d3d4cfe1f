// The column store of directory entries: its operations, Sort, CompareNoCase and MatchesMask.
#include "ftp_file_info_list.h"
#include "listing_compare.h"
#include "remote_file_type.h"

#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QtTest>

namespace {

MFtpFileInfo entry(const QString &name, const QString &size = QString(), const QString &date = QString())
{
    // The fields other than name, size and date carry the name with a prefix, so after any move a
    // test can check that an entry's fields stayed together.
    MFtpFileInfo e;
    e.name = name;
    e.size = size;
    e.date = date;
    e.attributes = "a-" + name;
    e.linkTarget = "l-" + name;
    e.owner = "o-" + name;
    e.group = "g-" + name;
    e.description = "d-" + name;
    return e;
}

QStringList names(const TMFtpFileInfoList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Text(colName, i);
    return out;
}

} // namespace

class TstFtpFileInfoList : public QObject
{
    Q_OBJECT

private slots:
    void fieldsKeepTheirColumns()
    {
        TMFtpFileInfoList list;
        // AddEntry takes name, attributes, date, size, link, owner, group and description in that
        // order. The aggregate below lists them as attributes, date, description, name, size,
        // link, owner and group.
        list.AddEntry("name", "attr", "date", "size", "link", "owner", "group", "descr");
        list.AddInfo(entry("second", "7"));
        QCOMPARE(list.Count(), 2);
        const MFtpFileInfo first = list.GetInfo(0);
        QCOMPARE(first, (MFtpFileInfo{"attr", "date", "descr", "name", "size", "link", "owner", "group"}));
        QCOMPARE(list.GetInfo(1), entry("second", "7"));
        // The list is indexed by the column code itself, so this loop relies on the codes from
        // colAttributes to colGroup running 0 through 7 in this order.
        const QStringList byCode = {"attr", "date", "size", "link", "descr", "name", "owner", "group"};
        for (int code = colAttributes; code <= colGroup; ++code)
            QCOMPARE(list.Text(code, 0), byCode.at(code));
    }

    void outOfRangeIsHarmless()
    {
        TMFtpFileInfoList list;
        list.AddInfo(entry("a"));
        QCOMPARE(list.GetInfo(1), MFtpFileInfo());
        QCOMPARE(list.GetInfo(-1), MFtpFileInfo());
        QCOMPARE(list.Text(colName, 5), QString());
        // colFileType has no stored text, so Text returns empty even for a valid index.
        QCOMPARE(list.Text(colFileType, 0), QString());
        // Exchange with either index out of range leaves the list untouched.
        list.Exchange(0, 3);
        list.Exchange(-1, 0);
        QCOMPARE(list.GetInfo(0), entry("a"));
    }

    void exchangeAssignClearAndIndexOfName()
    {
        TMFtpFileInfoList list;
        for (const char *n : {"alpha", "Beta", "beta", "gamma"})
            list.AddInfo(entry(n));
        list.Exchange(0, 3);
        QCOMPARE(list.GetInfo(0), entry("gamma"));
        QCOMPARE(list.GetInfo(3), entry("alpha"));
        // The match ignores case and returns the first hit: "BETA" finds "Beta" at 1, not "beta"
        // at 2.
        QCOMPARE(list.IndexOfName("BETA"), 1);
        QCOMPARE(list.IndexOfName("delta"), -1);

        TMFtpFileInfoList copy;
        copy.AddInfo(entry("old"));
        // Assign replaces the old entry rather than appending to it.
        copy.Assign(list);
        QCOMPARE(names(copy), names(list));
        QCOMPARE(copy.GetInfo(2), list.GetInfo(2));
        // Assigning a list to itself must keep all four entries.
        copy.Assign(copy);
        QCOMPARE(copy.Count(), 4);
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.IndexOfName("gamma"), -1);
        QCOMPARE(copy.Count(), 4); // a copy, not a view
    }

    void sort_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("values"); // the sorted column's texts, entry i named n<i>
        QTest::addColumn<QStringList>("expected"); // the names in sorted order

        const QStringList sizes = {"10", "9", "100"};
        QTest::newRow("sizes as numbers") << int(colSize) << true << sizes << QStringList{"n1", "n0", "n2"};
        QTest::newRow("sizes descending") << int(colSize) << false << sizes << QStringList{"n2", "n0", "n1"};
        // Sizes compare as signed numbers with non-numbers as 0. The order is therefore -2 (n3),
        // "<DIR>" as 0 (n1), 3 (n2), then 5 (n0).
        QTest::newRow("a size that is no number counts as 0")
            << int(colSize) << true << QStringList{"5", "<DIR>", "3", "-2"} << QStringList{"n3", "n1", "n2", "n0"};
        QTest::newRow("owner ignoring case, empty first")
            << int(colOwner) << true << QStringList{"b", "A", "", "c"} << QStringList{"n2", "n1", "n0", "n3"};
        // Two-digit years map to 1980 and 2009 here, both slash forms and 24-hour times are read,
        // and "12:10 AM" counts as just after midnight, so it comes before "0:30 AM".
        QTest::newRow("dates of every form in time order") << int(colDate) << true
            << QStringList{"11/20/2026 1:05 PM", "11/20/2026 11:30 AM", "1/5/2009 9:30 AM", "1/1/80 12:00",
                           "01/12/09 10:30 AM", "02/14/1996 23:58", "1/5/2009 0:30 AM", "01/05/09 12:10 AM"}
            << QStringList{"n3", "n5", "n7", "n6", "n2", "n4", "n1", "n0"};
        QTest::newRow("dates descending") << int(colDate) << false
            << QStringList{"1/5/2009 12:05 AM", "1/5/2009 1:05 PM", "1/5/2009 9:05 AM"}
            << QStringList{"n1", "n0", "n2"};
        // Sorting by link target or by an unknown code leaves the order as it was.
        QTest::newRow("link target does not sort") << int(colLinkTarget) << true << QStringList{"b", "a"}
                                                   << QStringList{"n0", "n1"};
        QTest::newRow("unknown code") << 9 << true << QStringList{"b", "a"} << QStringList{"n0", "n1"};
        QTest::newRow("one entry") << int(colSize) << true << QStringList{"1"} << QStringList{"n0"};
    }
    void sort()
    {
        QFETCH(int, code);
        QFETCH(bool, ascending);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        TMFtpFileInfoList list;
        for (int i = 0; i < values.size(); ++i) {
            MFtpFileInfo e = entry(QStringLiteral("n%1").arg(i));
            (code == colSize ? e.size : code == colDate ? e.date : code == colOwner ? e.owner : e.linkTarget) =
                values.at(i);
            list.AddInfo(e);
        }
        list.Sort(code, ascending);
        QCOMPARE(names(list), expected);
        // Each attribute still matching its name shows that Sort swapped whole entries, not just
        // the sorted column.
        for (int i = 0; i < list.Count(); ++i) // whole entries moved
            QCOMPARE(list.Text(colAttributes, i), "a-" + list.Text(colName, i));
    }

    // Large random listings, garbage sizes among them: every column ends up in order.
    void randomListingsEndInOrder()
    {
        // The fixed seed makes every run build the same listing. About one size in ten comes from
        // the junk list, and names repeat often because they have few characters and a suffix of i
        // % 7.
        QRandomGenerator random(5);
        const QStringList junk = {"<DIR>", "-", "", "1e3", "12 ", "010"};
        TMFtpFileInfoList list;
        for (int i = 0; i < 20000; ++i) {
            const QString size = random.bounded(10) == 0 ? junk.at(random.bounded(int(junk.size())))
                                                         : QString::number(random.bounded(500));
            QString name;
            for (int k = random.bounded(1, 6); k > 0; --k)
                name += QChar(u"aAbBcC._ 1"[random.bounded(10)]);
            list.AddInfo(entry(name + QString::number(i % 7), size));
        }
        for (bool ascending : {true, false}) {
            list.Sort(colSize, ascending);
            for (int i = 1; i < list.Count(); ++i) {
                // The check reads sizes with toLongLong, the same numeric view the sort is
                // expected to take of them.
                const qlonglong a = list.Text(colSize, i - 1).toLongLong(), b = list.Text(colSize, i).toLongLong();
                QVERIFY2(ascending ? a <= b : a >= b, qPrintable(QString::number(i)));
            }
            list.Sort(colName, ascending);
            for (int i = 1; i < list.Count(); ++i) {
                const int c = CompareNoCase(list.Text(colName, i - 1), list.Text(colName, i));
                QVERIFY(ascending ? c <= 0 : c >= 0);
            }
        }
        QCOMPARE(list.Count(), 20000);
        // Presorted and all-equal keys are the classic worst cases of a quicksort.
        TMFtpFileInfoList same;
        // The first half of the sizes is already in ascending order and the second half is all
        // "7". Both sorts must finish and keep all 200000 entries.
        for (int i = 0; i < 200000; ++i)
            same.AddEntry(QString::number(i), {}, {}, i < 100000 ? QString::number(i) : "7", {}, {}, {}, {});
        same.Sort(colSize, true);
        same.Sort(colSize, false);
        QCOMPARE(same.Count(), 200000);
    }

    void fileTypeGroupsByDescription()
    {
        TMFtpFileInfoList list;
        for (const char *n : {"b.txt", "a.png", "c.TXT", "d", "e.png", "f.xml", "g.txt"})
            list.AddInfo(entry(n));
        // The file-type column sorts by the MIME type's description, found from the name's
        // extension. Names without a known extension, such as "d", take part as well.
        list.Sort(colFileType, true);
        const QMimeDatabase types;
        QString previous;
        for (int i = 0; i < list.Count(); ++i) {
            // The description is recomputed the same way for each row and must never decrease,
            // ignoring case.
            const QString type = types.mimeTypeForFile(list.Text(colName, i), QMimeDatabase::MatchExtension).comment();
            QVERIFY(CompareNoCase(previous, type) <= 0);
            previous = type;
        }
        QCOMPARE(list.Count(), 7);
    }

    // A server may put NUL characters in a name. Looking such a name up in the MIME database as it
    // stands read past Qt's suffix tree and crashed the program when the Ftp tab showed or sorted it.
    void namesHoldingNulGetTheirExtensionsType()
    {
        const QString perl = QString::fromLatin1("h\0\0.t", 5);
        const QMimeDatabase types;
        // The looked-up type is that of the name with its NUL characters removed.
        QCOMPARE(mimeTypeForRemoteName(types, perl).name(), types.mimeTypeForFile("h.t", QMimeDatabase::MatchExtension).name());
        TMFtpFileInfoList list;
        // The names include one that is a single NUL character. Sorting must keep all four
        // entries.
        for (const QString &n : {perl, QString::fromLatin1("a\0\0\0.t", 6), QString("b.txt"), QString::fromLatin1("\0", 1)})
            list.AddInfo(entry(n));
        list.Sort(colFileType, true);
        QCOMPARE(list.Count(), 4);
    }

    void compareNoCase_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("both empty") << "" << "" << 0;
        QTest::newRow("empty first") << "" << "a" << -1;
        QTest::newRow("empty last") << "a" << "" << 1;
        QTest::newRow("case ignored") << "abc" << "ABC" << 0;
        QTest::newRow("before") << "a" << "B" << -1;
        QTest::newRow("after") << "B" << "a" << 1;
    }
    void compareNoCase()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // The result is compared exactly, so CompareNoCase must return -1, 0 or 1, not just any
        // sign.
        QCOMPARE(CompareNoCase(a, b), expected);
    }

    void matchesMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("extension") << "*.txt" << "a.txt" << true;
        // Matching is case-sensitive and must cover the whole text, unlike a search for a part of
        // it.
        QTest::newRow("case counts") << "*.txt" << "a.TXT" << false;
        QTest::newRow("whole text") << "*.txt" << "a.txt.gz" << false;
        QTest::newRow("question mark") << "a?c" << "abc" << true;
        QTest::newRow("question mark needs a character") << "a?c" << "ac" << false;
        QTest::newRow("star matches nothing") << "x*" << "x" << true;
        QTest::newRow("star on empty") << "*" << "" << true;
        // An empty mask matches only the empty text, while "*" matches it too.
        QTest::newRow("empty mask") << "" << "a" << false;
        QTest::newRow("empty both") << "" << "" << true;
        QTest::newRow("stars between") << "a*b*c" << "aXbYYc" << true;
        // Brackets are ordinary characters, so "[a]" matches only itself.
        QTest::newRow("no character classes") << "[a]" << "[a]" << true;
        // The text has no "b", so the match fails. A matcher that backtracks over every star would
        // take very long on 4000 characters, and this row requires it to finish.
        QTest::newRow("backtracking") << "*a*a*a*a*a*b" << QString(4000, u'a') << false;
    }
    void matchesMask()
    {
        QFETCH(QString, mask);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(MatchesMask(mask, text), matches);
    }
};

QTEST_GUILESS_MAIN(TstFtpFileInfoList)
#include "tst_ftp_file_info_list.moc"
