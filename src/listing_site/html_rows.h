#pragma once
// The rules of the listing site's pages since 2019, over the text of table cells (each cell as its lines
// of text, as html::Document::textLines gives them). Pure functions, so a table of examples checks them.
//
// A transponder row has a frequency cell ("10719 V", "11458.2 H") and, in a later cell, a system cell
// whose first line is DVB-S, DVB-S2 or DVB-S2X. The symbol rate and FEC stand either in a cell of their
// own ("27500-3/4", the modulation on its next line: 2019-2020) or further down the system cell
// ("8PSK", "27500 3/4": since 2021). Rows without them, and rows of other systems, are no transponders.
#include "transponder_row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace htmlrows {

using Cell = QStringList;

// The frequency cell's first line: frequency in kHz and the polarisation letter.
struct Frequency {
    qint64 kHz = 0;
    QString polarisation;
};
std::optional<Frequency> frequencyOf(const QString &firstLine);

// The transponder of a table row, or none when the row is no transponder a DVB-S tuner can take.
std::optional<Transponder> transponderOf(const QList<Cell> &cells);

// FEC codes of the pages since 2019: the full rate text ("9/10", "6/7", "?"); 0 for an unknown rate.
int fecCode(const QString &rate);

// An orbital position cell of a region page: "13.0°E", "0.8°W".
bool isPosition(const QString &firstLine);

// Whether a link found on an index page (already resolved against it) leads to a satellite page of the
// same site: http or https, the index page's host (with or without "www."), not the index page itself,
// and not into the site's mux, provider, package or channel folders.
bool isSatelliteLink(const QUrl &link, const QUrl &indexPage);

} // namespace htmlrows
