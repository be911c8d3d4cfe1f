/*
 * Checks a satellites.xml document the way the receiver reads it and reports what would be lost or
 * misread. check refuses oversized input, then Checker::run streams the document through libxml2's
 * text reader and uses the depth to tell the root, sat elements and transponder elements apart. An
 * open sat is collected in m_sat; its transponders are validated and counted as kept or lost.
 * closeSatellite settles the satellite against m_positions, where a later satellite at the same
 * position takes over. Problems are all counted but listed only up to kMaxListedProblems, then
 * sorted by line, and the text helpers format the Result.
 */
#include "satellites_check.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace satcheck {

bool Result::losesData() const
{
    // Data counts as lost when any transponder was counted lost, or when a listed problem is
    // flagged as losing data; problems past the listing cap are not looked at here.
    return transpondersLost > 0
           || std::any_of(problems.cbegin(), problems.cend(), [](const Problem &p) { return p.losesData; });
}

namespace {

// A decimal integer as the receiver stores it (32 bits): an optional minus, digits, nothing else.
std::optional<qint64> integerOf(const QString &text)
{
    // At most ten digits after the sign, which covers every 32-bit value and keeps the qint64
    // accumulator from overflowing; an empty text or a lone "-" gives nothing.
    const qsizetype first = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == first || text.size() - first > 10)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only ASCII digits are accepted: no "+", no blanks and no decimal point, so " 12" and
        // "12.0" are not integers.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    value = first ? -value : value;
    // The range is checked after the sign is applied: "-2147483648" passes and "2147483648" does
    // not.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return value;
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// The attributes the receiver reads of a transponder, as written (a null text when absent).
struct TransponderAttributes {
    QString frequency, symbolRate, polarization, fec, system, modulation, isId, plsMode, plsCode, t2miPlp, t2miPid;
};

struct Range {
    const char *name;
    // A pointer to member, read as a.*(r.field), so one loop can check every listed attribute.
    QString TransponderAttributes::*field;
    qint64 low, high;
    qint64 alsoAllowed; // one value outside [low, high] that the receiver knows
};

// An alsoAllowed of 0 lies inside every range that uses it and adds nothing; only fec_inner (15)
// and is_id (-1) accept a value outside their ranges.
const Range kRanges[] = {
    {"fec_inner", &TransponderAttributes::fec, 0, 10, 15},
    {"system", &TransponderAttributes::system, 0, 1, 0},
    {"modulation", &TransponderAttributes::modulation, 0, 5, 0},
    {"is_id", &TransponderAttributes::isId, 0, 255, -1},
    {"pls_mode", &TransponderAttributes::plsMode, 0, 3, 0},
    {"pls_code", &TransponderAttributes::plsCode, 0, 262143, 0},
    {"t2mi_pid", &TransponderAttributes::t2miPid, 0, 8191, 0},
};

QString polarizationLetter(const QString &code)
{
    static const char *letters[] = {"H", "V", "L", "R"};
    const std::optional<qint64> v = integerOf(code);
    // Codes 0 to 3 show as H, V, L and R; any other text is shown as written.
    return v && *v >= 0 && *v <= 3 ? QLatin1String(letters[*v]) : code;
}

// frequency, polarization, symbol rate, is_id, pls_mode, pls_code, t2mi_plp_id
using TransponderKey = std::tuple<qint64, qint64, qint64, qint64, qint64, qint64, qint64>;

class Checker
{
public:
    explicit Checker(Result &result) : m_result(result) {}

    void add(ProblemKind kind, const QString &position, const QString &satellite, const QString &text, bool loses,
             qint64 line)
    {
        ++m_result.problemCount;
        // problemCount counts every problem while the list keeps only the first ones, so the
        // summary can report more problems than are listed.
        if (m_result.problems.size() < kMaxListedProblems)
            m_result.problems.append({kind, position, satellite, text, loses, line});
    }

