#pragma once
// One transponder row of a listing page and its line in satellites.xml; the satellite element's lines.
// Pure functions over page lines, so that every rule can be checked with a table of examples.
#include "title_parse.h"
#include "xml_run_document.h"

#include <QString>
#include <QStringList>

struct Transponder {
    qint64 frequency = 0;  // kHz
    qint64 symbolRate = 0; // symbols/s
    int polarisation = 0;
    int fec = 0;
    int system = 0;
    int modulation = 0;
    // Only the pages since 2019 give these; -1: not given, and nothing is written for it.
    qint64 isId = -1;     // the stream of a multistream transponder
    qint64 plsMode = -1;  // 0 Root, 1 Gold, 2 Combo, with plsCode
    qint64 plsCode = -1;
    qint64 t2miPlp = -1;  // a T2-MI PLP, with t2miPid when the page gives one
    qint64 t2miPid = -1;
};

namespace transponder {

// The frequency cell's marker; a line holding it starts a transponder row.
QLatin1StringView rowMarker();
// The symbol-rate cell's marker, looked for five lines below the row marker.
QLatin1StringView symbolRateMarker();

// Frequencies at or above this (kHz) are Ku band, below it C band.
constexpr qint64 kKuBandFrom = 10700000;

bool isRow(const QString &line);

// The symbol-rate and FEC texts carry over from one row to the next when a row has no symbol-rate line.
struct CarriedTexts {
    QString symbolRate;
    QString fec;
};

// Reads the transponder whose row marker is on lines[i]. Lines i + 4 and i + 5 that lie beyond the
// page read as empty.
Transponder read(const QStringList &lines, qsizetype i, CarriedTexts &carried);

// A decimal integer text (optional sign, digits, nothing else) times 1000; 0 for any other text.
qint64 thousandfold(const QString &text);
int polarisationCode(const QString &letter);
int fecCode(const QString &fecText);

// Whether the band boxes take a transponder of this frequency.
bool takenByBand(qint64 frequency, bool kuBand, bool cBand);

QString line(const Transponder &t);
// The text that tells the streams of one multistream transponder apart: ` is_id="n"`; empty without a stream.
QString streamText(const Transponder &t);
// What makes two transponders of one position the same: frequency, polarization, symbol rate and stream.
XmlRunDocument::TransponderKey key(const Transponder &t);

} // namespace transponder

namespace satellite {

// A text as it stands inside a double-quoted attribute: "&", "<", ">" and '"' escaped.
QString escapedAttribute(const QString &text);
// The name as it stands inside the element's attribute.
QString attributeName(const QString &name);
// "Hot Bird 13F/13G (13.0E)": the name with its position, as the element's name attribute holds it.
QString fullName(const SatelliteTitle &title);
QString openingLine(const SatelliteTitle &title);
QString closingLine();

} // namespace satellite
