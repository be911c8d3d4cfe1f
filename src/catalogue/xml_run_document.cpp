#include "xml_run_document.h"

#include <algorithm>

namespace {
constexpr int kMaxQuotedPieces = 64;
constexpr int kMaxRunLength = 24;

bool isRunChar(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'); }
} // namespace

XmlRunDocument::XmlRunDocument(const QStringList &lines) { reset(lines); }

void XmlRunDocument::reset(const QStringList &lines)
{
    m_nodes.clear();
    m_quoted.clear();
    m_quotedScan.clear();
    m_closingLines.clear();
    m_runIds.clear();
    m_runLines.clear();
    m_runsContaining.clear();
    m_digitScan.clear();
    m_sequence = 0;
    m_satellitesLine = -1;
    m_nodes.reserve(size_t(lines.size()) * 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line l = addNode(lines.at(i), {i, kMin, kMin});
        if (lines.at(i).contains(QLatin1String("<satellites>")))
            m_satellitesLine = l;
    }
    m_baseCount = int(lines.size());
}

XmlRunDocument::Line XmlRunDocument::addNode(const QString &text, const Key &key)
{
    m_nodes.push_back({text, key, {}, -1});
    const Line l = Line(m_nodes.size() - 1);
    indexLine(l);
    return l;
}

void XmlRunDocument::indexLine(Line line)
{
    const QString &text = m_nodes[size_t(line)].text;
    if (text.contains(QLatin1String("</sat>")))
        m_closingLines << line;

    // Quoted pieces: the candidates for a satellite's search text.
    QVector<qsizetype> quotes, parens;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"'))
            quotes << i;
        else if (text[i] == QLatin1Char(' ') && i + 1 < text.size() && text[i + 1] == QLatin1Char('('))
            parens << i;
    }
    if (!quotes.isEmpty() && !parens.isEmpty()) {
        if (quotes.size() * parens.size() > kMaxQuotedPieces) {
            m_quotedScan << line;
        } else {
            for (qsizetype q : quotes)
                for (qsizetype p : parens)
                    if (p > q) {
                        QVector<Line> &list = m_quoted[text.mid(q + 1, p - q - 1)];
                        if (list.isEmpty() || list.last() != line)
                            list << line;
                    }
        }
    }

    // Digit runs.
    bool scanned = false;
    QVector<int> seen;
    for (qsizetype i = 0; i < text.size();) {
        if (!isRunChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isRunChar(text[j]))
            ++j;
        const qsizetype length = j - i;
        if (length > kMaxRunLength) {
            if (!scanned)
                m_digitScan << line;
            scanned = true;
        } else {
            const QString run = text.mid(i, length);
            auto it = m_runIds.find(run);
            if (it == m_runIds.end()) {
                const int id = int(m_runLines.size());
                it = m_runIds.insert(run, id);
                m_runLines.append(QVector<Line>());
                for (qsizetype from = 0; from < length; ++from)
                    for (qsizetype to = from + 1; to <= length; ++to) {
                        QVector<int> &runs = m_runsContaining[run.mid(from, to - from)];
                        if (runs.isEmpty() || runs.last() != id)
                            runs << id;
                    }
            }
            if (!seen.contains(*it)) {
                seen << *it;
                m_runLines[*it] << line;
            }
        }
        i = j;
    }
}

XmlRunDocument::Line XmlRunDocument::lastContaining(const QString &searchText) const
{
    Line best = -1;
    auto consider = [&](Line l) {
        if (best < 0 || m_nodes[size_t(best)].key < m_nodes[size_t(l)].key)
            best = l;
    };
    // The search text is '"' + name + " ("; its name is the key of the quoted-piece index.
    if (searchText.startsWith(QLatin1Char('"')) && searchText.endsWith(QLatin1String(" ("))) {
        const auto it = m_quoted.constFind(searchText.mid(1, searchText.size() - 3));
        if (it != m_quoted.constEnd())
            for (Line l : *it)
                consider(l);
        for (Line l : m_quotedScan)
            if (m_nodes[size_t(l)].text.contains(searchText))
                consider(l);
        return best;
    }
    for (size_t l = 0; l < m_nodes.size(); ++l)
        if (m_nodes[l].text.contains(searchText))
            consider(Line(l));
    return best;
}

