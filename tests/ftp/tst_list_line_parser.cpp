// Listing lines of every dialect read into directory entries: one table per dialect.
#include "list_line_parser.h"
#include "listing_fields.h"

#include <QDate>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// An entry as the tables write it: d or f, name, attributes, owner, group, size, date, link target.
using Fields = QStringList;

// The folder flag decides the first field because ParseListLine returns it apart from the entry.
Fields fieldsOf(const MFtpFileInfo &e, bool folder)
{
    return {folder ? "d" : "f", e.name, e.attributes, e.owner, e.group, e.size, e.date, e.linkTarget};
}

// A date text with the current year put in for %1.
QString thisYear(const char *text)
{
    // The year is read when the row is built, so rows whose dates carry a time instead of a year
    // stay right in any year.
    return QString::fromLatin1(text).arg(QDate::currentDate().year());
}

void addColumns()
{
    // The dialect is stored as an int and cast back to TMFtpServerType in check.
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("lines"); // fed one by one (split at \n); only the last may be an entry
    QTest::addColumn<Fields>("expected"); // empty: no entry
}

// Every sample line of the tables, for the hostile-input checks.
QStringList allSamples;

void row(const char *tag, TMFtpServerType dialect, const QString &lines, const Fields &expected)
{
    // Besides adding the row, every line of it goes into allSamples, so hostileLinesAreSafe has
    // samples only if the table slots ran before it.
    QTest::newRow(tag) << int(dialect) << lines << expected;
    allSamples += lines.split(u'\n');
}

} // namespace

// The dialect tables share check; the other slots either call the listing helpers directly or feed
// long, pending and scrambled lines to ParseListLine.
class TstListLineParser : public QObject
{
    Q_OBJECT

    void check()
    {
        // Lines are fed in order with one shared pending string, which carries a name-only VMS
        // line over to the line after it.
        QFETCH(int, dialect);
        QFETCH(QString, lines);
        QFETCH(Fields, expected);
        QString pending;
        QList<Fields> entries;
        for (const QString &line : lines.split(u'\n')) {
            MFtpFileInfo e;
            // description starts as "stale", so every returned entry must have cleared it.
            e.description = QStringLiteral("stale");
            bool folder = false;
            if (ParseListLine(TMFtpServerType(dialect), line, &e, &folder, &pending)) {
                QVERIFY(e.description.isEmpty());
                entries.append(fieldsOf(e, folder));
            }
        }
        // A row may yield at most one entry, and only when expected is not empty.
        QCOMPARE(entries, expected.isEmpty() ? QList<Fields>() : QList<Fields>{expected});
    }

private slots:
    void unixLines_data()
    {
        addColumns();
        row("total line", ftpstUNIX, "total 24", {});
        row("folder with a blank in its name", ftpstUNIX, "drwxr-xr-x 2 root root 4096 Jan 5 12:30 my dir",
            {"d", "my dir", "drwxr-xr-x", "root", "root", "4096", thisYear("1/5/%1 12:30 AM"), ""});
        // Without a group column the group field holds the size text, 9216, the same as the size
        // field.
        row("no group column", ftpstUNIX, "-rw-r--r-- 1 root 9216 Jan 5 2008 a.txt",
            {"f", "a.txt", "-rw-r--r--", "root", "9216", "9216", "1/5/2008 12:00 AM", ""});
        row("group column", ftpstUNIX, "-rw-r--r-- 1 root root 9216 Jan 5 2008 a.txt",
            {"f", "a.txt", "-rw-r--r--", "root", "root", "9216", "1/5/2008 12:00 AM", ""});
        // A link whose target looks like a path is a folder, while one whose target looks like a
        // file name stays a file; the arrow and the target go to the link field.
        row("link to a folder", ftpstUNIX, "lrwxrwxrwx 1 root root 7 Jan 5 2008 lib -> usr/lib",
            {"d", "lib", "lrwxrwxrwx", "root", "root", "7", "1/5/2008 12:00 AM", "-> usr/lib"});
        row("link to a readme", ftpstUNIX, "lrwxrwxrwx 1 root root 10 Jan 5 2008 notes -> readme.txt",
            {"f", "notes", "lrwxrwxrwx", "root", "root", "10", "1/5/2008 12:00 AM", "-> readme.txt"});
        // Numeric owner and group come with wide column padding, and 04:06 becomes 4:06 AM.
        row("vsftpd columns", ftpstUNIX, "drwxr-xr-x    2 0        0            4096 Dec 13 04:06 etc",
            {"d", "etc", "drwxr-xr-x", "0", "0", "4096", thisYear("12/13/%1 4:06 AM"), ""});
        // AutoDetect reads Unix lines too, and 13:05 becomes 1:05 PM.
        row("afternoon", ftpstAutoDetect, "-rw-r--r-- 1 root root 12 Nov 20 13:05 late.log",
            {"f", "late.log", "-rw-r--r--", "root", "root", "12", thisYear("11/20/%1 1:05 PM"), ""});
        // Blanks before and after the name are dropped, while runs of blanks inside it stay.
        row("blank runs inside a name stay", ftpstDefault, "-rw-r--r-- 1 root root 5 Jan 5 2008   two  blanks  ",
            {"f", "two  blanks", "-rw-r--r--", "root", "root", "5", "1/5/2008 12:00 AM", ""});
        row("a tab is no blank", ftpstUNIX, "-rw-r--r-- 1 root root 5 Jan 5 2008 a\tb",
            {"f", "a\tb", "-rw-r--r--", "root", "root", "5", "1/5/2008 12:00 AM", ""});
        row("f is a file", ftpstBSD, "f--------- 1 a b 3 Jan 5 2008 f.bin",
            {"f", "f.bin", "f---------", "a", "b", "3", "1/5/2008 12:00 AM", ""});
        // With a bracketed second token the attributes are just "d" and the group field holds the
        // size.
        row("bracketed second token", ftpstUNIX, "d [RWCEAFMS] admin 512 Jan 5 2008 SYSTEM",
            {"d", "SYSTEM", "d", "admin", "512", "512", "1/5/2008 12:00 AM", ""});
        // None of these five lines yields an entry: a lone token, a leading blank, an unknown
        // first character, nothing after the date, or a link with no name before the arrow.
        row("no second token", ftpstUNIX, "drwxr-xr-x", {});
        row("leading blank", ftpstUNIX, " drwxr-xr-x 2 root root 4096 Jan 5 12:30 x", {});
        row("other first character", ftpstUNIX, "Listing of /", {});
        row("no name after the date", ftpstUNIX, "-rw-r--r-- 1 root root 9216 Jan 5 2008 ", {});
        row("link without a name", ftpstUNIX, "lrwxrwxrwx 1 root root 7 Jan 5 2008 -> usr/lib", {});
    }
    void unixLines() { check(); }

