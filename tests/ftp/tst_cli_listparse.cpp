// sarvento-cli listparse: listing lines on stdin, one tab-separated line per entry on stdout.
#include <QDate>
#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int code;
    QByteArray out;
    QString err;
};

Run listParse(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(QStringLiteral(SARVENTO_CLI), QStringList{"listparse"} + args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TstCliListParse : public QObject
{
    Q_OBJECT

private slots:
    void unixListing()
    {
        // Listing lines without a year get the current year in the output, so the expected dates
        // are built from today's year rather than a fixed one.
        const QByteArray year = QByteArray::number(QDate::currentDate().year());
        // Line endings may be CRLF or bare LF, and the last line has none. The "total" line yields
        // no entry.
        const Run r = listParse({}, "total 12\r\n"
                                    "drwxr-xr-x    2 0        0            4096 Dec 13 04:06 etc\r\n"
                                    "lrwxrwxrwx 1 root root 7 Jan 5 2008 lib -> usr/lib\n"
                                    "-rw-r--r-- 1 root root 12 Nov 20 13:05 Kan\xc3\xa4le \xe9.txt\r\n"
                                    "-rw-r--r-- 1 root root 5 Jan 5 2008 tab\there\\x");
        QCOMPARE(r.code, 0);
        // Columns are kind, name, attributes, owner, group, size, date and link target. A symlink
        // is reported as "d" with "-> target" in the last column. 24-hour times become 12-hour
        // ones ("13:05" gives "1:05 PM"), and a year-only date gets "12:00 AM". A tab and a
        // backslash in a name are escaped as "\t" and "\\", so no name can break the tab-separated
        // columns.
        QCOMPARE(r.out, "d\tetc\tdrwxr-xr-x\t0\t0\t4096\t12/13/" + year + " 4:06 AM\t\n"
                        "d\tlib\tlrwxrwxrwx\troot\troot\t7\t1/5/2008 12:00 AM\t-> usr/lib\n"
                        "f\tKan\xc3\xa4le \xe9.txt\t-rw-r--r--\troot\troot\t12\t11/20/" + year + " 1:05 PM\t\n"
                        "f\ttab\\there\\\\x\t-rw-r--r--\troot\troot\t5\t1/5/2008 12:00 AM\t\n");
    }

    void dialects_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // A DOS "<DIR>" line becomes a directory with size 0 and empty attribute, owner and group
        // columns, and it keeps its two-digit year.
        QTest::newRow("dos") << "default" << QByteArray("01-12-09  10:30AM       <DIR>          Backup\r\n")
                             << QByteArray("d\tBackup\t\t\t\t0\t01/12/09 10:30 AM\t\n");
        QTest::newRow("vms name on its own line")
            << "vmsucx" << QByteArray("LONG-NAME.TXT;1\r\n    12  5-JAN-2009 12:30:00 [X] (RWED)\r\nTotal of 1 file.\r\n")
            << "f\tLONG-NAME.TXT\t\t\t\t12\t/12/" + QByteArray::number(QDate::currentDate().year()) + " :30:00 AM\t\n";
        QTest::newRow("netware") << "netware" << QByteArray("- [RWCEAFMS] admin 1024 Feb 14 2004 login.exe\n")
                                 << QByteArray("f\tlogin.exe\t-\tadmin\t1024\t1024\t2/14/2004 12:00 AM\t\n");
        QTest::newRow("vm") << "vm" << QByteArray("PROFILE  EXEC     V         80         12          1 Jan 5 2008 -\n")
                            << QByteArray("f\tPROFILE.EXEC\t\t\t\t80\t1/5/ 12:00 AM\t\n");
    }
    // Each row selects its dialect with --dialect, so the auto-detection is not what is tested.
    void dialects()
    {
        QFETCH(QString, dialect);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const Run r = listParse({"--dialect", dialect}, input);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }

    void overlongLineIsSkipped()
    {
        const QByteArray name(200000, 'n');
        // The first line's name is 200000 characters long. It yields no entry, and the line after
        // it must still be parsed.
        const Run r = listParse({}, "-rw-r--r-- 1 root root 5 Jan 5 2008 " + name + "\n"
                                    "-rw-r--r-- 1 root root 5 Jan 5 2008 next\n");
        // Dropping the overlong line is not an error, so the exit code stays 0.
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("f\tnext\t-rw-r--r--\troot\troot\t5\t1/5/2008 12:00 AM\t\n"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown dialect") << QStringList{"--dialect", "mvs"};
        QTest::newRow("dialect missing") << QStringList{"--dialect"};
        QTest::newRow("stray argument") << QStringList{"listing.txt"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = listParse(args, "total 0\n");
        // Every bad command line must exit with code 2, print nothing on stdout and explain itself
        // on stderr, whatever the input.
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstCliListParse)
#include "tst_cli_listparse.moc"
