#pragma once
// The satellite's name and orbital position, read from the title line of a listing page,
// for example "<title>Hot Bird 6/8/9 at 13.0°E - LyngSat</title>".
#include <QString>

struct SatelliteTitle {
    QString name;      // with "&" as "/", "<" and ">" as "-"
    QString degrees;   // whole degrees: "13"
    QString tenths;    // the digits after the decimal point: "0"
    QString direction; // "E" or "W" (one character of the line)
    QString position;  // tenths of a degree, signed: "130", "-300"; kept when the direction is neither
};

namespace title {

// True for the lines the parse is applied to.
bool isTitleLine(const QString &line);

// Reads name, degrees, tenths and direction from a title line. The title is taken to start at the
// line's first character. A piece whose delimiters are missing reads as empty; nothing is read from
// outside the line.
void parse(const QString &line, SatelliteTitle &title);

// Whether the title can stand in satellites.xml: degrees and tenths are digits, the direction E or W.
// Anything else (an error page's title, markup where the numbers should be) counts as no title.
bool isWellFormed(const SatelliteTitle &title);

// Computes the position text from degrees, tenths and direction; leaves it unchanged unless the
// direction is "E" or "W".
void updatePosition(SatelliteTitle &title);

// The text from 1-based position `from`, at most `count` characters; empty when the start lies
// outside the line or the count is not positive.
QString piece(const QString &line, qsizetype from, qsizetype count);

} // namespace title
