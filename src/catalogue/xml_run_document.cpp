/*
 * Holds a document's lines together with an index of its <sat> elements by position key, so that a
 * run can reuse, refresh or add one element per position and then write the whole text back.
 * Elements are handles into m_elements. Document elements keep their line range, while run-made
 * elements keep only their opening and closing text. Nothing in m_lines is edited: removals are
 * flags in m_removed, and lines() rebuilds the output from those flags, the elements' texts and
 * m_madeOrder. A document element's added transponders appear only once refresh() has marked it
 * refreshed, so refresh has to come before addTransponder for such elements.
 */
#include "xml_run_document.h"

#include "xml_document.h"

#include <QRegularExpression>
#include <optional>

namespace {

// "<sat" followed by a blank, ">" or "/": not "<satellites>".
bool isSatOpening(QStringView trimmed)
{
    // "<sat>" passes on its '>' and "<sat/>" on its '/', while "<satellites>" fails on 'e'; a bare
    // "<sat" is too short.
    if (!trimmed.startsWith(QLatin1String("<sat")) || trimmed.size() < 5)
        return false;
    const QChar c = trimmed[4];
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('>') || c == QLatin1Char('/');
}

// An integer attribute of a line, read as the receiver reads it; none when absent or not an integer.
std::optional<qint64> integerAttribute(const QString &line, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Group 2 holds the digits, and group 1 with its back-reference makes the quotes match. A
    // value too large for qint64 fails toLongLong and counts as unreadable.
    const qint64 v = m.captured(2).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

const QRegularExpression &positionAttribute()
{
    static const QRegularExpression re(QStringLiteral("\\sposition\\s*=\\s*([\"'])(-?[0-9]+)\\1"));
    return re;
}

const QRegularExpression &frequencyAttribute()
{
    static const QRegularExpression re(QStringLiteral("\\sfrequency\\s*=\\s*([\"'])(-?[0-9]+)\\1"));
    return re;
}

} // namespace

XmlRunDocument::XmlRunDocument(const QStringList &lines) { reset(lines); }

// Folds any tenths into 0-3599. Example: -192 gives -192 % 3600 = -192, then +3600 gives 3408;
// 3600 gives 0.
qint64 XmlRunDocument::positionKey(qint64 tenths) { return ((tenths % 3600) + 3600) % 3600; }

void XmlRunDocument::reset(const QStringList &lines)
{
    m_lines = lines;
    m_removed.assign(size_t(lines.size()), false);
    m_openingOf.assign(size_t(lines.size()), -1);
    m_elements.clear();
    m_madeOrder.clear();
    m_documentAt.clear();
    m_runAt.clear();
    m_satellitesLine = -1;
    // The loop does not stop at a match, so the anchor is the last matching line.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (xmldoc::isSatellitesLine(lines.at(i)))
            m_satellitesLine = int(i);
    readElements();
}

// The document's <sat> elements that a run can refresh line by line: an opening line, body lines and a
// line holding only "</sat>", or one "<sat .../>" line, with an integer position. Anything else (an
// element on one line with its transponders, one never closed) is left exactly as it is.
void XmlRunDocument::readElements()
{
    int pendingOpen = -1;
    std::optional<qint64> pendingPosition;
    auto index = [this](int open, int close, qint64 position, bool selfClosing) {
        ElementState s;
        s.position = positionKey(position);
        s.open = open;
        s.close = close;
        s.selfClosing = selfClosing;
        s.opening = m_lines.at(open);
        const Element e = Element(m_elements.size());
        m_elements.push_back(std::move(s));
        m_openingOf[size_t(open)] = e;
        m_documentAt[positionKey(position)] << e;
    };
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QString &line = m_lines.at(i);
        const QStringView t = QStringView(line).trimmed();
        if (isSatOpening(t)) {
            // A new opening cancels one still waiting for its "</sat>".
            pendingOpen = -1;
            const std::optional<qint64> position = integerAttribute(line, positionAttribute());
            // A <sat> whose position cannot be read, or whose closing tag is on the same line, is
            // not indexed and stays as written.
            if (!position || line.contains(QLatin1String("</sat>")))
                continue;
            if (t.endsWith(QLatin1String("/>"))) {
                index(i, i, *position, true);
                continue;
            }
            pendingOpen = i;
            pendingPosition = position;
        } else if (pendingOpen >= 0 && t == QLatin1String("</sat>")) {
            // The closing line must be "</sat>" alone once trimmed; any other line holding "</sat"
            // or "<satellites" abandons the pending element below.
            index(pendingOpen, i, *pendingPosition, false);
            pendingOpen = -1;
        } else if (line.contains(QLatin1String("</sat")) || line.contains(QLatin1String("<satellites"))) {
            pendingOpen = -1; // an element this reading cannot follow
        }
    }
}

XmlRunDocument::Element XmlRunDocument::elementAt(qint64 position)
{
    const qint64 key = positionKey(position);
    const auto run = m_runAt.constFind(key);
    if (run != m_runAt.constEnd())
        return *run;
    const auto document = m_documentAt.constFind(key);
    if (document == m_documentAt.constEnd())
        return -1;
    // The first call caches the document's first element in m_runAt, so later calls return it even
    // after insertSatellite adds others at that position.
    const Element e = document->first();
    m_runAt.insert(key, e);
    return e;
}

