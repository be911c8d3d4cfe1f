/*
 * Reads pages parsed by html::Document. Satellite pages give a one-line title and the transponders
 * of table rows; region pages give satellite links from rows grouped under a position cell. Both
 * methods always return true, so this layout accepts any page.
 */
#include "layout_html.h"

#include "html_document.h"
#include "html_rows.h"

#include <QHash>

namespace {

QList<html::Node *> cellsOf(html::Node *row) { return html::Document::children(row, {"td", "th"}); }

QString firstLine(html::Node *cell)
{
    // Only the cell's first text line, or an empty string when it has none.
    return html::Document::textLines(cell, 1, true).value(0);
}

} // namespace

bool LayoutHtml::readSatellitePage(const ListingPage &page, SatellitePageReading &reading)
{
    const html::Document doc(page.bytes);
    QString text = doc.firstElementText("title");
    if (!text.isNull()) {
        // The title line as the 2008 rules read it: the title at the line's start, on one line.
        for (QChar &c : text)
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
                c = QLatin1Char(' ');
        reading.titleLines << QStringLiteral("<title>") + text + QStringLiteral("</title>");
    }
    QVector<Transponder> &rows = reading.rows;
    doc.forEachElement("tr", [&rows](html::Node *tr) {
        const QList<html::Node *> cells = cellsOf(tr);
        // Most rows are channel rows: look at the whole row only when a cell starts with a frequency.
        bool frequencyCell = false;
        for (html::Node *c : cells)
            if ((frequencyCell = html::Document::textStartsWithDigit(c) && htmlrows::frequencyOf(firstLine(c)).has_value()))
                break;
        if (!frequencyCell)
            return;
        QList<htmlrows::Cell> texts;
        for (html::Node *c : cells)
            texts << html::Document::textLines(c, 32, true);
        if (const std::optional<Transponder> t = htmlrows::transponderOf(texts))
            rows << *t;
    });
    return true;
}

bool LayoutHtml::readIndexPage(const ListingPage &page, QStringList &links)
{
    const html::Document doc(page.bytes);
    // Counts are kept per parent element, so a rowspan in one table section never covers rows of
    // another.
    QHash<html::Node *, int> groupRowsLeft; // per table section: rows still covered by a position cell
    doc.forEachElement("tr", [&](html::Node *tr) {
        const QList<html::Node *> cells = cellsOf(tr);
        if (cells.isEmpty())
            return;
        html::Node *section = html::Document::parentOf(tr);
        html::Node *satelliteCell = nullptr;
        if (cells.size() >= 2 && htmlrows::isPosition(firstLine(cells.first()))) {
            bool ok = false;
            const int span = html::Document::attribute(cells.first(), "rowspan").trimmed().toInt(&ok);
            // A rowspan of 3 leaves 2 further rows that begin with the satellite cell; a missing,
            // non-numeric or 1 value leaves 0, and a larger span is capped at 9999 further rows.
            groupRowsLeft[section] = ok && span > 1 ? std::min(span, 10000) - 1 : 0;
            satelliteCell = cells.at(1);
        } else if (groupRowsLeft.value(section) > 0) {
            --groupRowsLeft[section];
            satelliteCell = cells.first();
        }
        if (!satelliteCell)
            return;
        const QString href = html::Document::firstLinkTarget(satelliteCell);
        // A cell without a link adds nothing, but its row has already counted down the group.
        if (href.isNull())
            return;
        const QUrl link = page.url.resolved(QUrl(href.trimmed()));
        if (htmlrows::isSatelliteLink(link, page.url))
            links << link.toString();
    });
    return true;
}