    void run(const QByteArray &document);

private:
    struct Satellite {
        QString name, positionAttribute, positionShown;
        std::optional<qint64> key; // the position modulo 360 degrees, when the element is read
        bool hasName = false;
        qint64 line = 0;
        // kept and lost count this satellite's transponders; seen holds the keys of the kept ones
        // so duplicates can be found.
        qint64 kept = 0, lost = 0;
        std::set<TransponderKey> seen;
    };
    struct Seen {
        QString name;
        qint64 line = 0;
        qint64 kept = 0;
    };

    void openRoot(const QString &name, qint64 line);
    void openSatellite(xmlTextReaderPtr reader, qint64 line);
    void closeSatellite();
    void transponder(xmlTextReaderPtr reader, qint64 line);
    void transponderOutside(qint64 line);

    Result &m_result;
    bool m_rootOk = false;
    std::optional<Satellite> m_sat;
    // Maps a position key to the last satellite accepted there, so the next satellite at that key
    // can be reported as a duplicate.
    QHash<qint64, Seen> m_positions;
};

QString attribute(xmlTextReaderPtr reader, const char *name)
{
    xmlChar *value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return QString();
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    // Callers use isNull to test for a missing attribute, so a value that is present but empty
    // must not be null.
    if (text.isNull())
        text = QLatin1String(""); // present but empty
    return text;
}

struct ParseError {
    QString message;
    qint64 line = 0;
};

void onError(void *context, xmlErrorPtr error)
{
    auto *first = static_cast<ParseError *>(context);
    // Only the first message of level error or above is kept; warnings and later errors are
    // ignored, so the report names the first error.
    if (!error || error->level < XML_ERR_ERROR || !first->message.isEmpty())
        return;
    first->message = QString::fromUtf8(error->message).trimmed();
    first->line = error->line;
}

void Checker::run(const QByteArray &document)
{
    static std::once_flag once;
    // xmlInitParser runs once per process, even when check is called from several threads.
    std::call_once(once, [] { xmlInitParser(); });

    ParseError error;
    // No network, no external DTD; entities stay as the parser's own limits allow.
    xmlTextReaderPtr reader = document.isEmpty()
                                  ? nullptr
                                  : xmlReaderForMemory(document.constData(), int(document.size()), "satellites.xml",
                                                       nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // ret stays -1 when no reader was made. xmlTextReaderRead gives 1 per node, 0 at a clean end
    // and -1 on error, so only 0 counts as a complete read.
    int ret = -1;
    if (reader) {
        xmlTextReaderSetStructuredErrorHandler(reader, onError, &error);
        while ((ret = xmlTextReaderRead(reader)) == 1) {
            const int type = xmlTextReaderNodeType(reader);
            const int depth = xmlTextReaderDepth(reader);
            const xmlNodePtr node = xmlTextReaderCurrentNode(reader);
            // XML_PARSE_BIG_LINES keeps these line numbers right past 65535.
            const qint64 line = node ? xmlGetLineNo(node) : 0;
            if (type == XML_READER_TYPE_ELEMENT) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char *>(xmlTextReaderConstName(reader)));
                const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
                if (depth == 0)
                    openRoot(name, line);
                else if (depth == 1 && m_rootOk && name == QLatin1String("sat")) {
                    openSatellite(reader, line);
                    // A self-closed <sat/> produces no end-element node, so it is closed at once;
                    // any other sat is closed by its end element at depth 1.
                    if (empty)
                        closeSatellite();
                } else if (name == QLatin1String("transponder")) {
                    // A transponder anywhere but directly under an open sat is counted lost. This
                    // includes transponders under a wrong root, because their sat elements are
                    // never opened.
                    if (depth == 2 && m_sat)
                        transponder(reader, line);
                    else
                        transponderOutside(line);
                }
            } else if (type == XML_READER_TYPE_END_ELEMENT && depth == 1 && m_sat) {
                closeSatellite();
            }
        }
        xmlFreeTextReader(reader);
    }
    if (m_sat)
        closeSatellite(); // the document ended inside it: reported as not well-formed below
    if (ret != 0 || !error.message.isEmpty()) {
        QString why = document.isEmpty() ? QStringLiteral("the file is empty")
                      : error.message.isEmpty() ? QStringLiteral("not well-formed XML")
                                                : QStringLiteral("not well-formed XML: ") + error.message;
        add(ProblemKind::NotWellFormed, QString(), QString(),
            why + QStringLiteral("; the receiver reads no satellite from it"), true, error.line);
        // The reader stops at the error: every transponder of the file is lost, also those past it.
        m_result.transpondersLost = document.count("<transponder");
        // Kept transponders and satellites counted before the error are discarded.
        m_result.transpondersKept = 0;
        m_result.satellites = 0;
    } else if (!m_rootOk && m_result.problemCount == 0) {
        add(ProblemKind::WrongRoot, QString(), QString(), QStringLiteral("no root element"), true, 0);
    }
}

