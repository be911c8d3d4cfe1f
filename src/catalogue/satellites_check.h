#pragma once
// satellites.xml read the way an enigma2 receiver reads it, so that a file that would lose satellites or
// transponders on the receiver is caught before it is saved or uploaded. One pure function over the
// document's bytes, shared by `sarvento-cli xml check`, Save xml and the upload question.
//
// What the receiver does with the file:
//  - a document that is not well-formed XML, or whose root is not <satellites>, gives no satellite at all;
//  - a <sat> needs a name and an integer position; positions are keyed modulo 360 degrees (-300 is 3300),
//    and a later <sat> at a position replaces the transponder list of an earlier one;
//  - a <transponder> is kept only with a non-zero integer frequency and symbol_rate and a polarization
//    of 0-3; other values outside the ranges the receiver knows are kept but tune wrongly.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace satcheck {

enum class ProblemKind {
    TooLarge,             // over kMaxBytes: not read at all
    NotWellFormed,        // the XML parser gives up: the receiver reads nothing
    WrongRoot,            // the root element is not <satellites>
    SatelliteWithoutName, // a <sat> without a name: its transponders are lost
    BadPosition,          // a <sat> whose position is missing or not an integer: its transponders are lost
    TransponderDropped,   // frequency or symbol_rate zero or not an integer, polarization not 0-3
    TransponderOutside,   // a <transponder> that is not inside a <sat>
    ValueOutOfRange,      // fec_inner, system, modulation, is_id, pls_mode, pls_code, t2mi_pid
    DuplicatePosition,    // a second <sat> at a position: the earlier element's transponders are lost
    DuplicateTransponder, // the same frequency, polarization, symbol rate and stream twice at a position
};

struct Problem {
    ProblemKind kind = ProblemKind::NotWellFormed;
    QString position;  // the position as the user reads it ("13.0E"), or the attribute as written; may be empty
    QString satellite; // the <sat> element's name attribute; empty outside a satellite
    QString text;      // what is wrong, in words
    bool losesData = false;
    qint64 line = 0;   // 1-based line of the document; 0 when unknown
};

struct Result {
    QVector<Problem> problems; // in document order, at most kMaxListedProblems
    qint64 problemCount = 0;   // every problem found, listed or not
    int satellites = 0;        // <sat> elements the receiver reads
    qint64 transpondersKept = 0;
    qint64 transpondersLost = 0;

    bool ok() const { return problemCount == 0; }
    bool losesData() const;
};

constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
constexpr int kMaxListedProblems = 10000;

// Checks the bytes of a satellites.xml file.
Result check(const QByteArray &document);
// Checks the xml pane's lines as they would be written to the file (single-byte text, LF line ends).
Result checkLines(const QStringList &lines);

// "13.0E", "30.0W", "0.8W" for a position in tenths of a degree (0-3599 or negative for west).
QString positionText(qint64 tenths);
// One line for a problem: "line 12: 13.0E Hotbird 13G (13.0E): TEXT".
QString problemLine(const Problem &problem);
// "N satellites, M transponders kept, K lost, P problems".
QString summaryLine(const Result &result);
// For a question box: the first maxLines problem lines, "... and N more problems" when there are more,
// then the summary line.
QString problemsText(const Result &result, int maxLines = 15);

} // namespace satcheck
