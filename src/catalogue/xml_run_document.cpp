#include "xml_run_document.h"

#include "xml_document.h"

#include <QRandomGenerator>
#include <algorithm>

namespace {
// The longest number text the scraper asks about: "-2147483648000".
constexpr int kMaxNumberLength = 14;
// Past this length a candidate line is checked through the run index instead of by its text.
constexpr qsizetype kLongLine = 1024;

bool isRunChar(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Number texts are coded exactly (base 12, no zero symbol): no two texts share a code.
quint64 symbolOf(QChar c) { return c == QLatin1Char('-') ? 11 : quint64(c.unicode() - '0') + 1; }

// The code of a number text the scraper asks about ("0", or an optional minus, a digit 1-9, more digits,
// ending in "000", at most 14 characters); 0 for any other text.
quint64 numberCode(const QString &text)
{
    if (text == QLatin1String("0"))
        return symbolOf(QLatin1Char('0'));
    const qsizetype n = text.size();
    const qsizetype first = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (n > kMaxNumberLength || n - first < 4 || text[first] == QLatin1Char('0') || !text.endsWith(QLatin1String("000")))
        return 0;
    quint64 code = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= first && !isDigit(text[i]))
            return 0;
        code = code * 12 + symbolOf(text[i]);
    }
    return code;
}
} // namespace

XmlRunDocument::XmlRunDocument(const QStringList &lines) { reset(lines); }