void Checker::openRoot(const QString &name, qint64 line)
{
    m_rootOk = name == QLatin1String("satellites");
    if (!m_rootOk)
        add(ProblemKind::WrongRoot, QString(), QString(),
            QStringLiteral("the root element is <%1>, not <satellites>; the receiver reads no satellite from it").arg(name),
            true, line);
}

void Checker::openSatellite(xmlTextReaderPtr reader, qint64 line)
{
    Satellite s;
    s.line = line;
    s.name = attribute(reader, "name");
    s.hasName = !s.name.isNull();
    s.positionAttribute = attribute(reader, "position");
    const std::optional<qint64> position = integerOf(s.positionAttribute);
    if (position) {
        // The receiver keys positions 0-3599: west positions are written negative or as 3600 - x.
        s.key = ((*position % 3600) + 3600) % 3600;
        s.positionShown = positionText(*position);
    } else {
        // A position that is not an integer is shown as written and leaves key empty, so
        // closeSatellite skips the satellite.
        s.positionShown = s.positionAttribute;
    }
    m_sat = std::move(s);
}

void Checker::closeSatellite()
{
    // m_sat is moved out and reset before any early return, so run never sees a satellite that is
    // already closed.
    Satellite s = std::move(*m_sat);
    m_sat.reset();
    const QString count = QString::number(s.kept + s.lost);
    // A satellite without a name or a position is not loaded: transponder counted all its
    // transponders as lost. A missing name takes precedence in the message, and the problem loses
    // data only when the satellite had transponders.
    if (!s.hasName || !s.key) {
        const QString why = !s.hasName ? QStringLiteral("the satellite has no name")
                            : s.positionAttribute.isNull()
                                ? QStringLiteral("the satellite has no position")
                                : QStringLiteral("the position %1 is not an integer").arg(quoted(s.positionAttribute));
        add(!s.hasName ? ProblemKind::SatelliteWithoutName : ProblemKind::BadPosition, s.positionShown, s.name,
            why + QStringLiteral("; the receiver skips it and its %1 transponders").arg(count), s.kept + s.lost > 0,
            s.line);
        m_result.transpondersLost += s.lost;
        return;
    }
    ++m_result.satellites;
    m_result.transpondersKept += s.kept;
    const auto earlier = m_positions.constFind(*s.key);
    // A second satellite at the same key replaces the first. The first one's kept transponders
    // move from kept to lost: first 12 and second 8 gives kept +8 then -12, and lost +12. The
    // later satellite is then stored here for any third one.
    if (earlier != m_positions.constEnd()) {
        add(ProblemKind::DuplicatePosition, s.positionShown, s.name,
            QStringLiteral("a second satellite at this position (the first is %1 on line %2); the receiver keeps "
                           "this one's %3 transponders and loses the %4 of the first")
                .arg(quoted(earlier->name))
                .arg(earlier->line)
                .arg(s.kept)
                .arg(earlier->kept),
            earlier->kept > 0, s.line);
        m_result.transpondersKept -= earlier->kept;
        m_result.transpondersLost += earlier->kept;
    }
    m_positions.insert(*s.key, {s.name, s.line, s.kept});
}

