#pragma once
// The xml pane's lines while a scraper run owns them, with the indexes that keep a run over hundreds of
// satellites fast. Every answer is the one a plain scan of the flat list of lines would give:
//  - "the last line containing a text" for the satellite's search text comes from an index of every
//    piece that runs from a double quote to a later " (" with no double quote between;
//  - "some line between F and L contains both numbers" comes from an index of the digit runs of every line
//    (a number's text can only stand inside a run of digits and minus signs): each distinct run is indexed
//    by the texts inside it that a number of the scraper can have ("0", or up to 13 digits ending in
//    "000", with or without a minus sign);
//  - lines are never moved: a line's place is an ordering key, so inserting costs nothing for the others.
// The document comes from a file anyone may have written: indexes hold hashes, not copies of texts, and
// grow linearly with the document whatever its lines hold; no lookup falls back to scanning every line.
// New satellites go directly below the last "<satellites>" line and transponders directly below a
// satellite's opening line, always in front of what was inserted there before; lines() gives the result.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

class XmlRunDocument
{
public:
    using Line = int; // a line's handle; -1 for none

    explicit XmlRunDocument(const QStringList &lines = {});

    // Starts over with these lines (all earlier handles become invalid).
    void reset(const QStringList &lines);
    bool hasSatellitesLine() const { return m_satellitesLine >= 0; }

    // The last line, in document order, that contains searchText (a double quote, a name and " (").
    Line lastContaining(const QString &searchText) const;
    // Inserts an opening and a closing line directly below the last "<satellites>" line; returns the opening.
    Line insertSatellite(const QString &opening, const QString &closing);
    // Inserts a line directly below `below` (a base line or an opening line made by insertSatellite).
    void insertBelow(Line below, const QString &text);
    // The last line of the whole document containing "</sat>", when it stands at or below `from`; else -1.
    Line lastClosingAtOrBelow(Line from) const;
    // Whether a line from `first` to `last` (both included; last == -1: to the end) contains both texts.
    // Both texts must be numbers' decimal texts.
    bool rangeContainsBoth(Line first, Line last, const QString &a, const QString &b) const;
    // The same, where the line also contains `also` (any text; empty: no further condition).
    bool rangeContainsAll(Line first, Line last, const QString &a, const QString &b, const QString &also) const;

    QStringList lines() const;
    int lineCount() const { return int(m_nodes.size()); }

private:
    // Document order: base line i is (i, MIN, MIN); a line inserted below base line i with sequence s is
    // (i, -s, MIN); below such an opening line: transponders (i, -s, -t), its closing line (i, -s, MAX).
    struct Key {
        qint64 base, second, third;
        bool operator<(const Key &o) const { return std::tie(base, second, third) < std::tie(o.base, o.second, o.third); }
        bool operator<=(const Key &o) const { return !(o < *this); }
    };
    struct Node {
        QString text;
        Key key;
        QVector<Line> below;  // lines inserted directly below, in insertion order (shown newest first)
        Line closing = -1;    // for opening lines made by insertSatellite
    };
    static constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    static constexpr qint64 kMax = std::numeric_limits<qint64>::max();

    Line addNode(const QString &text, const Key &key);
    void indexLine(Line line);
    void emitLine(Line line, QStringList &out) const;
    bool inRange(Line line, const Key &first, const Key *last) const;

    std::vector<Node> m_nodes;
    int m_baseCount = 0;
    Line m_satellitesLine = -1;
    qint64 m_sequence = 0;

    using Entry = std::pair<quint64, int>; // a text's hash and a line or run
    quint64 hashOf(const QChar *text, qsizetype length) const;
    void addEntry(std::vector<Entry> &base, QHash<quint64, QVector<int>> &added, quint64 hash, int value);
    static void appendMatches(const std::vector<Entry> &base, const QHash<quint64, QVector<int>> &added,
                              quint64 hash, QVector<int> &out);
    void indexRun(const QString &run, int id);

    quint64 m_seed = 0;
    bool m_loading = false; // while reset() reads the document: entries go to the sorted base vectors

    // Search texts: hash of every text between a double quote and a later " (" (no quote between) -> lines.
    std::vector<Entry> m_quotedBase;
    QHash<quint64, QVector<Line>> m_quotedAdded;
    Line m_lastClosing = -1;         // the last line, in document order, containing "</sat>"
    // Digit runs: run text -> run; run -> lines; hash of a number's text inside a run -> runs.
    QHash<QString, int> m_runIds;
    QVector<QVector<Line>> m_runLines;
    std::vector<Entry> m_numbersBase;
    QHash<quint64, QVector<int>> m_numbersAdded;
    mutable QSet<QString> m_found; // ranges and number pairs known to be present
};