XmlRunDocument::Line XmlRunDocument::insertSatellite(const QString &opening, const QString &closing)
{
    const qint64 base = m_nodes[size_t(m_satellitesLine)].key.base;
    const qint64 s = ++m_sequence;
    const Line open = addNode(opening, {base, -s, kMin});
    const Line close = addNode(closing, {base, -s, kMax});
    m_nodes[size_t(open)].closing = close;
    m_nodes[size_t(m_satellitesLine)].below << open;
    return open;
}

void XmlRunDocument::insertBelow(Line below, const QString &text)
{
    const qint64 s = ++m_sequence;
    const Key &k = m_nodes[size_t(below)].key;
    const Key key = below < m_baseCount ? Key{k.base, -s, kMin} : Key{k.base, k.second, -s};
    const Line l = addNode(text, key);
    m_nodes[size_t(below)].below << l;
}

XmlRunDocument::Line XmlRunDocument::lastClosingAtOrBelow(Line from) const
{
    Line last = -1;
    for (Line l : m_closingLines)
        if (last < 0 || m_nodes[size_t(last)].key < m_nodes[size_t(l)].key)
            last = l;
    if (last < 0 || m_nodes[size_t(last)].key < m_nodes[size_t(from)].key)
        return -1;
    return last;
}

bool XmlRunDocument::inRange(Line line, const Key &first, const Key *last) const
{
    const Key &k = m_nodes[size_t(line)].key;
    return first <= k && (!last || k <= *last);
}

bool XmlRunDocument::rangeContainsBoth(Line first, Line last, const QString &a, const QString &b) const
{
    return rangeContainsAll(first, last, a, b, QString());
}

bool XmlRunDocument::rangeContainsAll(Line first, Line last, const QString &a, const QString &b,
                                      const QString &also) const
{
    const Key firstKey = m_nodes[size_t(first)].key;
    const Key lastKey = last >= 0 ? m_nodes[size_t(last)].key : Key{};
    const Key *lastPtr = last >= 0 ? &lastKey : nullptr;
    auto matches = [&](Line l) {
        const QString &t = m_nodes[size_t(l)].text;
        return inRange(l, firstKey, lastPtr) && t.contains(a) && t.contains(b) && (also.isEmpty() || t.contains(also));
    };
    for (Line l : m_digitScan)
        if (matches(l))
            return true;

    // Walk the lines of whichever text has fewer candidate lines.
    auto candidates = [&](const QString &text, qsizetype *count) {
        const QVector<int> runs = m_runsContaining.value(text);
        *count = 0;
        for (int r : runs)
            *count += m_runLines[r].size();
        return runs;
    };
    qsizetype countA = 0, countB = 0;
    const QVector<int> runsA = candidates(a, &countA);
    const QVector<int> runsB = candidates(b, &countB);
    for (int r : (countA <= countB ? runsA : runsB))
        for (Line l : m_runLines[r])
            if (matches(l))
                return true;
    return false;
}

void XmlRunDocument::emitLine(Line line, QStringList &out) const
{
    const Node &n = m_nodes[size_t(line)];
    out << n.text;
    for (auto it = n.below.crbegin(); it != n.below.crend(); ++it)
        emitLine(*it, out);
    if (n.closing >= 0)
        out << m_nodes[size_t(n.closing)].text;
}

QStringList XmlRunDocument::lines() const
{
    QStringList out;
    out.reserve(qsizetype(m_nodes.size()));
    for (Line l = 0; l < m_baseCount; ++l)
        emitLine(l, out);
    return out;
}