void Checker::transponder(xmlTextReaderPtr reader, qint64 line)
{
    Satellite &s = *m_sat;
    TransponderAttributes a;
    a.frequency = attribute(reader, "frequency");
    a.symbolRate = attribute(reader, "symbol_rate");
    a.polarization = attribute(reader, "polarization");
    a.fec = attribute(reader, "fec_inner");
    a.system = attribute(reader, "system");
    a.modulation = attribute(reader, "modulation");
    a.isId = attribute(reader, "is_id");
    a.plsMode = attribute(reader, "pls_mode");
    a.plsCode = attribute(reader, "pls_code");
    a.t2miPlp = attribute(reader, "t2mi_plp_id");
    a.t2miPid = attribute(reader, "t2mi_pid");
    const QString label = QStringLiteral("transponder %1 %2 %3")
                              .arg(a.frequency.isNull() ? QStringLiteral("?") : a.frequency,
                                   a.polarization.isNull() ? QStringLiteral("?") : polarizationLetter(a.polarization),
                                   a.symbolRate.isNull() ? QStringLiteral("?") : a.symbolRate);

    if (!s.hasName || !s.key) { // the whole element is skipped; said once for the satellite
        ++s.lost;
        return;
    }

    QStringList dropped;
    auto nonZero = [&](const char *name, const QString &value) {
        const std::optional<qint64> v = integerOf(value);
        // A missing, non-integer or zero value drops the transponder; the 0 returned for it is
        // never used, because dropped is then not empty.
        if (value.isNull())
            dropped << QStringLiteral("no %1").arg(QLatin1String(name));
        else if (!v || *v == 0)
            dropped << QStringLiteral("%1 %2 is not a non-zero integer").arg(QLatin1String(name), quoted(value));
        return v.value_or(0);
    };
    const qint64 frequency = nonZero("frequency", a.frequency);
    const qint64 symbolRate = nonZero("symbol_rate", a.symbolRate);
    const std::optional<qint64> polarization = integerOf(a.polarization);
    // Polarization is checked separately because 0 is valid for it; it must be an integer from 0
    // to 3.
    if (a.polarization.isNull())
        dropped << QStringLiteral("no polarization");
    else if (!polarization || *polarization < 0 || *polarization > 3)
        dropped << QStringLiteral("polarization %1 is not 0-3").arg(quoted(a.polarization));
    if (!dropped.isEmpty()) {
        ++s.lost;
        ++m_result.transpondersLost;
        add(ProblemKind::TransponderDropped, s.positionShown, s.name,
            label + QStringLiteral(": ") + dropped.join(QStringLiteral(", ")) + QStringLiteral("; the receiver drops it"),
            true, line);
        return;
    }
    // From here on the transponder counts as kept, and the range and duplicate problems below do
    // not make it lost; it reaches m_result.transpondersKept only in closeSatellite.
    ++s.kept;

    QStringList wrong;
    // Optional attributes are checked only when present. The " or N" suffix names alsoAllowed only
    // when it lies outside the range, as in "fec_inner 12 is outside 0-10 or 15".
    for (const Range &r : kRanges) {
        const QString &value = a.*(r.field);
        if (value.isNull())
            continue;
        const std::optional<qint64> v = integerOf(value);
        if (!v)
            wrong << QStringLiteral("%1 %2 is not an integer").arg(QLatin1String(r.name), quoted(value));
        else if ((*v < r.low || *v > r.high) && *v != r.alsoAllowed)
            wrong << QStringLiteral("%1 %2 is outside %3-%4%5")
                         .arg(QLatin1String(r.name), value)
                         .arg(r.low)
                         .arg(r.high)
                         .arg(r.alsoAllowed < r.low || r.alsoAllowed > r.high
                                  ? QStringLiteral(" or %1").arg(r.alsoAllowed)
                                  : QString());
    }
    if (!wrong.isEmpty())
        add(ProblemKind::ValueOutOfRange, s.positionShown, s.name,
            label + QStringLiteral(": ") + wrong.join(QStringLiteral(", ")) + QStringLiteral("; the receiver tunes it wrongly"),
            false, line);

    // An absent or non-integer stream attribute keys as -1, the same as a written -1.
    auto streamValue = [](const QString &value) { return integerOf(value).value_or(-1); };
    const TransponderKey key{frequency,
                             *polarization,
                             symbolRate,
                             streamValue(a.isId),
                             streamValue(a.plsMode),
                             streamValue(a.plsCode),
                             streamValue(a.t2miPlp)};
    // Duplicates are looked for within one satellite only; the repeated transponder still counts
    // as kept.
    if (s.seen.count(key))
        add(ProblemKind::DuplicateTransponder, s.positionShown, s.name,
            label + QStringLiteral(": listed twice at this position"), false, line);
    else
        s.seen.insert(key);
}

