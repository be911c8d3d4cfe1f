/*
 * Turns one transponder row of the line-based listing pages into a Transponder, and writes
 * transponders and satellite elements as satellites.xml lines. read() takes the frequency and
 * polarisation letter from the marker line and the system and modulation from four lines below. It
 * takes the symbol rate and FEC from five lines below and keeps those two texts in CarriedTexts,
 * so a row without that line reuses the previous row's. thousandfold, polarisationCode and fecCode
 * turn the texts into numbers. line() and key() build the output and the identity from the same
 * fields.
 */
#include "transponder_row.h"

namespace transponder {

QLatin1StringView rowMarker() { return QLatin1StringView(R"(align="center"><font face="Verdana" size=2><b>)"); }
QLatin1StringView symbolRateMarker() { return QLatin1StringView(R"(colspan=2><font face="Verdana" size=1>)"); }

bool isRow(const QString &line) { return line.contains(rowMarker()); }

Transponder read(const QStringList &lines, qsizetype i, CarriedTexts &carried)
{
    const QString &row = lines.at(i);
    // Lines past the page end read as empty, so such a row gets system 0 and modulation 0 and
    // keeps the carried texts.
    const QString systemLine = i + 4 < lines.size() ? lines.at(i + 4) : QString();
    const QString rateLine = i + 5 < lines.size() ? lines.at(i + 5) : QString();

    // Frequency cell: "10719 V</b><br>"; the text without its last two characters, then the letter.
    const qsizetype s = row.indexOf(rowMarker()) + 1 + rowMarker().size();
    const qsizetype e = row.indexOf(QLatin1String("</b><br>")) + 1;
    const QString frequencyText = e ? title::piece(row, s, e - s - 2) : QString();
    const QString letter = e ? title::piece(row, e - 1, 1) : QString();

    const qsizetype m2 = rateLine.indexOf(symbolRateMarker()) + 1;
    // Only a line with the symbol-rate marker replaces the carried texts.
    if (m2) {
        const qsizetype s2 = m2 + symbolRateMarker().size();
        const qsizetype dash = rateLine.indexOf(QLatin1Char('-')) + 1;
        // The symbol rate runs from the marker to the line's first dash, and FEC is the three
        // characters after it; "27500-3/4" gives "27500" and "3/4". With no dash, both become
        // empty.
        carried.symbolRate = dash ? title::piece(rateLine, s2, dash - s2) : QString();
        carried.fec = dash ? title::piece(rateLine, dash + 1, 3) : QString();
    }

    Transponder t;
    t.frequency = thousandfold(frequencyText);
    // Both numbers are taken as thousands: 10719 becomes 10719000 and 27500 becomes 27500000.
    t.symbolRate = thousandfold(carried.symbolRate);
    t.polarisation = polarisationCode(letter);
    t.fec = fecCode(carried.fec);
    // Any mention of DVB-S2 gives system 1 and any mention of 8PSK gives modulation 2; anything
    // else reads as 0.
    t.system = systemLine.contains(QLatin1String("DVB-S2")) ? 1 : 0;
    t.modulation = systemLine.contains(QLatin1String("8PSK")) ? 2 : 0;
    return t;
}

qint64 thousandfold(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return 0;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
        // The check runs per digit, so value never overflows. 2147483648 is allowed only so that
        // "-2147483648" passes; a positive value above 2147483647 is rejected below.
        if (value > 2147483648LL) // beyond a 32-bit integer: not a number the site gives
            return 0;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return 0;
    // The value lies within 32-bit range, so times 1000 fits in qint64.
    return value * 1000;
}

int polarisationCode(const QString &letter)
{
    if (letter == QLatin1String("V") || letter == QLatin1String("R"))
        return 1;
    return 0; // H, L and anything else
}

int fecCode(const QString &fecText)
{
    // A code is the pattern's 1-based index: "3/4" gives 3 and no match gives 0. "9/10" contains
    // "9/1" and gives 9.
    static const char *const patterns[] = {"1/2", "2/3", "3/4", "5/6", "7/8", "8/9", "3/5", "4/5", "9/1"};
    int code = 0;
    for (int k = 0; k < 9; ++k)
        if (fecText.contains(QLatin1String(patterns[k])))
            code = k + 1; // a later pattern overrides an earlier one
    return code;
}

bool takenByBand(qint64 frequency, bool kuBand, bool cBand)
{
    // Net effect: both boxes take every frequency and neither takes none. Ku alone takes 10700000
    // and above, and C alone takes below it.
    bool take = true;
    if (kuBand && frequency < kKuBandFrom)
        take = false;
    if (cBand && frequency >= kKuBandFrom)
        take = false;
    if (!kuBand && !cBand)
        take = false;
    if (kuBand && cBand)
        take = true;
    return take;
}

// enigma2's attributes of multistream, PLS and T2-MI transponders, in the order enigma2 writes them.
static QString extraAttributes(const Transponder &t)
{
    QString out = streamText(t);
    // PLS attributes are written only as a pair, and t2mi_pid only alongside a PLP id.
    if (t.plsMode >= 0 && t.plsCode >= 0)
        out += QStringLiteral(" pls_mode=\"%1\" pls_code=\"%2\"").arg(t.plsMode).arg(t.plsCode);
    if (t.t2miPlp >= 0) {
        out += QStringLiteral(" t2mi_plp_id=\"%1\"").arg(t.t2miPlp);
        if (t.t2miPid >= 0)
            out += QStringLiteral(" t2mi_pid=\"%1\"").arg(t.t2miPid);
    }
    return out;
}

QString line(const Transponder &t)
{
    // Example: <transponder frequency="10719000" symbol_rate="27500000" polarization="1"
    // fec_inner="3" system="0" modulation="0"/>, with any stream, PLS and T2-MI attributes before
    // the closing "/>".
    return QStringLiteral("<transponder frequency=\"") + QString::number(t.frequency)
           + QStringLiteral("\" symbol_rate=\"") + QString::number(t.symbolRate)
           + QStringLiteral("\" polarization=\"") + QString::number(t.polarisation)
           + QStringLiteral("\" fec_inner=\"") + QString::number(t.fec) + QStringLiteral("\" system=\"")
           + QString::number(t.system) + QStringLiteral("\" modulation=\"") + QString::number(t.modulation)
           + QStringLiteral("\"") + extraAttributes(t) + QStringLiteral("/>");
}

QString streamText(const Transponder &t)
{
    return t.isId >= 0 ? QStringLiteral(" is_id=\"%1\"").arg(t.isId) : QString();
}

XmlRunDocument::TransponderKey key(const Transponder &t)
{
    // Half a PLS pair counts as no PLS, the same way line() writes it; t2miPid is not part of the
    // key.
    const bool pls = t.plsMode >= 0 && t.plsCode >= 0; // written only together
    return {t.frequency, t.polarisation, t.symbolRate, t.isId, pls ? t.plsMode : -1, pls ? t.plsCode : -1, t.t2miPlp};
}

} // namespace transponder

namespace satellite {

QString escapedAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // '&' is escaped too, so text already holding "&amp;" becomes "&amp;amp;".
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else
            out += c;
    }
    return out;
}

QString attributeName(const QString &name) { return escapedAttribute(name); }

QString fullName(const SatelliteTitle &t)
{
    // For example, name "Astra 1", degrees 19, tenths 2 and direction E give "Astra 1 (19.2E)".
    return t.name + QStringLiteral(" (") + t.degrees + QLatin1Char('.') + t.tenths + t.direction + QLatin1Char(')');
}

QString openingLine(const SatelliteTitle &t)
{
    // flags is the fixed text "1", and position is the signed tenths text from updatePosition,
    // such as "192" or "-300".
    return QStringLiteral("<sat name=\"") + escapedAttribute(fullName(t))
           + QStringLiteral("\" flags=\"1\" position=\"") + escapedAttribute(t.position) + QStringLiteral("\">");
}

QString closingLine() { return QStringLiteral("</sat>"); }

} // namespace satellite
