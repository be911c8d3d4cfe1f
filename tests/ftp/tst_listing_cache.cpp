// The listing cache: file names, the file format, saving through a rename, and expiry.
#include "listing_cache.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a list with one entry. Only the name varies and the other seven texts are fixed, so tests
// tell lists apart by name alone.
TMFtpFileInfoList oneEntry(const QString &name)
{
    TMFtpFileInfoList list;
    list.AddEntry(name, "-rw-r--r--", "1/5/2008 12:00 AM", "9216", "", "root", "root", "");
    return list;
}

// A failed open is recorded as a test failure, but QVERIFY only returns from this helper, so the
// calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file never matches the
// non-empty content a test expects.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstListingCache : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The temporary folder lives as long as the test object. Names such as "aged" or "broken" are
    // reused across data rows, and each save overwrites the earlier file.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        // Test mode also moves QStandardPaths::writableLocation(CacheLocation) to a test folder,
        // so readableNames compares against that folder and not the user's own.
        QStandardPaths::setTestModeEnabled(true); // never the user's own cache folder
    }

    // Expected readable prefixes and suffixes. The user stands in brackets except for anonymous
    // and FTP in any case, while "Root" is kept. Each '/' and '\' becomes '-', and quote, star,
    // colon, question mark, angle brackets, bar and tab become '~'. For example, "/x\y" gives
    // "-x-y" after the "-" that follows the user. The suffix is .cached when folders is true and
    // .cachef otherwise.
    void readableNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("user root") << "192.168.1.5" << 21 << "root" << "/etc/enigma2" << true
                                   << "192.168.1.5[21]-(root)--etc-enigma2" << ".cached";
        QTest::newRow("files list") << "192.168.1.5" << 21 << "root" << "/etc/enigma2" << false
                                    << "192.168.1.5[21]-(root)--etc-enigma2" << ".cachef";
        QTest::newRow("anonymous") << "box" << 2121 << "anonymous" << "/" << true << "box[2121]--" << ".cached";
        QTest::newRow("FTP in capitals") << "box" << 21 << "FTP" << "/pub" << true << "box[21]--pub" << ".cached";
        QTest::newRow("Root keeps its case") << "box" << 21 << "Root" << "/" << false << "box[21]-(Root)--" << ".cachef";
        QTest::newRow("characters a file system refuses")
            << "box" << 21 << "a|b" << "/x\\y\"z*w:v?u<t>s|r\tq" << true << "box[21]-(a~b)--x-y~z~w~v~u~t~s~r~q"
            << ".cached";
    }
    void readableNames()
    {
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, directory);
        QFETCH(bool, folders);
        QFETCH(QString, readable);
        QFETCH(QString, suffix);
        const QString name = CacheFileBaseName(server, user, directory, folders, port);
        // The expected name is the escaped readable prefix, a dot, 12 lowercase hex characters and
        // the escaped suffix. Escaping matters because the prefix holds '[', '(' and '.'.
        const QRegularExpression form('^' + QRegularExpression::escape(readable) + "\\.[0-9a-f]{12}"
                                      + QRegularExpression::escape(suffix) + '$');
        QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
        // The full name is the writable cache location, then "/ftpcache/", then the base name.
        QCOMPARE(CacheFileName(server, user, directory, folders, port),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/ftpcache/" + name);
    }

    // Folders whose readable names agree get files of their own: one folder's listing is never
    // shown for another.
    void namesAreUnique_data()
    {
        QTest::addColumn<QStringList>("first");  // server, port, user, directory
        QTest::addColumn<QStringList>("second");
        // Each row pairs keys whose readable prefixes collide, so only the hex part can tell them
        // apart. For example, root with "/x" and ftp with "(root)-/x" both read
        // "box[21]-(root)--x".
        QTest::newRow("slash and dash") << QStringList{"box", "21", "root", "/a/b"} << QStringList{"box", "21", "root", "/a-b"};
        QTest::newRow("colon and question mark") << QStringList{"box", "21", "root", "/a:b"} << QStringList{"box", "21", "root", "/a?b"};
        QTest::newRow("backslash") << QStringList{"box", "21", "root", "/a\\b"} << QStringList{"box", "21", "root", "/a/b"};
        QTest::newRow("case") << QStringList{"box", "21", "root", "/Etc"} << QStringList{"box", "21", "root", "/etc"};
        QTest::newRow("anonymous and ftp") << QStringList{"box", "21", "anonymous", "/"} << QStringList{"box", "21", "ftp", "/"};
        QTest::newRow("user in the directory") << QStringList{"box", "21", "root", "/x"} << QStringList{"box", "21", "ftp", "(root)-/x"};
        const QString longDir = "/" + QString(400, u'd');
        // The two directories share their first 401 characters and differ only in the last one.
        QTest::newRow("long, differing at the end") << QStringList{"box", "21", "root", longDir + "1"}
                                                    << QStringList{"box", "21", "root", longDir + "2"};
    }
    void namesAreUnique()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        // Reorders the row's server, port, user, directory into the argument order server, user,
        // directory, folders, port.
        const auto name = [](const QStringList &k, bool folders) {
            return CacheFileBaseName(k[0], k[2], k[3], folders, k[1].toInt());
        };
        QVERIFY(name(first, true) != name(second, true));
        QVERIFY(name(first, false) != name(second, false));
        // The same key gives the same name every time, so a later load finds the file an earlier
        // save wrote.
        QCOMPARE(name(first, true), name(first, true));
    }

    void longDirectoriesMakeUsableNames()
    {
        // 3000 copies of a non-ASCII character make the directory more than 6000 UTF-8 bytes long.
        // The name must still fit 200 bytes, keep its suffix and be a file that can actually be
        // created.
        const QString dir = "/" + QString(3000, QChar(0x00e9)) + QString::fromUtf8("/\xf0\x9f\x93\xba");
        const QString name = CacheFileBaseName("box", "root", dir, true, 21);
        QVERIFY(name.toUtf8().size() <= 200);
        QVERIFY(name.endsWith(".cached"));
        QVERIFY(SaveListToCache(m_dir.filePath(name), oneEntry("x")));
    }

    void fileFormat()
    {
        TMFtpFileInfoList list;
        list.AddEntry("name", "attr", "date", "size", "-> link", "owner", "group", "descr");
        // The file starts with the entry count on its own line. Then come eight CRLF-ended lines
        // per entry, in the order name, attributes, date, size, link, owner, group, description.
        QVERIFY(SaveListToCache(path("format"), list));
        QCOMPARE(readFile(path("format")),
                 QByteArray("1\r\nname\r\nattr\r\ndate\r\nsize\r\n-> link\r\nowner\r\ngroup\r\ndescr\r\n"));
    }

    void roundTrip()
    {
        TMFtpFileInfoList list;
        list.AddEntry(" lead and trail ", "", "", "", "", "", "", "");
        list.AddEntry("tab\there", "drwxr-xr-x", "1/5/2026 12:30 AM", "4096", "-> usr/lib", "0", "0", "d");
        list.AddEntry(QString::fromUtf8("Kan\xc3\xa4le"), "-", "x", "1", "", "", "", "");
        list.AddEntry(QString::fromLatin1("caf\xe9 latin-1"), "-", "x", "1", "", "", "", "");
        QVERIFY(SaveListToCache(path("round"), list));
        TMFtpFileInfoList back;
        // A stale entry sits in the target list first. The equal counts afterwards show that
        // loading replaces the list rather than appending to it.
        back.AddEntry("stale", "", "", "", "", "", "", "");
        // An expiry of 7 days passes because the file was just written.
        QVERIFY(LoadListFromCache(path("round"), back, 7));
        QCOMPARE(back.Count(), list.Count());
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(back.GetInfo(i), list.GetInfo(i));
    }

    void savingReplacesThroughARename()
    {
        // The folders "new/folder" do not exist yet, so the save has to create them.
        const QString file = m_dir.filePath("new/folder/list.cached");
        QVERIFY(SaveListToCache(file, oneEntry("first")));
        TMFtpFileInfoList two = oneEntry("a");
        // Two entries are saved and then one. The final content shows that a shorter save leaves
        // no trailing lines of a longer one.
        two.AddInfo(oneEntry("b").GetInfo(0));
        QVERIFY(SaveListToCache(file, two));
        QVERIFY(SaveListToCache(file, oneEntry("last")));
        TMFtpFileInfoList back;
        // An expiry of 0 turns expiry off, as the expiry rows show.
        QVERIFY(LoadListFromCache(file, back, 0));
        QCOMPARE(back.Count(), 1);
        QCOMPARE(back.Text(colName, 0), QString("last"));
        // Only the target is left, hidden files included, so the save through a rename leaves no
        // temporary file behind.
        QCOMPARE(QDir(m_dir.filePath("new/folder")).entryList(QDir::Files | QDir::Hidden), QStringList{"list.cached"});
    }

    // A line break inside a text would shift every later entry of the file by a line.
    void textWithALineBreakIsNotCached()
    {
        QVERIFY(SaveListToCache(path("broken"), oneEntry("old")));
        for (const char *name : {"two\nlines", "cr\rinside"}) {
            // Both LF and CR are refused. The earlier good file is removed as well, so a later
            // load finds nothing rather than an old listing.
            QVERIFY(!SaveListToCache(path("broken"), oneEntry(name)));
            QVERIFY(!QFile::exists(path("broken")));
        }
    }

    // A file counts as fresh while the whole days between its date and today are fewer than
    // expireDays. Six days with 7 is fresh and seven days is not. Across a month end, 1 day with 5
    // is fresh; across a year end, 2 days with 7 is fresh. The "month end, expired" pair is 5 days
    // apart, which is not below 5. Zero or a negative value never expires.
    void expiry_data()
    {
        QTest::addColumn<QDate>("modified");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("expireDays");
        QTest::addColumn<bool>("fresh");
        const QDate d(2026, 12, 13);
        QTest::newRow("today") << d << d << 7 << true;
        QTest::newRow("six days old") << d.addDays(-6) << d << 7 << true;
        QTest::newRow("seven days old") << d.addDays(-7) << d << 7 << false;
        QTest::newRow("across a month end") << QDate(2026, 11, 30) << QDate(2026, 12, 1) << 5 << true;
        QTest::newRow("across a year end") << QDate(2026, 12, 31) << QDate(2027, 1, 2) << 7 << true;
        QTest::newRow("month end, expired") << QDate(2026, 11, 28) << QDate(2026, 12, 3) << 5 << false;
        QTest::newRow("0 never expires") << QDate(2001, 1, 1) << d << 0 << true;
        QTest::newRow("below 0 never expires") << QDate(2001, 1, 1) << d << -3 << true;
    }
    void expiry()
    {
        QFETCH(QDate, modified);
        QFETCH(QDate, today);
        QFETCH(int, expireDays);
        QFETCH(bool, fresh);
        QVERIFY(SaveListToCache(path("aged"), oneEntry("cached")));
        QFile f(path("aged"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Ages the file by setting its modification time to noon of the row's date, instead of
        // waiting.
        QVERIFY(f.setFileTime(QDateTime(modified, QTime(12, 0)), QFileDevice::FileModificationTime));
        f.close();
        TMFtpFileInfoList list = oneEntry("before");
        // The extra argument stands in for the current date, so rows do not depend on the clock.
        QCOMPARE(LoadListFromCache(path("aged"), list, expireDays, today), fresh);
        QCOMPARE(list.Text(colName, 0), fresh ? "cached" : "before"); // a stale file leaves the list alone
    }

    void missingFile()
    {
        TMFtpFileInfoList list = oneEntry("before");
        QVERIFY(!LoadListFromCache(path("none"), list, 7));
        // A folder path fails like a missing file, and the list keeps its one entry in both cases.
        QVERIFY(!LoadListFromCache(m_dir.path(), list, 0)); // a folder is no cache file
        QCOMPARE(list.Count(), 1);
    }

    // A readable but damaged file leaves the list cleared or partly filled, not as it was. "Cut
    // short" declares 2 entries, holds one whole entry and starts a second, so it returns false
    // but keeps 1. A huge count fails with nothing kept even though one entry follows.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("entries");
        const QByteArray entry = "n\r\na\r\nd\r\ns\r\nl\r\no\r\ng\r\nx\r\n";
        QTest::newRow("empty file") << QByteArray() << false << 0;
        QTest::newRow("count no number") << QByteArray("abc\r\n") << false << 0;
        QTest::newRow("negative count") << QByteArray("-1\r\n") << false << 0;
        QTest::newRow("huge count") << QByteArray("99999999999\r\n") + entry << false << 0;
        QTest::newRow("cut short keeps what was read") << "2\r\n" + entry + "n2\r\n" << false << 1;
        QTest::newRow("no entries") << QByteArray("0\r\n") << true << 0;
        // LF-only line ends, a last line without an end and lines after the declared count are all
        // accepted.
        QTest::newRow("LF line ends") << QByteArray("1\nn\na\nd\ns\nl\no\ng\nx\n") << true << 1;
        QTest::newRow("last line without an end") << "1\r\n" + entry.chopped(2) << true << 1;
        QTest::newRow("extra lines are ignored") << "1\r\n" + entry + "junk\r\n" << true << 1;
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QFETCH(int, entries);
        writeFile(path("damaged"), content);
        TMFtpFileInfoList list = oneEntry("before");
        QCOMPARE(LoadListFromCache(path("damaged"), list, 0), loads);
        QCOMPARE(list.Count(), entries);
        if (entries)
            QCOMPARE(list.GetInfo(0), (MFtpFileInfo{"a", "d", "x", "n", "s", "l", "o", "g"}));
    }

    void oversizedFileIsNotRead()
    {
        writeFile(path("huge"), "1\r\nn\r\na\r\nd\r\ns\r\nl\r\no\r\ng\r\nx\r\n");
        QFile f(path("huge"));
        // Loading has to refuse on size alone, even though the bytes at the start form a valid
        // one-entry listing.
        QVERIFY(f.resize(kMaxCacheFileSize + 1)); // sparse: no real disk use
        TMFtpFileInfoList list;
        QVERIFY(!LoadListFromCache(path("huge"), list, 0));
    }
};

QTEST_GUILESS_MAIN(TstListingCache)
#include "tst_listing_cache.moc"
