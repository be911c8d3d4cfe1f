// satellites.xml read as the receiver reads it: one small file per kind of problem, what is kept and lost.
#include "satellites_check.h"
#include "xml_document.h"

#include <QFile>
#include <QtTest>

using namespace satcheck;

// Registers ProblemKind with Qt's meta-type system so that QTest::addColumn<ProblemKind> and
// QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(satcheck::ProblemKind)

namespace {
// Reads a fixture by name from the satellites_check directory under the build-time
// SARVENTO_FIXTURES path. A file that cannot be opened yields the bytes "missing fixture" instead
// of an empty array, so a lost fixture cannot pass as the empty-file row.
QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(SARVENTO_FIXTURES "/satellites_check/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing fixture");
}
} // namespace

class TestSatellitesCheck : public QObject
{
    Q_OBJECT
private slots:
    void problems_data();
    void problems();
    void tooLarge();
    void frameAndPaneLines();
    void texts();
};

// Each row names a fixture and the counts check() must report for it. The kind and line columns
// are compared only when problems is above zero, so they go unchecked for the whole row.
void TestSatellitesCheck::problems_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("satellites");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("problems");
    QTest::addColumn<ProblemKind>("kind"); // of the first problem
    QTest::addColumn<bool>("losesData");
    QTest::addColumn<QString>("line"); // a piece of the first problem's line

    // Same frequency and symbol rate on the other polarization is another transponder; a Latin-1 name reads.
    QTest::newRow("whole") << "ok.xml" << 2 << 4 << 0 << 0 << ProblemKind::NotWellFormed << false << "";
    QTest::newRow("not well-formed") << "not_well_formed.xml" << 0 << 0 << 1 << 1 << ProblemKind::NotWellFormed
                                     << true << "line 6: not well-formed XML";
    QTest::newRow("empty") << "empty.xml" << 0 << 0 << 0 << 1 << ProblemKind::NotWellFormed << true
                           << "the file is empty";
    QTest::newRow("wrong root") << "wrong_root.xml" << 0 << 0 << 1 << 1 << ProblemKind::WrongRoot << true
                                << "line 2: the root element is <satellite>";
    // The two lost transponders are the same two that the expected line says the receiver skips
    // with the nameless satellite.
    QTest::newRow("no name") << "no_name.xml" << 0 << 0 << 2 << 1 << ProblemKind::SatelliteWithoutName << true
                             << "line 3: 19.2E: the satellite has no name; the receiver skips it and its 2 transponders";
    QTest::newRow("position not an integer")
        << "bad_position.xml" << 0 << 0 << 1 << 1 << ProblemKind::BadPosition << true
        << "line 3: 13.0 Hot Bird (13.0E): the position \"13.0\" is not an integer";
    // One satellite and one of its transponders are kept. Three transponders are lost, each with
    // its own problem, and the first problem is a polarization outside 0-3.
    QTest::newRow("transponders dropped")
        << "transponder_dropped.xml" << 1 << 1 << 3 << 3 << ProblemKind::TransponderDropped << true
        << "line 4: 13.0E Hot Bird (13.0E): transponder 10719000 7 27500000: polarization \"7\" is not 0-3";
    QTest::newRow("transponder outside") << "transponder_outside.xml" << 1 << 0 << 1 << 1
                                         << ProblemKind::TransponderOutside << true << "line 3: a transponder outside";
    // Out-of-range values lose nothing: losesData is false and the transponder stays kept. Both
    // bad values appear in the one problem's text.
    QTest::newRow("values out of range")
        << "value_out_of_range.xml" << 1 << 1 << 0 << 1 << ProblemKind::ValueOutOfRange << false
        << "transponder 10719000 V 27500000: is_id 256 is outside 0-255 or -1, t2mi_pid 9000 is outside 0-8191";
    // Both satellites are read, but the second at a position replaces the first's transponders.
    // That gives 1 kept and the first's 2 lost, as the expected line states.
    QTest::newRow("duplicate position")
        << "duplicate_position.xml" << 2 << 1 << 2 << 1 << ProblemKind::DuplicatePosition << true
        << "line 7: 13.0E Hotbird 13G (13.0E): a second satellite at this position (the first is \"Hotbird 13F/13G "
           "(13.0E)\" on line 3); the receiver keeps this one's 1 transponders and loses the 2 of the first";
    // Two spellings of one west position must be found as one position. The texts test shows 3300
    // tenths also reading as 30.0W.
    QTest::newRow("duplicate position, west written two ways")
        << "duplicate_position_west.xml" << 2 << 1 << 1 << 1 << ProblemKind::DuplicatePosition << true
        << "30.0W Hispasat 30W-5 (30.0W): a second satellite";
    // A transponder listed twice is one problem but loses nothing. A different stream on the same
    // transponder counts as a separate transponder, so three are kept.
    QTest::newRow("duplicate transponder, another stream is another")
        << "duplicate_transponder.xml" << 1 << 3 << 0 << 1 << ProblemKind::DuplicateTransponder << false
        << "line 5: 13.0E Hot Bird (13.0E): transponder 10719000 V 27500000: listed twice at this position";
}