    void dosLines_data()
    {
        addColumns();
        // A <DIR> folder has size 0, and the date keeps the listing's own two-digit fields.
        row("folder", ftpstDefault, "01-12-09  10:30AM       <DIR>          Backup",
            {"d", "Backup", "", "", "", "0", "01/12/09 10:30 AM", ""});
        row("file", ftpstMSFTP, "01-12-09  02:05PM                 1234 readme.txt",
            {"f", "readme.txt", "", "", "", "1234", "01/12/09 02:05 PM", ""});
        // The name starts at a fixed column, so its leading and trailing blanks are kept.
        row("name from character 40, not trimmed", ftpstAutoDetect,
            "12-31-99  11:59PM                    7  lead and trail ",
            {"f", " lead and trail ", "", "", "", "7", "12/31/99 11:59 PM", ""});
        // An arrow inside a DOS name is part of the name.
        row("no link handling", ftpstDefault, "01-12-09  10:30AM                    5 a->b.txt",
            {"f", "a->b.txt", "", "", "", "5", "01/12/09 10:30 AM", ""});
        row("under NetTerm too", ftpstNetTerm, "01-12-09  10:30AM       <DIR>          Temp",
            {"d", "Temp", "", "", "", "0", "01/12/09 10:30 AM", ""});
        // A folder line cut off before the name, and a single digit, yield no entry.
        row("cut before the name", ftpstDefault, "01-12-09  10:30AM       <DIR>", {});
        row("a digit alone", ftpstDefault, "7", {});
    }
    void dosLines() { check(); }

