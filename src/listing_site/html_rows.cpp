/*
 * Turns the cells of one listing-table row into a Transponder. Each cell arrives as its lines of
 * text. transponderOf finds the frequency cell and then the system cell, which readSystemLine
 * parses line by line into a SystemCell. When that cell holds no symbol rate, a separate rate cell
 * is searched instead. Rows with turbo coding, numbers out of range, or no rate give no
 * transponder. The remaining functions classify a line as an orbital position, or a link as one
 * that leads to another satellite page of the same site.
 */
#include "html_rows.h"

#include <QRegularExpression>

namespace htmlrows {

namespace {

using RE = QRegularExpression;

const RE &frequencyPattern()
{
    // Example: "11778 V" and "11778.5 H" match; capture 2 is a single decimal digit.
    static const RE re(QStringLiteral("^(\\d{3,5})(?:\\.(\\d))?\\s+([HVLR])$"));
    return re;
}

const RE &systemPattern()
{
    // The longer names come first in the alternation, so "DVB-S2X" is not read as "DVB-S".
    static const RE re(QStringLiteral("^(DVB-S2X|DVB-S2|DVB-S)(?:\\s+(.*))?$"), RE::CaseInsensitiveOption);
    return re;
}

// "27500-3/4" in a cell of its own (2019-2020), "27500 3/4" in the system cell (since 2021).
const RE &rateOwnCellPattern()
{
    // A hyphen is required here, so a bare "27500 3/4" line in another cell is not taken as a
    // rate.
    static const RE re(QStringLiteral("^(\\d{1,6})\\s*-\\s*(\\d{1,2}/\\d{1,2}|\\?)$"));
    return re;
}

const RE &rateInSystemCellPattern()
{
    // Accepts a hyphen or blanks between rate and FEC, for example "27500 3/4" or "27500-?".
    static const RE re(QStringLiteral("^(\\d{1,6})\\s*[-\\s]\\s*(\\d{1,2}/\\d{1,2}|\\?)$"));
    return re;
}

const RE &modulationPattern()
{
    // The lookarounds keep "8PSK" from matching inside a longer word; case is ignored.
    static const RE re(QStringLiteral("(?<![A-Za-z0-9])(QPSK|8PSK|16APSK|32APSK)(?![A-Za-z0-9])"),
                       RE::CaseInsensitiveOption);
    return re;
}

int modulationCode(const QString &name)
{
    const QString m = name.toUpper();
    if (m == QLatin1String("8PSK"))
        return 2;
    if (m == QLatin1String("16APSK"))
        return 4;
    if (m == QLatin1String("32APSK"))
        return 5;
    // Any other name also gives 1.
    return 1; // QPSK
}

// A number of the system cell ("Stream 2", "PLS Gold 131070") within the range enigma2 takes.
bool number(const QRegularExpressionMatch &m, int group, qint64 max, qint64 *out)
{
    bool ok = false;
    const qint64 v = m.captured(group).toLongLong(&ok);
    // A value that does not parse, or is outside 0..max, leaves *out unchanged and returns false.
    if (!ok || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

struct SystemCell {
    int system = 0;
    bool turbo = false;
    // Every numeric field starts at -1, which means the row did not state it.
    bool bad = false; // a number out of range: the row is not written with a wrong value
    std::optional<int> modulation;
    QString rate, fec;
    bool hasRate = false;
    qint64 isId = -1, plsMode = -1, plsCode = -1, t2miPlp = -1, t2miPid = -1;
};

void readSystemLine(const QString &line, SystemCell &s)
{
    static const RE pls(QStringLiteral("PLS\\s+(gold|root|combo)\\s+(\\d{1,7})"), RE::CaseInsensitiveOption);
    static const RE stream(QStringLiteral("(?<![A-Za-z])stream\\s+(\\d{1,7})"), RE::CaseInsensitiveOption);
    static const RE plp(QStringLiteral("T2-?MI\\s+PLP\\s+(\\d{1,7})"), RE::CaseInsensitiveOption);
    static const RE pid(QStringLiteral("(?<![A-Za-z])PID\\s+(\\d{1,7})"), RE::CaseInsensitiveOption);
    // Any mention of "turbo" on any line marks the row, and transponderOf then rejects it.
    if (line.contains(QLatin1String("turbo"), Qt::CaseInsensitive))
        s.turbo = true;
    const QRegularExpressionMatch r = rateInSystemCellPattern().match(line);
    if (r.hasMatch()) {
        s.rate = r.captured(1);
        s.fec = r.captured(2);
        s.hasRate = true;
        // A line that is a rate is only that; no other field is read from it.
        return;
    }
    if (const auto m = pls.match(line); m.hasMatch()) {
        const QString mode = m.captured(1).toLower();
        // root gives 0, gold 1 and combo 2; the case of the word is ignored.
        s.plsMode = mode == QLatin1String("root") ? 0 : mode == QLatin1String("gold") ? 1 : 2;
        s.bad |= !number(m, 2, 262143, &s.plsCode);
    }
    if (const auto m = stream.match(line); m.hasMatch())
        s.bad |= !number(m, 1, 255, &s.isId);
    if (const auto m = plp.match(line); m.hasMatch())
        s.bad |= !number(m, 1, 255, &s.t2miPlp);
    if (const auto m = pid.match(line); m.hasMatch())
        s.bad |= !number(m, 1, 8191, &s.t2miPid);
    // The first modulation named in the cell wins over later lines.
    if (const auto m = modulationPattern().match(line); m.hasMatch() && !s.modulation)
        s.modulation = modulationCode(m.captured(1));
}

} // namespace

std::optional<Frequency> frequencyOf(const QString &firstLine)
{
    const QRegularExpressionMatch m = frequencyPattern().match(firstLine);
    if (!m.hasMatch())
        return std::nullopt;
    Frequency f;
    // Example: "11778.5 H" gives 11778 × 1000 + 5 × 100 = 11778500 kHz.
    f.kHz = m.captured(1).toLongLong() * 1000 + (m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong() * 100);
    f.polarisation = m.captured(3);
    return f;
}

int fecCode(const QString &rate)
{
    static const char *const rates[] = {"1/2", "2/3", "3/4", "5/6", "7/8", "8/9", "3/5", "4/5", "9/10", "6/7"};
    // The result is the table index plus one: "1/2" gives 1, "3/4" 3, "9/10" 9.
    for (int k = 0; k < 10; ++k)
        if (rate == QLatin1String(rates[k]))
            return k + 1;
    return 0; // "?" and rates enigma2 has no code for
}

std::optional<Transponder> transponderOf(const QList<Cell> &cells)
{
    qsizetype f = 0;
    std::optional<Frequency> frequency;
    // Cells are tried in order until one's first line is a frequency. The loop's ++f then leaves f
    // one past that cell.
    for (; f < cells.size() && !frequency; ++f)
        if (!cells[f].isEmpty())
            frequency = frequencyOf(cells[f].first());
    if (!frequency)
        return std::nullopt;

    // f is now the first cell after the frequency cell.
    SystemCell s;
    qsizetype systemCell = -1;
    // The system cell is the first cell after the frequency whose first line starts with a DVB-S
    // name; the rest of that line is read as well.
    for (qsizetype i = f; i < cells.size() && systemCell < 0; ++i) {
        if (cells[i].isEmpty())
            continue;
        const QRegularExpressionMatch m = systemPattern().match(cells[i].first());
        if (!m.hasMatch())
            continue;
        systemCell = i;
        // DVB-S gives 0; DVB-S2 and DVB-S2X both give 1.
        s.system = m.captured(1).compare(QLatin1String("DVB-S"), Qt::CaseInsensitive) == 0 ? 0 : 1;
        if (!m.captured(2).isEmpty())
            readSystemLine(m.captured(2), s);
        for (qsizetype l = 1; l < cells[i].size(); ++l)
            readSystemLine(cells[i][l], s);
    }
    if (systemCell < 0 || s.turbo || s.bad)
        return std::nullopt;

    if (!s.hasRate) { // 2019-2020: "27500-3/4" in a cell of its own, the modulation on its next line
        // The fallback search skips the system cell. A modulation on the rate cell's second line
        // overrides the one from the system cell.
        for (qsizetype i = f; i < cells.size() && !s.hasRate; ++i) {
            if (i == systemCell || cells[i].isEmpty())
                continue;
            const QRegularExpressionMatch m = rateOwnCellPattern().match(cells[i].first());
            if (!m.hasMatch())
                continue;
            s.rate = m.captured(1);
            s.fec = m.captured(2);
            s.hasRate = true;
            if (cells[i].size() > 1) {
                const QRegularExpressionMatch mod = modulationPattern().match(cells[i][1]);
                if (mod.hasMatch())
                    s.modulation = modulationCode(mod.captured(1));
            }
        }
    }
    if (!s.hasRate)
        return std::nullopt; // an unused transponder

    Transponder t;
    t.frequency = frequency->kHz;
    // Example: "27500" gives 27,500,000.
    t.symbolRate = s.rate.toLongLong() * 1000;
    t.polarisation = transponder::polarisationCode(frequency->polarisation);
    t.fec = fecCode(s.fec);
    t.system = s.system;
    // System 0 always gets modulation 1; otherwise 1 is the default when none was named.
    t.modulation = s.system == 0 ? 1 : s.modulation.value_or(1);
    t.isId = s.isId;
    // PLS values are copied only when both the mode and the code were read.
    if (s.plsMode >= 0 && s.plsCode >= 0) {
        t.plsMode = s.plsMode;
        t.plsCode = s.plsCode;
    }
    if (s.t2miPlp >= 0) {
        t.t2miPlp = s.t2miPlp;
        t.t2miPid = s.t2miPid;
    }
    return t;
}

// Example: "19.2°E" and "0.8 ° W" match; the degree sign is required.
bool isPosition(const QString &firstLine)
{
    static const RE re(QStringLiteral("^\\d{1,3}(?:\\.\\d{1,2})?\\s*\u00b0\\s*[EW]$"));
    return re.match(firstLine).hasMatch();
}

bool isSatelliteLink(const QUrl &link, const QUrl &indexPage)
{
    const QString scheme = link.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    auto site = [](const QUrl &u) {
        QString host = u.host().toLower();
        return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
    };
    if (link.host().isEmpty() || site(link) != site(indexPage))
        return false;
    if (link.path() == indexPage.path())
        return false; // the index page itself ("#top", an empty link)
    // The site's other folders; a site may sit below a path of its own, so every folder of the path counts.
    static const QStringList notSatellites = {"muxes", "providers", "packages", "tvchannels", "freetv"};
    QStringList folders = link.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Example: path "/sat/muxes/page.html" keeps the folders "sat" and "muxes" and is rejected. A
    // path ending in "/" keeps its last folder.
    if (!folders.isEmpty() && !link.path().endsWith(QLatin1Char('/')))
        folders.removeLast(); // the page's own name
    for (const QString &folder : folders)
        if (notSatellites.contains(folder.toLower()))
            return false;
    return true;
}

} // namespace htmlrows