void Checker::transponderOutside(qint64 line)
{
    ++m_result.transpondersLost;
    if (m_rootOk) // under a wrong root everything is lost already, said once
        add(ProblemKind::TransponderOutside, QString(), QString(),
            QStringLiteral("a transponder outside any satellite; the receiver ignores it"), true, line);
}

} // namespace

Result check(const QByteArray &document)
{
    Result result;
    Checker checker(result);
    // An oversized document is refused before parsing, and the one problem is all that gets
    // counted.
    if (document.size() > kMaxBytes) {
        checker.add(ProblemKind::TooLarge, QString(), QString(),
                    QStringLiteral("the file is larger than %1 MB; not read").arg(kMaxBytes / (1024 * 1024)), true, 0);
        return result;
    }
    checker.run(document);
    // stable_sort keeps problems of the same line in the order they were found; line-0 problems
    // such as a missing root come first.
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const Problem &a, const Problem &b) { return a.line < b.line; });
    return result;
}

Result checkLines(const QStringList &lines)
{
    QByteArray bytes;
    // Each line is Latin-1 encoded and followed by LF, and the lines are handed to check as one
    // document.
    for (const QString &line : lines) {
        bytes += line.toLatin1();
        bytes += '\n';
    }
    return check(bytes);
}

QString positionText(qint64 tenths)
{
    qint64 v = tenths;
    QChar side = QLatin1Char('E');
    // Tenths of a degree: a negative value is west, and 1801 to 3599 is shown as 3600 minus it,
    // west. 3550 gives "5.0W" and 192 gives "19.2E"; values from 3600 up are shown unchanged as
    // east.
    if (v < 0) {
        v = -v;
        side = QLatin1Char('W');
    } else if (v > 1800 && v < 3600) {
        v = 3600 - v;
        side = QLatin1Char('W');
    }
    return QStringLiteral("%1.%2").arg(v / 10).arg(v % 10) + side;
}

QString problemLine(const Problem &p)
{
    QString out;
    if (p.line > 0)
        out = QStringLiteral("line %1: ").arg(p.line);
    if (!p.position.isEmpty())
        out += p.position + QLatin1Char(' ');
    if (!p.satellite.isEmpty())
        out += p.satellite + QLatin1Char(' ');
    // The colon goes before the trailing blank: position "19.2E" and satellite "A" give "19.2E A:
    // ".
    if (!p.position.isEmpty() || !p.satellite.isEmpty())
        out.insert(out.size() - 1, QLatin1Char(':'));
    return out + p.text;
}

QString summaryLine(const Result &r)
{
    return QStringLiteral("%1 satellites, %2 transponders kept, %3 lost, %4 problems")
        .arg(r.satellites)
        .arg(r.transpondersKept)
        .arg(r.transpondersLost)
        .arg(r.problemCount);
}

QString problemsText(const Result &result, int maxLines)
{
    QStringList lines;
    for (const Problem &p : result.problems) {
        // At most maxLines problem lines are written; the remaining ones, including those never
        // listed because of the cap, are summed up in one "... and N more problems" line.
        if (lines.size() >= maxLines)
            break;
        lines << problemLine(p);
    }
    if (result.problemCount > lines.size())
        lines << QStringLiteral("... and %1 more problems").arg(result.problemCount - lines.size());
    lines << summaryLine(result);
    return lines.join(QLatin1Char('\n'));
}

} // namespace satcheck