    void eplfLines_data()
    {
        addColumns();
        // EPLF lines are read in any dialect: the i fact goes to the link field, and the m fact,
        // seconds since the epoch, becomes the date.
        row("folder", ftpstUNIX, "+i8388621.29609,m824255902,/,\tdev",
            {"d", "dev", "", "", "", "0", eplf(1996, 2, 13, 23, 58), "8388621.29609"});
        row("file in any dialect", ftpstVmsUcx, "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF",
            {"f", "RFCEPLF", "", "", "", "10376", eplf(1996, 8, 13, 17, 19), "8388621.44468"});
        // Without an m fact the date is "1/1/80 12:00", as it is when m is not a number; unknown
        // facts are skipped.
        row("defaults and unknown facts", ftpstVM, "+up644,r,\tx.txt",
            {"f", "x.txt", "", "", "", "0", "1/1/80 12:00", ""});
        row("date that is no number", ftpstUNIX, "+mabc,/,\tbad", {"d", "bad", "", "", "", "0", "1/1/80 12:00", ""});
        // With no tab the name is whatever follows the last comma, here "b", and s1 gives size 1.
        row("a name with commas is cut at the last", ftpstUNIX, "+r,s1,a,b", {"f", "b", "", "", "", "1", "1/1/80 12:00", ""});
        // A line with no name after the facts, or a plus sign alone, yields no entry.
        row("no name", ftpstUNIX, "+/,r,", {});
        row("plus alone", ftpstUNIX, "+", {});
    }
    void eplfLines() { check(); }

    void vmsLines_data()
    {
        addColumns();
        // The ;version suffix is dropped, and the size keeps its used/allocated block form.
        row("file", ftpstVmsMultinet, "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
            {"f", "CII-MANUAL.TEX", "", "", "", "213/216", thisYear("/03/%1 :33:12 AM"), ""});
        // A name ending in .DIR is a folder and loses that suffix.
        row("folder", ftpstVmsUcx, "SYS$MANAGER.DIR;1  1/3  5-JAN-2009 12:30:00 [SYSTEM] (RWE,RWE,RE,E)",
            {"d", "SYS$MANAGER", "", "", "", "1/3", thisYear("/12/%1 :30:00 AM"), ""});
        // The first line holds only the name, so it waits in pending until the second line
        // completes the entry.
        row("long name on a line of its own", ftpstVmsMultinet,
            "A-VERY-LONG-FILE-NAME-INDEED.TXT;12\n        12  5-JAN-2009 12:30:00 [X,Y] (RWED,RWED,,)",
            {"f", "A-VERY-LONG-FILE-NAME-INDEED.TXT", "", "", "", "12", thisYear("/12/%1 :30:00 AM"), ""});
        // Headings, summaries and lines with nothing before the semicolon yield no entry.
        row("heading without a semicolon", ftpstVmsUcx, "Directory DISK$USER:[ANONYMOUS]", {});
        row("summary", ftpstVmsUcx, "Total of 3 files, 219/225 blocks.", {});
        row("nothing before the semicolon", ftpstVmsUcx, ";1 5 x y ", {});
    }
    void vmsLines() { check(); }

    void vmLines_data()
    {
        addColumns();
        // The name and type columns are joined with a dot.
        row("file", ftpstVM, "PROFILE  EXEC     V         80         12          1 Jan 5 2008 -",
            {"f", "PROFILE.EXEC", "", "", "", "80", "1/5/ 12:00 AM", ""});
        row("always a file", ftpstVM, "README   TXT      F 80 3 1 Mar 7 ",
            {"f", "README.TXT", "", "", "", "80", "3/7/ 12:00 AM", ""});
    }
    void vmLines() { check(); }

    void vmVpsLines_data()
    {
        addColumns();
        row("file", ftpstVMVPS, "USER01 LISTING 1200 F 80 A 5 Jan x",
            {"f", ".LISTING", "", "", "", "1200", "1/5/ 12:00 AM", ""});
        // Separator, totals and track lines yield no entry.
        row("separator line", ftpstVMVPS, "====== ======= ====", {});
        row("totals", ftpstVMVPS, "  totals: 12 files", {});
        row("tracks", ftpstVMVPS, "USER01 12 rf trks used", {});
        row("track limit", ftpstVMVPS, "USER01 at track limit now", {});
    }
    void vmVpsLines() { check(); }

    void netTermLines_data()
    {
        addColumns();
        // NetTerm takes the size from token 2, so the owner field holds 9216 and the group field
        // holds "Jan".
        row("size is token 2", ftpstNetTerm, "-rw-r--r-- 1 9216 Jan 5 2008 a.txt",
            {"f", "a.txt", "-rw-r--r--", "9216", "Jan", "9216", "1/5/2008 12:00 AM", ""});
        // No check is made of the attribute layout: a bare "d" is accepted as a folder.
        row("no layout test", ftpstNetTerm, "d 1 2 Feb 3 04:05 x",
            {"d", "x", "d", "2", "Feb", "2", thisYear("2/3/%1 4:05 AM"), ""});
    }
    void netTermLines() { check(); }