XmlRunDocument::Element XmlRunDocument::insertSatellite(qint64 position, const QString &opening, const QString &closing)
{
    ElementState s;
    s.position = positionKey(position);
    s.made = true;
    s.opening = opening;
    s.closing = closing;
    const Element e = Element(m_elements.size());
    m_elements.push_back(std::move(s));
    // lines() writes m_madeOrder in reverse, so the newest made element lands directly below the
    // anchor. Made elements have no document lines (open and close stay -1).
    m_madeOrder << e;
    m_runAt.insert(positionKey(position), e);
    return e;
}

void XmlRunDocument::setOpening(Element e, const QString &opening) { m_elements[size_t(e)].opening = opening; }

void XmlRunDocument::setName(Element e, const QString &escapedName)
{
    static const QRegularExpression name(QStringLiteral("(\\sname\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    QString &opening = m_elements[size_t(e)].opening;
    const QRegularExpressionMatch m = name.match(opening);
    if (m.hasMatch())
        opening.replace(m.capturedStart(2), m.capturedLength(2), QLatin1Char('"') + escapedName + QLatin1Char('"'));
}

void XmlRunDocument::refresh(Element e, const std::function<bool(qint64)> &replaced, bool replaceUnreadable)
{
    ElementState &s = m_elements[size_t(e)];
    if (s.made || s.refreshed)
        return;
    s.refreshed = true;
    // m_documentAt lists elements in document order, so joined holds every document element at
    // this position.
    s.joined = m_documentAt.value(s.position);
    for (Element d : std::as_const(s.joined)) {
        const ElementState &j = m_elements[size_t(d)];
        for (int i = j.open + 1; i < j.close; ++i) {
            if (!m_lines.at(i).contains(QLatin1String("<transponder")))
                continue;
            const std::optional<qint64> frequency = integerAttribute(m_lines.at(i), frequencyAttribute());
            if (frequency ? replaced(*frequency) : replaceUnreadable) {
                m_removed[size_t(i)] = true;
                ++s.replaced;
            }
        }
        // A joined self-closing element has open == close, so its one line is flagged once.
        if (d != e) { // its other lines are written inside the first element
            m_removed[size_t(j.open)] = true;
            m_removed[size_t(j.close)] = true;
        }
    }
    if (s.selfClosing) {
        const qsizetype slash = s.opening.lastIndexOf(QLatin1String("/>"));
        // Example: "  <sat name="a" position="192"/>" loses the slash and becomes an opening tag,
        // and the closing becomes the indentation plus "</sat>", i.e. "  </sat>".
        s.opening.remove(slash, 1);
        s.closing = s.opening.left(qMax(qsizetype(0), s.opening.indexOf(QLatin1String("<sat")))) + QStringLiteral("</sat>");
    } else {
        s.closing = m_lines.at(s.close);
    }
}

bool XmlRunDocument::addTransponder(Element e, const TransponderKey &key, const QString &line)
{
    ElementState &s = m_elements[size_t(e)];
    // A duplicate key leaves the element unchanged and returns false.
    if (!s.keys.insert(key).second)
        return false;
    s.added << line;
    return true;
}

QVector<XmlRunDocument::Refresh> XmlRunDocument::refreshes() const
{
    QVector<Refresh> out;
    for (const ElementState &s : m_elements)
        if (s.refreshed)
            out.append({s.position, s.replaced, int(s.added.size())});
    return out;
}

QStringList XmlRunDocument::lines() const
{
    QStringList out;
    out.reserve(m_lines.size());
    auto writeElement = [&](const ElementState &s) {
        out << s.opening;
        for (auto it = s.added.crbegin(); it != s.added.crend(); ++it)
            out << *it;
    };
    const int n = int(m_lines.size());
    for (int i = 0; i < n; ++i) {
        const Element e = m_openingOf[size_t(i)];
        if (e >= 0) {
            const ElementState &s = m_elements[size_t(e)];
            if (s.refreshed) {
                writeElement(s);
                for (Element d : s.joined) {
                    const ElementState &j = m_elements[size_t(d)];
                    for (int k = j.open + 1; k < j.close; ++k)
                        if (!m_removed[size_t(k)])
                            out << m_lines.at(k);
                }
                out << s.closing;
                i = s.close;
                continue;
            }
            // A later element at a refreshed position: its body lines were already written inside
            // the first element, so the whole range is skipped.
            if (m_removed[size_t(i)]) { // joined into an earlier element at its position
                i = s.close;
                continue;
            }
        }
        if (!m_removed[size_t(i)])
            out << m_lines.at(i);
        // Made elements are written only when the document has an anchor line.
        if (i == m_satellitesLine)
            for (auto it = m_madeOrder.crbegin(); it != m_madeOrder.crend(); ++it) {
                writeElement(m_elements[size_t(*it)]);
                out << m_elements[size_t(*it)].closing;
            }
    }
    return out;
}
