/*
 * Builds the summary shown before satellites.xml is uploaded. summarizeUpload runs the satellites
 * check over the lines to be sent and, when the receiver has a copy, over that copy's bytes. It
 * keeps both counts and at most eight problem lines. text() then writes the question from the
 * summary, using differenceText for the signed change between the two counts.
 */
#include "upload_summary.h"

#include "satellites_check.h"

namespace receiver_files {

namespace {
// At most this many problems are listed; one more line gives how many were left out.
constexpr int kListedProblems = 8;

// The singular is used only for exactly 1: 0 gives "0 satellites", 1 gives "1 satellite".
QString counted(qint64 n, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? singular : plural);
}
} // namespace

QString differenceText(qint64 now, qint64 before, const QString &singular, const QString &plural)
{
    // Example: now 10 and before 12 gives d = -2, so "-2 satellites". Now 5 and before 4 gives "+1
    // satellite". Equal counts always use the plural: "no change in satellites".
    const qint64 d = now - before;
    if (d == 0)
        return QStringLiteral("no change in ") + plural;
    return (d > 0 ? QStringLiteral("+") : QStringLiteral("-")) + counted(d > 0 ? d : -d, singular, plural);
}

UploadSummary summarizeUpload(const QStringList &targets, const QStringList &lines, bool receiverHasFile,
                              const QByteArray &receiverCopy)
{
    UploadSummary s;
    s.targets = targets;
    const satcheck::Result sent = satcheck::checkLines(lines);
    s.sent = {sent.satellites, sent.transpondersKept};
    // The loop is bounded by both the listed problems and the cap, while the tail line uses
    // problemCount: a problemCount of 11 gives 8 lines, then "... and 3 more".
    for (int i = 0; i < sent.problems.size() && i < kListedProblems; ++i)
        s.problems << satcheck::problemLine(sent.problems[i]);
    if (sent.problemCount > kListedProblems)
        s.problems << QStringLiteral("... and %1 more").arg(sent.problemCount - kListedProblems);
    s.receiverHasFile = receiverHasFile;
    if (receiverHasFile) {
        // When the receiver has no file, current stays at its zero counts and is not used by
        // text().
        const satcheck::Result now = satcheck::check(receiverCopy);
        s.current = {now.satellites, now.transpondersKept};
    }
    return s;
}

QString UploadSummary::text() const
{
    const QString sat = QStringLiteral("satellite"), sats = QStringLiteral("satellites");
    const QString tp = QStringLiteral("transponder"), tps = QStringLiteral("transponders");
    QStringList out;
    out << QStringLiteral("The upload replaces on the receiver:");
    for (const QString &t : targets)
        out << QStringLiteral("    ") + t;
    out << QString();
    out << QStringLiteral("It sends %1 with %2.").arg(counted(sent.satellites, sat, sats), counted(sent.transponders, tp, tps));
    if (receiverHasFile)
        out << QStringLiteral("The receiver has %1 with %2 now: %3, %4.")
                   .arg(counted(current.satellites, sat, sats), counted(current.transponders, tp, tps),
                        differenceText(sent.satellites, current.satellites, sat, sats),
                        differenceText(sent.transponders, current.transponders, tp, tps));
    else
        out << QStringLiteral("The receiver has no satellites.xml there now.");
    // This warning is added whether or not the receiver has a file; it matches one of
    // cancelByDefault's conditions.
    if (sent.transponders == 0)
        out << QStringLiteral("The text holds no transponder at all: the receiver would find no channels.");
    if (!problems.isEmpty()) {
        out << QString() << QStringLiteral("Problems found in the text:");
        for (const QString &p : problems)
            out << QStringLiteral("    - ") + p;
    }
    out << QString() << QStringLiteral("Upload it?");
    // The empty strings added above become blank lines between the sections.
    return out.join(QLatin1Char('\n'));
}

} // namespace receiver_files