    void netwareLines_data()
    {
        addColumns();
        // A two-digit day is kept as written, here 05.
        row("folder", ftpstNetware, "d [RWCEAFMS] admin 512 Jan 05 12:30 PUBLIC",
            {"d", "PUBLIC", "d", "admin", "512", "512", thisYear("1/05/%1 12:30 AM"), ""});
        row("file", ftpstNetware, "- [RWCEAFMS] admin 1024 Feb 14 2004 login.exe",
            {"f", "login.exe", "-", "admin", "1024", "1024", "2/14/2004 12:00 AM", ""});
    }
    void netwareLines() { check(); }

    void netPresenzLines_data()
    {
        addColumns();
        // NetPresenz takes the size from token 2 for folders and from token 3 for files.
        row("folder: size is token 2", ftpstNetPresenz, "drwxrwxrwx folder 2 Jan 5 12:30 Applications",
            {"d", "Applications", "drwxrwxrwx", "2", "Jan", "2", thisYear("1/5/%1 12:30 AM"), ""});
        row("file: size is token 3", ftpstNetPresenz, "-rw-r--r-- 0 1024 1024 Jan 5 2008 notes.txt",
            {"f", "notes.txt", "-rw-r--r--", "1024", "1024", "1024", "1/5/2008 12:00 AM", ""});
    }
    void netPresenzLines() { check(); }

