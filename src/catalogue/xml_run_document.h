#pragma once
// The xml pane's lines while a scraper run owns them. The receiver keeps one transponder list per
// orbital position, so the run keeps one <sat> element per position:
//  - the first page at a position makes a new element directly below the last "<satellites>" line, or
//    takes the document's first element of that position, which the run then refreshes: its transponder
//    lines of the bands the run takes go (those of later elements at that position too, whose opening
//    and closing lines go and whose other lines join the first), and the run's transponders come in;
//  - a transponder is one already in the element when frequency, polarization, symbol rate and stream
//    (is_id, pls_mode/pls_code, t2mi_plp_id) all equal one the run put there;
//  - every line of an element the run did not touch stays as it was, byte for byte.
// Opening the document is one pass over its lines; each transponder costs a hash look-up and an append,
// so a run stays linear in the document and the pages whatever the document holds.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

class XmlRunDocument
{
public:
    using Element = int; // an element's handle; -1 for none

    // What makes two transponders of one position the same transponder.
    struct TransponderKey {
        qint64 frequency = 0, polarization = 0, symbolRate = 0;
        qint64 isId = -1, plsMode = -1, plsCode = -1, t2miPlp = -1;
        bool operator<(const TransponderKey &o) const
        {
            return std::tie(frequency, polarization, symbolRate, isId, plsMode, plsCode, t2miPlp)
                   < std::tie(o.frequency, o.polarization, o.symbolRate, o.isId, o.plsMode, o.plsCode, o.t2miPlp);
        }
    };
    // An element of the document that the run refreshed.
    struct Refresh {
        qint64 position = 0; // tenths of a degree, 0-3599
        int replaced = 0;    // transponder lines that went
        int now = 0;         // transponders the run put in
    };

    explicit XmlRunDocument(const QStringList &lines = {});

    // Starts over with these lines (all earlier handles become invalid).
    void reset(const QStringList &lines);
    bool hasSatellitesLine() const { return m_satellitesLine >= 0; }

    // The position key the receiver uses: tenths of a degree, 0-3599 (west written negative or not).
    static qint64 positionKey(qint64 tenths);

    // The run's element at this position: one it made or refreshed, else the document's first element
    // there (not yet refreshed), else -1.
    Element elementAt(qint64 position);
    // A new element directly below the last "<satellites>" line, in front of those the run made before.
    Element insertSatellite(qint64 position, const QString &opening, const QString &closing);
    bool madeByRun(Element e) const { return m_elements[size_t(e)].made; }
    // Replaces the opening line of an element the run made.
    void setOpening(Element e, const QString &opening);
    // Sets the name attribute of a document's element (the rest of its opening line stays).
    void setName(Element e, const QString &escapedName);

    // Called before the first transponder of a page at this element: the first time, the element's
    // transponder lines for which `replaced` says yes (given their frequency; lines whose frequency
    // cannot be read go when `replaceUnreadable`) are removed, and later elements at its position are
    // joined into it. Nothing happens for an element the run made.
    void refresh(Element e, const std::function<bool(qint64 frequency)> &replaced, bool replaceUnreadable);
    // Puts the line directly below the element's opening line unless the run already put the same
    // transponder there; returns whether it did.
    bool addTransponder(Element e, const TransponderKey &key, const QString &line);

    QVector<Refresh> refreshes() const;
    QStringList lines() const;
    int lineCount() const { return int(m_lines.size()); }

private:
    struct ElementState {
        qint64 position = 0;
        bool made = false;            // made by this run
        int open = -1, close = -1;    // document lines; close == open for "<sat .../>"
        bool selfClosing = false;
        QString opening;              // the opening line as it will be written
        QString closing;              // for elements the run made
        QVector<Element> joined;      // document elements at the same position, in order, itself first
        bool refreshed = false;
        int replaced = 0;
        QStringList added;            // newest last; written newest first
        std::set<TransponderKey> keys;
    };

    void readElements();

    QStringList m_lines;
    std::vector<bool> m_removed;       // document lines that go
    std::vector<Element> m_openingOf;  // document line -> element opening there, or -1
    std::vector<ElementState> m_elements;
    QVector<Element> m_madeOrder;      // elements the run made, oldest first
    QHash<qint64, QVector<Element>> m_documentAt; // position -> the document's elements, in order
    QHash<qint64, Element> m_runAt;               // position -> the run's element
    int m_satellitesLine = -1;
};
