#include "upload_summary.h"

#include <QRegularExpression>

namespace receiver_files {

XmlCounts countSatellites(const QString &text)
{
    static const QRegularExpression sat(QStringLiteral("<sat[\\s/>]"));
    static const QRegularExpression transponder(QStringLiteral("<transponder[\\s/>]"));
    return {int(text.count(sat)), int(text.count(transponder))};
}

namespace {
QString counted(int n, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? singular : plural);
}
} // namespace

QString differenceText(int now, int before, const QString &singular, const QString &plural)
{
    const int d = now - before;
    if (d == 0)
        return QStringLiteral("no change in ") + plural;
    return (d > 0 ? QStringLiteral("+") : QStringLiteral("-")) + counted(d > 0 ? d : -d, singular, plural);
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
    if (sent.transponders == 0)
        out << QStringLiteral("The text holds no transponder at all: the receiver would find no channels.");
    if (!problems.isEmpty()) {
        out << QString() << QStringLiteral("Problems found in the text:");
        for (const QString &p : problems)
            out << QStringLiteral("    - ") + p;
    }
    out << QString() << QStringLiteral("Upload it?");
    return out.join(QLatin1Char('\n'));
}

} // namespace receiver_files