void XmlRunDocument::reset(const QStringList &lines)
{
    m_nodes.clear();
    m_quotedBase.clear();
    m_quotedAdded.clear();
    m_lastClosing = -1;
    m_runIds.clear();
    m_runLines.clear();
    m_numbersBase.clear();
    m_numbersAdded.clear();
    m_found.clear();
    m_sequence = 0;
    m_satellitesLine = -1;
    m_seed = QRandomGenerator::global()->generate64();
    m_nodes.reserve(size_t(lines.size()) * 2);
    m_loading = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line l = addNode(lines.at(i), {i, kMin, kMin});
        if (xmldoc::isSatellitesLine(lines.at(i)))
            m_satellitesLine = l;
    }
    m_loading = false;
    for (std::vector<Entry> *v : {&m_quotedBase, &m_numbersBase}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
        v->shrink_to_fit();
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

quint64 XmlRunDocument::hashOf(const QChar *text, qsizetype length) const
{
    quint64 h = m_seed;
    for (qsizetype i = 0; i < length; ++i)
        h = (h ^ text[i].unicode()) * 0x100000001b3ULL;
    return h;
}

void XmlRunDocument::addEntry(std::vector<Entry> &base, QHash<quint64, QVector<int>> &added, quint64 hash, int value)
{
    if (m_loading) {
        base.emplace_back(hash, value); // sorted and made unique once the document is read
        return;
    }
    QVector<int> &list = added[hash];
    if (list.isEmpty() || list.last() != value)
        list << value;
}

void XmlRunDocument::appendMatches(const std::vector<Entry> &base, const QHash<quint64, QVector<int>> &added,
                                   quint64 hash, QVector<int> &out)
{
    const auto range = std::equal_range(base.begin(), base.end(), Entry{hash, std::numeric_limits<int>::min()},
                                        [](const Entry &x, const Entry &y) { return x.first < y.first; });
    for (auto it = range.first; it != range.second; ++it)
        out << it->second;
    const auto it = added.constFind(hash);
    if (it != added.constEnd())
        out += *it;
}

void XmlRunDocument::indexRun(const QString &run, int id)
{
    // Every text inside the run that a number of the scraper can have, each once.
    std::vector<quint64> codes;
    const qsizetype n = run.size();
    for (qsizetype s = 0; s < n; ++s) {
        const QChar c = run[s];
        if (c == QLatin1Char('0')) {
            codes.push_back(symbolOf(c));
            continue;
        }
        const bool minus = c == QLatin1Char('-');
        if (!(minus ? s + 1 < n && isDigit(run[s + 1]) && run[s + 1] != QLatin1Char('0') : isDigit(c)))
            continue;
        quint64 code = symbolOf(c);
        int zeros = 0;
        for (qsizetype e = s + 1; e < n && e - s < kMaxNumberLength; ++e) {
            if (!isDigit(run[e]))
                break;
            code = code * 12 + symbolOf(run[e]);
            zeros = run[e] == QLatin1Char('0') ? zeros + 1 : 0;
            if (zeros >= 3 && e - s + 1 - (minus ? 1 : 0) >= 4)
                codes.push_back(code);
        }
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    for (quint64 code : codes)
        addEntry(m_numbersBase, m_numbersAdded, code, id);
}

void XmlRunDocument::indexLine(Line line)
{
    const QString &text = m_nodes[size_t(line)].text;
    if (text.contains(QLatin1String("</sat>"))
        && (m_lastClosing < 0 || m_nodes[size_t(m_lastClosing)].key < m_nodes[size_t(line)].key))
        m_lastClosing = line;

    // Quoted pieces: from a double quote up to each later " (" before the next double quote.
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    quint64 h = 0;
    bool inPiece = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (c == QLatin1Char('"')) {
            inPiece = true;
            h = m_seed;
            continue;
        }
        if (!inPiece)
            continue;
        if (c == QLatin1Char(' ') && i + 1 < n && data[i + 1] == QLatin1Char('('))
            addEntry(m_quotedBase, m_quotedAdded, h, line);
        h = (h ^ c.unicode()) * 0x100000001b3ULL;
    }

    // Digit runs.
    for (qsizetype i = 0; i < n;) {
        if (!isRunChar(data[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isRunChar(data[j]))
            ++j;
        const QString run = text.mid(i, j - i);
        auto it = m_runIds.find(run);
        if (it == m_runIds.end()) {
            const int id = int(m_runLines.size());
            it = m_runIds.insert(run, id);
            m_runLines.append(QVector<Line>());
            indexRun(run, id);
        }
        QVector<Line> &lines = m_runLines[*it];
        if (lines.isEmpty() || lines.last() != line) // lines are indexed one at a time, in handle order
            lines << line;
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
    // The search text is '"' + name + " (" with no double quote in the name: a quoted piece of the index.
    const bool quotedPiece = searchText.size() >= 3 && searchText.startsWith(QLatin1Char('"'))
                             && searchText.endsWith(QLatin1String(" ("));
    const QStringView name = quotedPiece ? QStringView(searchText).mid(1, searchText.size() - 3) : QStringView();
    if (quotedPiece && !name.contains(QLatin1Char('"'))) {
        QVector<int> candidates;
        appendMatches(m_quotedBase, m_quotedAdded, hashOf(name.data(), name.size()), candidates);
        for (Line l : candidates)
            if ((best < 0 || m_nodes[size_t(best)].key < m_nodes[size_t(l)].key)
                && m_nodes[size_t(l)].text.contains(searchText)) // a hash may be shared
                best = l;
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
    if (m_lastClosing < 0 || m_nodes[size_t(m_lastClosing)].key < m_nodes[size_t(from)].key)
        return -1;
    return m_lastClosing;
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

    const quint64 codeA = numberCode(a), codeB = numberCode(b);
    if (!codeA || !codeB) { // not a number text of the scraper: the plain scan
        for (size_t l = 0; l < m_nodes.size(); ++l)
            if (inRange(Line(l), firstKey, lastPtr) && m_nodes[l].text.contains(a) && m_nodes[l].text.contains(b)
                && m_nodes[l].text.contains(also))
                return true;
        return false;
    }

    // A range that once held both texts always does (lines are only added, and in place): a page that
    // lists the same transponder many times asks once.
    const QString memoKey = QString::number(first) + QLatin1Char(' ') + QString::number(last) + QLatin1Char(' ') + a
                            + QLatin1Char(' ') + b + QLatin1Char(' ') + also;
    if (m_found.contains(memoKey))
        return true;

    // Walk the lines of whichever text has fewer candidate lines; each of them contains that text.
    QVector<int> runsA, runsB;
    appendMatches(m_numbersBase, m_numbersAdded, codeA, runsA);
    appendMatches(m_numbersBase, m_numbersAdded, codeB, runsB);
    auto lineCount = [&](const QVector<int> &runs) {
        qsizetype count = 0;
        for (int r : runs)
            count += m_runLines[r].size();
        return count;
    };
    const bool walkA = lineCount(runsA) <= lineCount(runsB);
    const QVector<int> &walked = walkA ? runsA : runsB;
    const QVector<int> &other = walkA ? runsB : runsA;
    const QString &otherText = walkA ? b : a;
    auto containsOther = [&](Line l) {
        const QString &t = m_nodes[size_t(l)].text;
        if (t.size() <= kLongLine)
            return t.contains(otherText);
        // A long line: whether one of the other text's runs stands in it (each run's lines are in order).
        return std::any_of(other.cbegin(), other.cend(), [&](int r) {
            return std::binary_search(m_runLines[r].cbegin(), m_runLines[r].cend(), l);
        });
    };
    for (int r : walked)
        for (Line l : m_runLines[r])
            if (inRange(l, firstKey, lastPtr) && containsOther(l) && m_nodes[size_t(l)].text.contains(also)) {
                m_found.insert(memoKey);
                return true;
            }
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