    void monthFormDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The year is passed in, so these rows stay fixed. A time without a year takes that year,
        // and a year without a time gets 12:00 AM.
        QTest::newRow("time") << "Jan 5 12:30" << "1/5/2026 12:30 AM";
        QTest::newRow("afternoon") << "Jan 5 13:05" << "1/5/2026 1:05 PM";
        QTest::newRow("twelve") << "Jan 5 12:05" << "1/5/2026 12:05 AM";
        QTest::newRow("leading zero dropped") << "Jan 5 09:05" << "1/5/2026 9:05 AM";
        QTest::newRow("midnight") << "Jan 5 00:30" << "1/5/2026 0:30 AM";
        QTest::newRow("evening") << "Nov 20 23:59" << "11/20/2026 11:59 PM";
        QTest::newRow("short time") << "Jan 5 9:05" << "1/5/2026 9:05 AM";
        QTest::newRow("year") << "Jan 5 2008" << "1/5/2008 12:00 AM";
        QTest::newRow("two-digit day") << "Dec 31 1999" << "12/31/1999 12:00 AM";
        // An hour that is not a number gives the default date, an unknown month leaves the month
        // blank, and empty text leaves all three date parts blank.
        QTest::newRow("hour that is no number") << "Jan 5 ab:cd" << "1/1/80 12:00";
        QTest::newRow("unknown month") << "Xyz 5 2008" << "/5/2008 12:00 AM";
        QTest::newRow("empty") << "" << "// 12:00 AM";
        // Feb to Oct pair with 2 to 10; Jan, Nov and Dec are covered by the rows above.
        const char *months[] = {"Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct"};
        for (int m = 2; m <= 10; ++m)
            QTest::newRow(months[m - 2]) << QString("%1 1 2000").arg(months[m - 2])
                                          << QString("%1/1/2000 12:00 AM").arg(m);
    }
    void monthFormDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(listing::monthFormDate(text, 2026), expected);
    }

    void linkTable_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("folder");
        // Paths count as folders. File names count as files whatever the case of their extension,
        // and so do names without one.
        QTest::newRow("path") << "-> usr/lib" << true;
        QTest::newRow("mount") << "-> /media/hdd" << true;
        for (const char *file : {"-> a.tar.GZ", "-> setup.exe", "-> notes.txt", "-> x.TAR", "-> COPYING",
                                 "-> ReadMe", "-> fix.diff"})
            QTest::newRow(file) << QString(file) << false;
    }
    void linkTable()
    {
        QFETCH(QString, target);
        QFETCH(bool, folder);
        QCOMPARE(listing::linkIsFolder(target), folder);
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("expected");
        // A run of blanks counts as one separator. A leading blank makes token 0 empty, and an
        // index past the end or below zero gives an empty token.
        QTest::newRow("first") << "a  b c" << 0 << "a";
        QTest::newRow("runs of blanks count once") << "a  b c" << 1 << "b";
        QTest::newRow("last token is empty") << "a  b c" << 2 << "";
        QTest::newRow("past the end") << "a b " << 7 << "";
        QTest::newRow("leading blank") << " a b" << 0 << "";
        QTest::newRow("negative") << "a b" << -1 << "";
    }
    void tokens()
    {
        QFETCH(QString, line);
        QFETCH(int, k);
        QFETCH(QString, expected);
        QCOMPARE(listing::token(line, k).toString(), expected);
    }

    void longNamesAreCut()
    {
        // A 5000-character name is given in Unix, EPLF and DOS form, all parsed under ftpstUNIX
        // with no folder flag. Each must be cut to the limit, not rejected.
        const QString name(5000, u'n');
        for (const QString &line : {"-rw-r--r-- 1 root root 5 Jan 5 2008 " + name, "+r,\t" + name,
                                    "01-12-09  10:30AM                    5 " + name}) {
            MFtpFileInfo e;
            QVERIFY(ParseListLine(ftpstUNIX, line, &e, nullptr));
            // Unix names count their limit from the blank before them.
            QVERIFY2(e.name.size() >= listing::kMaxNameLength - 1 && e.name.size() <= listing::kMaxNameLength,
                     qPrintable(line.left(20)));
            // The cut keeps the start of the name.
            QVERIFY(name.startsWith(e.name));
        }
    }

    void vmsPendingLineIsBounded()
    {
        // Name-only lines one after another never join into more than one long line.
        QString pending;
        // Each part is 1000 X characters and a semicolon, a name-only VMS line. Fifty of them
        // offer 50050 characters, yet pending must stay within kMaxVmsPendingLength and no entry
        // may come back.
        const QString part = QString(1000, u'X') + u';';
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!ParseListLine(ftpstVmsUcx, part, nullptr, nullptr, &pending));
            QVERIFY(pending.size() <= kMaxVmsPendingLength);
        }
    }

    // Every cut and every scrambled copy of every sample, in every dialect: no crash, no
    // read outside the line, and what comes back is bounded.
    void hostileLinesAreSafe()
    {
        // QtTest runs slots in the order they are declared, so the tables above have filled
        // allSamples by now.
        QVERIFY2(allSamples.size() > 40, "the dialect tables run before this test and fill the samples");
        // A fixed seed makes every run scramble the same characters.
        QRandomGenerator random(8);
        const QString alphabet = QStringLiteral(" ;+-dl0>/:.<DIR>[]\tJanMar12");
        // Every dialect value from ftpstAutoDetect to ftpstNetPresenz is tried, with one pending
        // string per dialect, so leftovers from one sample reach the next.
        for (int dialect = ftpstAutoDetect; dialect <= ftpstNetPresenz; ++dialect) {
            QString pending;
            for (const QString &sample : std::as_const(allSamples)) {
                // Every prefix of every sample is tried, from empty to whole.
                for (qsizetype cut = 0; cut <= sample.size(); ++cut) {
                    QString line = sample.left(cut);
                    // Up to three positions are overwritten with characters from the alphabet; an
                    // empty prefix is fed unchanged.
                    for (int k = 0; k < 3 && !line.isEmpty(); ++k)
                        line[random.bounded(int(line.size()))] = alphabet.at(random.bounded(int(alphabet.size())));
                    MFtpFileInfo e;
                    bool folder = false;
                    if (ParseListLine(TMFtpServerType(dialect), line, &e, &folder, &pending)) {
                        QVERIFY(!e.name.isEmpty());
                        QVERIFY(e.name.size() <= listing::kMaxNameLength);
                        // The date text may run past the line's length by at most 16 characters.
                        QVERIFY(e.date.size() <= line.size() + 16);
                    }
                }
            }
        }
    }

private:
    // Builds the expected EPLF date as zero-padded month, day, year, hour and minute, taking the
    // separators from listing::eplfDate's own output. In a text such as 02/13/1996 23:58, index 2
    // follows the two-digit month and index 13 follows the hour.
    static QString eplf(int y, int mo, int d, int h, int mi)
    {
        // The user's locale separators: C.UTF-8 and English locales give / and :.
        const QDateTime t(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
        const QString sample = listing::eplfDate(QString::number(t.toSecsSinceEpoch()));
        // If eplfDate's output is too short to hold a separator at that index, / and : are used.
        const QChar ds = sample.size() > 2 ? sample.at(2) : u'/';
        const QChar ts = sample.size() > 13 ? sample.at(13) : u':';
        return QString::asprintf("%02d", mo) + ds + QString::asprintf("%02d", d) + ds + QString::number(y) + u' '
               + QString::asprintf("%02d", h) + ts + QString::asprintf("%02d", mi);
    }
};

// A QCoreApplication-based main, since the parser needs no GUI.
QTEST_GUILESS_MAIN(TstListLineParser)
#include "tst_list_line_parser.moc"
