// The exchange's local files: names, LF text, the dated backup's name and the satellites.xml check.
#include "receiver_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiver_files;

class TestReceiverFiles : public QObject
{
    Q_OBJECT
private slots:
    void fileNameOfPath_data();
    void fileNameOfPath();
    void linesRoundTrip();
    void backupNames();
    void xmlCheck_data();
    void xmlCheck();
    void waitSecondsKeepsEventsFlowing();
};

void TestReceiverFiles::fileNameOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("no separator") << "satellites.xml" << "satellites.xml";
    QTest::newRow("slash") << "/home/u/sarvento/satellites.xml" << "satellites.xml";
    QTest::newRow("backslash") << "c:\\sarvento\\satellites.xml" << "satellites.xml";
    QTest::newRow("trailing separator") << "/etc/tuxbox/" << "";
    // A 1200-character name comes back cut to its first 999 characters.
    QTest::newRow("long name is cut") << ("/x/" + QString(1200, QLatin1Char('a'))) << QString(999, QLatin1Char('a'));
}

void TestReceiverFiles::fileNameOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FileNameOfPath(path), name);
}

// Written with LF alone in 8 bits; read back from CR LF, LF or CR files alike.
void TestReceiverFiles::linesRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("satellites.xml");
    QString error;
    QVERIFY(writeLfLines(path, {"<satellites>", QStringLiteral("\tM\u00e9nage"), "</satellites>"}, &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // é (U+00E9) is stored as the single byte 0xE9, and every line, the last included, ends in a
    // lone LF.
    QCOMPARE(f.readAll(), QByteArray("<satellites>\n\tM\xe9nage\n</satellites>\n"));
    f.close();
    // An empty list writes a zero-byte file, not a lone LF.
    QVERIFY(writeLfLines(path, {}, &error));
    QCOMPARE(QFileInfo(path).size(), 0);

    QStringList lines;
    // CR LF, LF and CR alike give two lines. A missing or present final terminator adds no empty
    // line.
    for (const QByteArray &bytes : {QByteArray("a\r\nb\r\n"), QByteArray("a\nb"), QByteArray("a\rb\r")}) {
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QVERIFY(readLines(path, &lines, &error));
        QCOMPARE(lines, QStringList({"a", "b"}));
    }
    // With the fourth argument at 2, the last file written (four bytes, two lines) is refused.
    QVERIFY(!readLines(path, &lines, &error, 2));
    QVERIFY(!readLines(dir.filePath("missing"), &lines, &error));
    // The error names the file that could not be read.
    QVERIFY(error.contains("missing"));
}

// The dated name, and a second backup in the same second never overwrites the first.
void TestReceiverFiles::backupNames()
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Worked example: 2026-03-04 05:06:07 gives the suffix .bak-20260304-050607.
    QCOMPARE(backupName("satellites.xml", when), QStringLiteral("satellites.xml.bak-20260304-050607"));
    const QString first = freeBackupPath(dir.path(), "satellites.xml", when);
    QCOMPARE(first, dir.filePath("satellites.xml.bak-20260304-050607"));
    QFile(first).open(QIODevice::WriteOnly);
    // The first name now exists, so the next free path appends "-2".
    QCOMPARE(freeBackupPath(dir.path(), "satellites.xml", when), first + "-2");
}

void TestReceiverFiles::xmlCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    QTest::newRow("document") << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
                                 "<sat name=\"x\" flags=\"0\" position=\"192\"></sat>\n</satellites>\n"
                              << int(XmlCheck::Ok);
    QTest::newRow("empty frame") << "<satellites>\n</satellites>" << int(XmlCheck::Ok);
    QTest::newRow("empty") << "" << int(XmlCheck::Empty);
    // Whitespace-only text counts as empty, not as a missing root.
    QTest::newRow("blank lines") << "\n  \n\t" << int(XmlCheck::Empty);
    QTest::newRow("other root") << "<bouquets></bouquets>" << int(XmlCheck::NoSatellitesRoot);
    // An unclosed document gets the same result as any other text without a satellites root.
    QTest::newRow("unclosed") << "<satellites>\n<sat name=\"x\">" << int(XmlCheck::NoSatellitesRoot);
    QTest::newRow("plain text") << "not xml at all" << int(XmlCheck::NoSatellitesRoot);
}

void TestReceiverFiles::xmlCheck()
{
    QFETCH(QString, text);
    QFETCH(int, check);
    QCOMPARE(int(checkSatellitesXml(text)), check);
    // The message is empty for Ok only.
    QCOMPARE(xmlCheckMessage(XmlCheck(check)).isEmpty(), check == int(XmlCheck::Ok));
}

// The wait ends at a whole second of the tick counter, and events run meanwhile.
void TestReceiverFiles::waitSecondsKeepsEventsFlowing()
{
    bool fired = false;
    // The zero-delay timer can only fire if WaitSeconds runs the event loop while it waits.
    QTimer::singleShot(0, [&] { fired = true; });
    WaitSeconds(1);
    QVERIFY(fired);
    WaitSeconds(0); // returns at once
}

QTEST_GUILESS_MAIN(TestReceiverFiles)
#include "tst_receiver_files.moc"