// Runs check() on the fixture and compares every count. The problem lines, joined with newlines,
// are printed whenever a comparison of the count or the text fails, so the output shows what was
// actually found.
void TestSatellitesCheck::problems()
{
    QFETCH(QString, file);
    QFETCH(int, satellites);
    QFETCH(int, kept);
    QFETCH(int, lost);
    QFETCH(int, problems);
    QFETCH(ProblemKind, kind);
    QFETCH(bool, losesData);
    QFETCH(QString, line);
    const Result r = check(fixture(file));
    QStringList lines;
    for (const Problem &p : r.problems)
        lines << problemLine(p);
    const QString shown = lines.join(QLatin1Char('\n'));
    QVERIFY2(r.problemCount == problems, qPrintable(shown));
    QCOMPARE(r.satellites, satellites);
    QCOMPARE(r.transpondersKept, qint64(kept));
    QCOMPARE(r.transpondersLost, qint64(lost));
    // The problems list must hold exactly problemCount entries, and ok() must be true exactly when
    // that count is zero.
    QCOMPARE(r.problems.size(), r.problemCount);
    QCOMPARE(r.ok(), r.problemCount == 0);
    QCOMPARE(r.losesData(), losesData);
    // Only the first problem's kind is compared. The line fragment may match any problem, since
    // shown joins them all.
    if (r.problemCount > 0) {
        QCOMPARE(r.problems.first().kind, kind);
        QVERIFY2(shown.contains(line), qPrintable(shown));
    }
}

// One byte over kMaxBytes, all spaces, must give the single TooLarge problem and nothing else,
// even though spaces alone would not make a well-formed file.
void TestSatellitesCheck::tooLarge()
{
    const Result r = check(QByteArray(kMaxBytes + 1, ' '));
    QCOMPARE(r.problemCount, 1);
    QCOMPARE(r.problems.first().kind, ProblemKind::TooLarge);
    QVERIFY(r.losesData());
}

// Checks the fresh frame as lines, then inserts one satellite right after the <satellites> root
// line whose only transponder has polarization 9.
void TestSatellitesCheck::frameAndPaneLines()
{
    // The fresh document frame is a file the receiver reads without complaint; the pane's lines are checked
    // as they are written (Latin-1, LF).
    QStringList lines = xmldoc::frame(QDateTime::currentDateTime(), QStringLiteral("https://example.com"));
    QVERIFY2(checkLines(lines).ok(), qPrintable(summaryLine(checkLines(lines))));
    const int root = int(lines.indexOf(QStringLiteral("<satellites>")));
    // The name carries a Latin-1 character (ü), and the problem must keep it unchanged. Position
    // 420 tenths must come back as 42.0E.
    lines.insert(root + 1, QStringLiteral("<sat name=\"T\u00fcrksat (42.0E)\" flags=\"1\" position=\"420\">"));
    lines.insert(root + 2, QStringLiteral("<transponder frequency=\"10747000\" symbol_rate=\"25000000\" polarization=\"9\"/>"));
    lines.insert(root + 3, QStringLiteral("</sat>"));
    const Result r = checkLines(lines);
    QCOMPARE(r.problemCount, 1);
    QCOMPARE(r.problems.first().satellite, QStringLiteral("T\u00fcrksat (42.0E)"));
    QCOMPARE(r.problems.first().position, QStringLiteral("42.0E"));
}

// positionText takes tenths of a degree, with values past 1800 counted as west. For example, 130
// gives 13.0E, -8 gives 0.8W, 3300 gives 30.0W (3600 - 3300 = 300 tenths), and 1800 stays 180.0E.
void TestSatellitesCheck::texts()
{
    QCOMPARE(positionText(130), QStringLiteral("13.0E"));
    QCOMPARE(positionText(-8), QStringLiteral("0.8W"));
    QCOMPARE(positionText(3300), QStringLiteral("30.0W"));
    QCOMPARE(positionText(1800), QStringLiteral("180.0E"));
    Result r;
    r.satellites = 2;
    r.transpondersKept = 61;
    r.transpondersLost = 3;
    r.problemCount = 4;
    // summaryLine reads only the counts, so it reports 4 problems even though the problems list is
    // still empty.
    QCOMPARE(summaryLine(r), QStringLiteral("2 satellites, 61 transponders kept, 3 lost, 4 problems"));
    // The list holds 2 problems while problemCount says 4, so the list may be shorter than the
    // count.
    r.problems = {{ProblemKind::DuplicateTransponder, "13.0E", "A (13.0E)", "x", false, 3},
                  {ProblemKind::DuplicateTransponder, "13.0E", "A (13.0E)", "y", false, 4}};
    // With a limit of 1, problemsText prints one problem as "line N: position satellite: text". It
    // then counts the rest from problemCount (4 - 1 = 3) rather than from the list, and ends with
    // the summary line.
    QCOMPARE(problemsText(r, 1), QStringLiteral("line 3: 13.0E A (13.0E): x\n... and 3 more problems\n") + summaryLine(r));
}

QTEST_GUILESS_MAIN(TestSatellitesCheck)
#include "tst_satellites_check.moc"
