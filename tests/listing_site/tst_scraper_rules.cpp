// The scrapers' exact rules as tables of examples, and the indexed run checked line for line against a
// plain re-telling of the scan over a flat list of lines.
#include "index_scraper.h"
#include "satellites_check.h"
#include "page_lines.h"
#include "title_parse.h"
#include "transponder_row.h"
#include "transponder_scraper.h"
#include "xml_document.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <optional>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "file_size_limit.h"

namespace {

// The degree sign U+00B0, which sits between the tenths and the direction in the page titles
// below.
const QString kDeg = QString(QChar(0xB0));

// The run as a plain list of lines would do it: every step scans the whole list again.
struct FlatRun {
    // One refreshable element as line indexes into pane, with -1 for not found. A self-closing
    // element has open == close. key is the position normalised by keyOf.
    struct Element {
        qsizetype open = -1, close = -1;
        bool selfClosing = false;
        qint64 key = 0;
    };
    // Per-position state for the whole run. made marks an element the run created, and refreshed
    // marks a document element whose transponders were cleared once. replaced counts the removed
    // transponders and now counts the added ones.
    struct Position {
        QStringList names;
        bool made = false, refreshed = false;
        int replaced = 0, now = 0;
        QSet<QString> transponders; // the run's, as key texts
    };

    // The document's lines, edited in place page by page.
    QStringList pane;
    // Kept across pages: each page parses on top of the previous title, so a page without a
    // well-formed title goes on with the last one.
    SatelliteTitle title;
    // Shared by every row of every page, so a value a row leaves out can come from an earlier row,
    // as carriedRateAndLineSyntax shows for the rate.
    transponder::CarriedTexts carried;
    bool ku = true, c = true;
    // Becomes true at the first well-formed title; until then every page counts as one without a
    // satellite.
    bool titleRead = false;
    int added = 0;
    int withoutSatellite = 0;
    QMap<qint64, Position> positions;

    // Maps tenths of a degree into 0..3599, so a west position written as negative meets the same
    // element as 3600 minus it: -10 gives ((-10 % 3600) + 3600) % 3600 = 3590.
    static qint64 keyOf(qint64 tenths) { return ((tenths % 3600) + 3600) % 3600; }
    static std::optional<qint64> attributeOf(const QString &line, const char *name)
    {
        // The attribute must follow whitespace and hold an optionally negative integer; the
        // backreference makes the closing quote match the opening one, double or single.
        const QRegularExpression re(QStringLiteral("\\s%1\\s*=\\s*([\"'])(-?[0-9]+)\\1").arg(QLatin1String(name)));
        const QRegularExpressionMatch m = re.match(line);
        bool ok = false;
        // nullopt when the attribute is absent, not an integer (frequency="x"), or too large for
        // qint64, since toLongLong then fails.
        const qint64 v = m.hasMatch() ? m.captured(2).toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }

    // The elements the run can refresh: opening line, body, a "</sat>" line; or one "<sat .../>" line.
    QVector<Element> elements() const
    {
        QVector<Element> out;
        Element open;
        for (qsizetype i = 0; i < pane.size(); ++i) {
            const QString t = pane[i].trimmed();
            // Matches "<sat" followed by a space, tab, '>' or '/', so "<satellites" never matches.
            // Any match drops an element still open, which then lacks its closing line and is not
            // recorded.
            if (QRegularExpression(QStringLiteral("^<sat[ \\t>/]")).match(t).hasMatch()) {
                open.open = -1;
                const std::optional<qint64> p = attributeOf(pane[i], "position");
                // A sat line without a position, or one that closes on the same line, is never
                // refreshable; the element scan skips it.
                if (!p || pane[i].contains(QLatin1String("</sat>")))
                    continue;
                if (t.endsWith(QLatin1String("/>")))
                    out.append({i, i, true, keyOf(*p)});
                else
                    open = {i, -1, false, keyOf(*p)};
            } else if (open.open >= 0 && t == QLatin1String("</sat>")) {
                open.close = i;
                out.append(open);
                open.open = -1;
            } else if (pane[i].contains(QLatin1String("</sat")) || pane[i].contains(QLatin1String("<satellites"))) {
                open.open = -1;
            }
        }
        return out;
    }

    // Rescans the whole pane on every call; the indexes go stale after any edit, so callers ask
    // again after changing pane.
    QVector<Element> elementsAt(qint64 key) const
    {
        QVector<Element> out;
        for (const Element &e : elements())
            if (e.key == key)
                out << e;
        return out;
    }

    // Folds every element at the key into the first one. The first's opening line stays, followed
    // by the body lines of all of them minus the transponders the run's bands take, then the
    // first's closing line. Later elements at the key vanish. Needs at least one element at the
    // key.
    void refresh(qint64 key, Position &pos)
    {
        const QVector<Element> els = elementsAt(key);
        const Element first = els.first();
        QStringList body;
        for (const Element &e : els)
            for (qsizetype j = e.open + 1; j < e.close; ++j) {
                const std::optional<qint64> f = attributeOf(pane[j], "frequency");
                // A transponder with a readable frequency is removed when its band is taken; one
                // without a readable frequency is removed only when both bands are taken.
                if (pane[j].contains(QLatin1String("<transponder")) && (f ? transponder::takenByBand(*f, ku, c) : ku && c))
                    ++pos.replaced;
                else
                    body << pane[j];
            }
        QString opening = pane[first.open], closing;
        // A self-closing opening loses the '/' of its last "/>", which turns "position=\"-5\" />"
        // into "position=\"-5\" >". It gets a "</sat>" indented by the same text that comes before
        // its "<sat".
        if (first.selfClosing) {
            opening.remove(opening.lastIndexOf(QLatin1String("/>")), 1);
            closing = opening.left(opening.indexOf(QLatin1String("<sat"))) + QStringLiteral("</sat>");
        } else {
            closing = pane[first.close];
        }
        QStringList out = pane.mid(0, first.open);
        out << opening << body << closing;
        // The lines after the first element are kept unless they fall inside a later element at
        // the same key, which the merge has already used.
        for (qsizetype i = first.close + 1; i < pane.size(); ++i) {
            const bool inLater = std::any_of(els.begin() + 1, els.end(),
                                             [i](const Element &e) { return i >= e.open && i <= e.close; });
            if (!inLater)
                out << pane[i];
        }
        pane = out;
        // Marks the position, so later pages of the run at this position add transponders without
        // clearing again.
        pos.refreshed = true;
    }

    // Plays one page the way the scraper's scanPage is expected to, working on the flat line list
    // only.
    void page(const QStringList &lines)
    {
        bool titled = false;
        // Every title line on the page is tried in turn. A malformed one leaves the current title,
        // and a later well-formed one wins.
        for (const QString &line : lines) {
            if (!line.contains(QLatin1String("<title>")))
                continue;
            SatelliteTitle read = title;
            title::parse(line, read);
            if (!title::isWellFormed(read))
                continue;
            title::updatePosition(read);
            title = read;
            titleRead = titled = true;
        }
        QVector<Transponder> rows;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(transponder::rowMarker()))
                rows << transponder::read(lines, i, carried);
        bool positionOk = false;
        const qint64 position = title.position.toLongLong(&positionOk);
        // A page is counted and skipped in three cases: no well-formed title yet in the run, no
        // title of its own and no rows, or a position that is not an integer. A page without a
        // title but with rows goes under the previous title.
        if (!titleRead || (!titled && rows.isEmpty()) || !positionOk) {
            ++withoutSatellite;
            return;
        }
        const qint64 key = keyOf(position);
        const bool known = positions.contains(key);
        Position &pos = positions[key];
        // An element is made only for a position that is new to the run and absent from the
        // document. It goes right after the last satellites line, or at index 0 when there is no
        // such line.
        if (!known && elementsAt(key).isEmpty()) {
            qsizetype ins = -1;
            for (qsizetype i = 0; i < pane.size(); ++i)
                if (xmldoc::isSatellitesLine(pane[i]))
                    ins = i;
            pane.insert(ins + 1, satellite::openingLine(title));
            pane.insert(ins + 2, satellite::closingLine());
            pos.made = true;
        }
        // The names join in the order they first appear, with " & ". Escaping later turns this
        // into "&amp;", as the expected lines in onePositionOneElement show.
        if (!pos.names.contains(title.name))
            pos.names << title.name;
        SatelliteTitle joined = title;
        joined.name = pos.names.join(QStringLiteral(" & "));
        // A made element gets the joined names on every page. A document element is refreshed and
        // renamed only by a page with rows, so a page without transponders leaves it untouched.
        if (pos.made) {
            pane[elementsAt(key).first().open] = satellite::openingLine(joined);
        } else if (!rows.isEmpty()) {
            if (!pos.refreshed)
                refresh(key, pos);
            QString &opening = pane[elementsAt(key).first().open];
            // Replaces the name attribute's value in either quote style with the escaped full
            // name, always in double quotes.
            const QRegularExpressionMatch m
                = QRegularExpression(QStringLiteral("(\\sname\\s*=\\s*)(\"[^\"]*\"|'[^']*')")).match(opening);
            if (m.hasMatch())
                opening.replace(m.capturedStart(2), m.capturedLength(2),
                                "\"" + satellite::escapedAttribute(satellite::fullName(joined)) + "\"");
        }
        // Every new row goes right after the opening line, so the rows end up in reverse order of
        // arrival: in onePositionOneElement 11200 comes before 12380, which comes before the two
        // 10747 rows.
        const qsizetype open = elementsAt(key).first().open;
        for (const Transponder &t : std::as_const(rows)) {
            // The PLS mode and code count only as a pair; when either is negative, both go into
            // the key as -1.
            const bool pls = t.plsMode >= 0 && t.plsCode >= 0;
            const QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                     .arg(t.frequency).arg(t.polarisation).arg(t.symbolRate).arg(t.isId)
                                     .arg(pls ? t.plsMode : -1).arg(pls ? t.plsCode : -1).arg(t.t2miPlp);
            // The key text leaves out the FEC, so a second row with the same frequency,
            // polarisation, rate and stream but another FEC is a duplicate, like 12380 at 3/4
            // after 5/6.
            if (!transponder::takenByBand(t.frequency, ku, c) || pos.transponders.contains(text))
                continue;
            pos.transponders.insert(text);
            ++added;
            ++pos.now;
            pane.insert(open + 1, transponder::line(t));
        }
    }

    // One note for each refreshed position that lost or gained transponders, in key order; a made
    // element never gets a note.
    QStringList notes() const
    {
        QStringList out;
        for (auto it = positions.cbegin(); it != positions.cend(); ++it)
            if (it->refreshed && (it->replaced > 0 || it->now > 0))
                out << QStringLiteral("%1: %2 transponders replaced by %3")
                           .arg(satcheck::positionText(it.key())).arg(it->replaced).arg(it->now);
        return out;
    }
};

QStringList row(const QString &freq, const QString &pol, const QString &system, const QString &rateCell)
{
    // The first line holds the row marker, with frequency and polarisation in bold. Three filler
    // cells come next, then the system cell and the rate cell. A null rateCell gives a cell
    // without the rate markup, so the read falls back on a carried rate.
    return {QStringLiteral("<tr><td align=\"center\"><font face=\"Verdana\" size=2><b>%1 %2</b><br></font></td>").arg(freq, pol),
            QStringLiteral("<td>a</td>"), QStringLiteral("<td>b</td>"), QStringLiteral("<td>c</td>"),
            QStringLiteral("<td><font face=\"Verdana\" size=1>%1</font></td>").arg(system),
            rateCell.isNull() ? QStringLiteral("<td>none</td>")
                              : QStringLiteral("<td colspan=2><font face=\"Verdana\" size=1>%1</font></td>").arg(rateCell)};
}

// A null titleText gives a page with no title line, and any title gets the site suffix appended as
// on real pages.
QStringList pageOf(const QString &titleText, const QList<QStringList> &rows)
{
    QStringList p{QStringLiteral("<html>")};
    if (!titleText.isNull())
        p << QStringLiteral("<title>") + titleText + QStringLiteral(" - LyngSat</title>");
    for (const QStringList &r : rows)
        p << r;
    p << QStringLiteral("</html>");
    return p;
}

QStringList fixture(const QString &name)
{
    QFile f(QStringLiteral(SCRAPER_FIXTURES "/") + name);
    // A file that cannot be opened gives an empty page.
    return f.open(QIODevice::ReadOnly) ? pagelines::split(f.readAll()) : QStringList();
}

} // namespace

class TstScraperRules : public QObject
{
    Q_OBJECT
private slots:
    void titleParse_data()
    {
        QTest::addColumn<QString>("line");
        // Positions are signed tenths of a degree, negative for west: 30.0°W gives -300. The name
        // swaps "&" for " / " and angle brackets for "-".
        QTest::addColumn<QStringList>("expected"); // name, degrees, tenths, direction, position
        QTest::newRow("east") << "<title>Hot Bird 6/8/9 at 13.0" + kDeg + "E - LyngSat</title>"
                              << QStringList{"Hot Bird 6/8/9", "13", "0", "E", "130"};
        QTest::newRow("west") << "<title>Hispasat at 30.0" + kDeg + "W - LyngSat</title>"
                              << QStringList{"Hispasat", "30", "0", "W", "-300"};
        QTest::newRow("0.x west, &") << "<title>Thor 5 & 6 at 0.8" + kDeg + "W - LyngSat</title>"
                                     << QStringList{"Thor 5 / 6", "0", "8", "W", "-8"};
        QTest::newRow("0.x east") << "<title>Astra at 0.5" + kDeg + "E</title>" << QStringList{"Astra", "0", "5", "E", "5"};
        QTest::newRow("180 east") << "<title>Express at 180.0" + kDeg + "E</title>"
                                  << QStringList{"Express", "180", "0", "E", "1800"};
        QTest::newRow("5.0 east") << "<title>Eutelsat at 5.0" + kDeg + "E</title>" << QStringList{"Eutelsat", "5", "0", "E", "50"};
        QTest::newRow("< > and quote") << "<title>A <b> \"c\" at 1.0" + kDeg + "E</title>"
                                       << QStringList{"A -b- \"c\"", "1", "0", "E", "10"};
        QTest::newRow("no ' at '") << "<title>Nothing here 1.0" + kDeg + "E</title>" << QStringList{"", "", "0", "E", "0"};
        // A title without a dot or without a degree sign gives empty fields. A position that stays
        // "keep" shows that updatePosition left it as it was.
        QTest::newRow("no dot") << "<title>Sat at 13" + kDeg + "E</title>" << QStringList{"Sat", "", "", "E", ""};
        QTest::newRow("no degree sign") << "<title>Sat at 13.0E</title>" << QStringList{"Sat", "13", "", "", "keep"};
        QTest::newRow("ends at degree sign") << "<title>Sat at 13.0" + kDeg << QStringList{"Sat", "13", "0", "", "keep"};
        QTest::newRow("title not at line start") << "  <title>Sat at 1.0" + kDeg + "W" << QStringList{"e-Sat", "1", "0", "W", "-10"};
    }

    void titleParse()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        SatelliteTitle t;
        // Preset, so the rows that should leave the position alone can show it.
        t.position = QStringLiteral("keep");
        title::parse(line, t);
        title::updatePosition(t);
        QCOMPARE((QStringList{t.name, t.degrees, t.tenths, t.direction, t.position}), expected);
    }

    void transponderRow_data()
    {
        QTest::addColumn<QStringList>("page");
        QTest::addColumn<QString>("expected");
        const QString start = QStringLiteral("<transponder frequency=\"");
        QTest::newRow("DVB-S V 3/4") << row("10719", "V", "DVB-S<br>QPSK", "27500-3/4")
                                     << "10719000|27500000|1|3|0|0";
        QTest::newRow("DVB-S2 8PSK H 2/3") << row("10723", "H", "DVB-S2<br>8PSK", "29900-2/3") << "10723000|29900000|0|2|1|2";
        QTest::newRow("DVB-S2 QPSK L 1/2") << row("10758", "L", "DVB-S2<br>QPSK", "30000-1/2") << "10758000|30000000|0|1|1|0";
        // FEC codes by this table: 1/2→1, 2/3→2, 3/4→3, 5/6→4, 7/8→5, 8/9→6, 3/5→7, 4/5→8, 9/10→9;
        // a rate not in it gives 0.
        QTest::newRow("R 5/6") << row("11034", "R", "DVB-S", "27500-5/6") << "11034000|27500000|1|4|0|0";
        QTest::newRow("7/8") << row("1", "V", "", "1-7/8") << "1000|1000|1|5|0|0";
        QTest::newRow("8/9") << row("1", "V", "", "1-8/9") << "1000|1000|1|6|0|0";
        QTest::newRow("3/5") << row("1", "V", "", "1-3/5") << "1000|1000|1|7|0|0";
        QTest::newRow("4/5") << row("1", "V", "", "1-4/5") << "1000|1000|1|8|0|0";
        QTest::newRow("9/10") << row("1", "V", "", "1-9/10") << "1000|1000|1|9|0|0";
        QTest::newRow("unknown letter and rate") << row("1", "X", "", "1-5/7") << "1000|1000|0|0|0|0";
        // A frequency with a fraction and a rate that is not a number both read as 0; the
        // polarisation and FEC still come through.
        QTest::newRow("not numbers") << row("12.5", "V", "", "abc-1/2") << "0|0|1|1|0|0";
        QTest::newRow("no </b><br>")
            << QStringList{QStringLiteral("align=\"center\"><font face=\"Verdana\" size=2><b>10719 V</b>")} << "0|0|0|0|0|0";
        QTest::newRow("marker on the last line")
            << QStringList{row("10719", "V", "", QString()).first()} << "10719000|0|1|0|0|0";
    }

    void transponderRow()
    {
        QFETCH(QStringList, page);
        QFETCH(QString, expected);
        transponder::CarriedTexts carried;
        const Transponder t = transponder::read(page, 0, carried);
        const QString got = QStringList{QString::number(t.frequency), QString::number(t.symbolRate),
                                        QString::number(t.polarisation), QString::number(t.fec),
                                        QString::number(t.system), QString::number(t.modulation)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    void carriedRateAndLineSyntax()
    {
        transponder::CarriedTexts carried;
        // The first row leaves rate 27500 at 9/10 in carried. The second row has no rate cell, so
        // its line gets symbol_rate 27500000 and fec_inner 9 from it.
        transponder::read(row("11137", "H", "", "27500-9/10"), 0, carried);
        const Transponder t = transponder::read(row("11158", "V", "", QString()), 0, carried);
        QCOMPARE(transponder::line(t), QStringLiteral("<transponder frequency=\"11158000\" symbol_rate=\"27500000\" "
                                                      "polarization=\"1\" fec_inner=\"9\" system=\"0\" modulation=\"0\"/>"));
        SatelliteTitle s{QStringLiteral("Hot Bird \"x\""), QStringLiteral("13"), QStringLiteral("0"), QStringLiteral("E"),
                         QStringLiteral("130")};
        // The name is escaped and gets "(degrees.tenths direction)" appended; the position
        // attribute is the title's position field.
        QCOMPARE(satellite::openingLine(s),
                 QStringLiteral("<sat name=\"Hot Bird &quot;x&quot; (13.0E)\" flags=\"1\" position=\"130\">"));
    }

    // What a page's title may put into satellites.xml: a well-formed title gives an escaped element, anything
    // else (markup where the numbers stand, an error page's title, no title at all) gives none.
    void titleMakesAnElementOnlyWhenWellFormed_data()
    {
        QTest::addColumn<QString>("titleLine");
        QTest::addColumn<QString>("opening"); // empty: no element, the page is reported
        QTest::newRow("east") << "<title>Hot Bird at 13.0" + kDeg + "E - LyngSat</title>"
                              << "<sat name=\"Hot Bird (13.0E)\" flags=\"1\" position=\"130\">";
        QTest::newRow("quote in the name") << "<title>A \"q\" at 1.0" + kDeg + "W - LyngSat</title>"
                                           << "<sat name=\"A &quot;q&quot; (1.0W)\" flags=\"1\" position=\"-10\">";
        QTest::newRow("markup in the degrees") << "<title>X at 1\"><evil a=\".0" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("markup in the tenths") << "<title>X at 1.<b>" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("no degrees") << "<title>X at .5" + kDeg + "E - LyngSat</title>" << "";
        QTest::newRow("direction N") << "<title>X at 1.0" + kDeg + "N - LyngSat</title>" << "";
        QTest::newRow("an error page's title") << "<title>404 Not Found</title>" << "";
        QTest::newRow("no title line") << "<p>binary \x01\x02</p>" << "";
    }

    void titleMakesAnElementOnlyWhenWellFormed()
    {
        QFETCH(QString, titleLine);
        QFETCH(QString, opening);
        TransponderScraper scraper(nullptr);
        // The second argument to prepare equals the number of pages scanned after it, in every
        // prepare call here.
        scraper.prepare({"<satellites>", "</satellites>"}, 1, {});
        QSignalSpy without(&scraper, &TransponderScraper::pageWithoutSatellite);
        QStringList page{titleLine};
        page << row("10719", "V", "DVB-S", "27500-3/4");
        scraper.scanPage(page, 0);
        if (opening.isEmpty()) {
            QCOMPARE(scraper.lines(), (QStringList{"<satellites>", "</satellites>"}));
            QCOMPARE(without.size(), 1);
            // The signal's first argument is the index of the page, as passed to scanPage.
            QCOMPARE(without.first().first().toInt(), 0);
        } else {
            QCOMPARE(scraper.lines().value(1), opening);
            // Five lines: the root's opening, the new sat opening, the single transponder, the sat
            // closing and the root's closing.
            QCOMPARE(scraper.lines().size(), 5);
            QCOMPARE(without.size(), 0);
        }
    }

    void escapedAttributeEscapesAllFour()
    {
        QCOMPARE(satellite::escapedAttribute(QStringLiteral("a&b<c>d\"e")), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e"));
    }

    void bandFilter_data()
    {
        QTest::addColumn<qint64>("frequency");
        QTest::addColumn<bool>("ku");
        QTest::addColumn<bool>("c");
        QTest::addColumn<bool>("taken");
        // 10700000 kHz is the dividing line: Ku takes it and everything above it, C only what lies
        // below it.
        QTest::newRow("both, C") << qint64(4000000) << true << true << true;
        QTest::newRow("both, Ku") << qint64(10700000) << true << true << true;
        QTest::newRow("Ku alone, limit") << qint64(10700000) << true << false << true;
        QTest::newRow("Ku alone, below") << qint64(10699000) << true << false << false;
        QTest::newRow("C alone, limit") << qint64(10700000) << false << true << false;
        QTest::newRow("C alone, 4 GHz") << qint64(4000000) << false << true << true;
        QTest::newRow("neither") << qint64(4000000) << false << false << false;
    }

    void bandFilter()
    {
        QFETCH(qint64, frequency);
        QFETCH(bool, ku);
        QFETCH(bool, c);
        QFETCH(bool, taken);
        QCOMPARE(transponder::takenByBand(frequency, ku, c), taken);
    }

    void indexLinks_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("link");
        const QString m = QStringLiteral("<font face=\"Verdana\"><font size=2><a href=\"");
        QTest::newRow("first link only") << "<td>" + m + "http://x/a.html\">A</a>" + m + "http://x/b.html\">B</a> 1.0&#176;W"
                                         << true << "http://x/a.html";
        QTest::newRow("relative") << "<td>" + m + "b.html\">B</a> 1.0&#176;W" << true << "b.html";
        QTest::newRow("empty target") << "<td>" + m + "\">?</a> 1.0&#176;W" << true << "";
        QTest::newRow("no degree entity") << m + "http://x/a.html\">A</a>" << false << "";
        QTest::newRow("no link marker") << "<td><a href=\"http://x/a.html\">A</a> 1.0&#176;W" << false << "";
        QTest::newRow("no closing") << "#176 " + m + "http://x/a.html" << false << "";
    }

    void indexLinks()
    {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QFETCH(QString, link);
        const std::optional<QString> got = indexpage::linkOf(line);
        QCOMPARE(got.has_value(), found);
        QCOMPARE(got.value_or(QString()), link);
    }

    void lineSplitting()
    {
        // CRLF, LF and CR all end a line. A final line break adds no empty line, while an empty
        // line in the middle stays.
        QCOMPARE(pagelines::split("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(pagelines::split("a\n\nb\n"), (QStringList{"a", "", "b"}));
        QCOMPARE(pagelines::split(""), QStringList());
        // Byte 0xB0 becomes the degree sign, so the bytes are decoded one character each.
        QCOMPARE(pagelines::split("\xb0\r\n"), QStringList{kDeg});
    }

    // satellites.xml is replaced whole or not at all: a disk that fills up part-way keeps the old file.
    void xmlSaveKeepsOldFileOnFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("satellites.xml"));
        // An empty string means success; this first save leaves a known old file.
        QCOMPARE(xmldoc::save(path, {"<satellites>", "</satellites>"}), QString());
        QStringList big;
        // About 2000 lines of some 60 bytes each, far beyond the 8192-byte limit, so the save must
        // fail part-way.
        for (int i = 0; i < 2000; ++i)
            big << QStringLiteral("<transponder frequency=\"%1000\" symbol_rate=\"27500000\"/>").arg(10700 + i);
        QString error;
        {
            // The braces end the limit object's lifetime before the checks that read the file.
            const FileSizeLimit limit(8192);
            QVERIFY(limit.active());
            error = xmldoc::save(path, big);
        }
        QVERIFY(!error.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("<satellites>\n</satellites>\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
    }

    void frame()
    {
        const QStringList f = xmldoc::frame(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QStringLiteral("https://m.example"));
        QCOMPARE(f.size(), 10);
        QCOMPARE(f[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
        // The date is expected in the system locale's short format, so the test holds on any
        // locale.
        QCOMPARE(f[2], QStringLiteral("     File generated on ") + QLocale::system().toString(QDate(2024, 3, 1), QLocale::ShortFormat));
        QCOMPARE(f[3], QStringLiteral("     by  Sarvento "));
        QCOMPARE(f[4], QStringLiteral("     https://m.example"));
        QCOMPARE(f.mid(5), (QStringList{"-->", "<satellites>", "", "</satellites>", ""}));
        const QString withTime = xmldoc::frame(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)), QString())[2];
        // Only the minutes and seconds are checked, since the locale decides how the time is laid
        // out.
        QVERIFY2(withTime.contains(QLatin1String("05")) && withTime.contains(QLatin1String("07")), qPrintable(withTime));
    }

    // The receiver keeps one transponder list per position: pages at one position share one element, a
    // transponder is the same only with the same frequency, polarization, symbol rate and stream, and an
    // element already in the document is refreshed in the bands the run takes; other elements stay as they are.
    void onePositionOneElement()
    {
        // An element at another position, with its own indentation; the run must keep it line for
        // line.
        const QStringList other{"\t<sat name=\"Astra 1KR (19.2E)\" flags=\"0\" position=\"192\">",
                                "\t\t<transponder frequency=\"10744000\" symbol_rate=\"22000000\" polarization=\"0\"/>",
                                "\t</sat>"};
        // The document's element at 130 holds one C-band transponder (3880000) and two Ku ones;
        // the Ku-only run replaces just the two.
        const QStringList start = QStringList{"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "<satellites>"} + other
                                  + QStringList{"<sat name=\"Hot Bird 13B (13.0E)\" flags=\"1\" position=\"130\">",
                                                "<transponder frequency=\"3880000\" symbol_rate=\"3330000\" polarization=\"1\"/>",
                                                "<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\"/>",
                                                "<transponder frequency=\"11000000\" symbol_rate=\"27500000\" polarization=\"0\"/>",
                                                "</sat>", "</satellites>", ""};
        const QStringList first = pageOf("Hotbird 13F/13G at 13.0" + kDeg + "E",
                                         {row("10747", "V", "", "25000-3/4"), row("10747", "H", "", "25000-3/4"),
                                          row("10747", "V", "", "25000-3/4"), row("12380", "V", "", "27500-5/6")});
        const QStringList second = pageOf("Hotbird 13G at 13.0" + kDeg + "E",
                                          {row("10747", "H", "", "25000-3/4"), row("12380", "V", "", "27500-3/4"),
                                           row("11200", "H", "", "27500-5/6"), row("3960", "R", "", "3330-3/4")});
        const QString t = QStringLiteral("<transponder frequency=\"%1\" symbol_rate=\"%2\" polarization=\"%3\" fec_inner=\"%4\" "
                                         "system=\"0\" modulation=\"0\"/>");

        TransponderScraper::Options ku;
        ku.cBand = false;
        TransponderScraper scraper(nullptr);
        for (int pass = 0; pass < 2; ++pass) { // a second run gives the same document
            scraper.prepare(pass == 0 ? start : scraper.lines(), 2, ku);
            scraper.scanPage(first, 0);
            scraper.scanPage(second, 1);
            const QStringList expected
                = QStringList{start[0], start[1]} + other
                  + QStringList{"<sat name=\"Hotbird 13F/13G &amp; Hotbird 13G (13.0E)\" flags=\"1\" position=\"130\">",
                                t.arg("11200000", "27500000", "0", "4"), t.arg("12380000", "27500000", "1", "4"),
                                t.arg("10747000", "25000000", "0", "3"), t.arg("10747000", "25000000", "1", "3"),
                                start[6], // the C band transponder: the run took Ku only
                                "</sat>", "</satellites>", ""};
            QCOMPARE(scraper.lines(), expected);
            QCOMPARE(scraper.added(), 4);
            // The second pass starts from the first pass's output, whose element now holds four Ku
            // transponders, so four are replaced and the same four come back.
            QCOMPARE(scraper.refreshNotes(), QStringList{pass == 0 ? "13.0E: 2 transponders replaced by 4"
                                                                   : "13.0E: 4 transponders replaced by 4"});
            QVERIFY2(satcheck::checkLines(scraper.lines()).ok(), qPrintable(scraper.lines().join('\n')));
        }

        // Within one run on an empty document: one new element, the names joined once.
        scraper.prepare(xmldoc::frame(QDateTime::currentDateTime(), QString()), 3, {});
        scraper.scanPage(first, 0);
        scraper.scanPage(second, 1);
        scraper.scanPage(first, 2);
        const QStringList made = scraper.lines();
        QCOMPARE(made.filter(QStringLiteral("<sat ")),
                 QStringList{"<sat name=\"Hotbird 13F/13G &amp; Hotbird 13G (13.0E)\" flags=\"1\" position=\"130\">"});
        // First gives three transponders and second gives 11200 plus 3960, since both bands are on
        // by default. The repeated first page adds none. The element was made, not refreshed, so
        // there are no notes.
        QCOMPARE(scraper.added(), 5);
        QVERIFY(scraper.refreshNotes().isEmpty());

        // A page that gives no transponder leaves the document's element as it was.
        scraper.prepare(start, 1, {});
        scraper.scanPage(pageOf("Hotbird 13G at 13.0" + kDeg + "E", {}), 0);
        QCOMPARE(scraper.lines(), start);
    }

    // The indexed run gives the very lines of the flat scan, for the fixture pages and for random mixes of
    // look-alike names, shared frequencies, pages without titles and documents loaded with extra lines.
    void indexedRunMatchesFlatScan_data()
    {
        QTest::addColumn<int>("seed");
        // Each seed picks its own pages, titles, document and bands, and every failure can be
        // reproduced by its seed.
        for (int s = 1; s <= 40; ++s)
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }

    void indexedRunMatchesFlatScan()
    {
        QFETCH(int, seed);
        // Drives both the made-up pages and the order in which pages are fed.
        QRandomGenerator rnd{quint32(seed)};
        QList<QStringList> pages;
        for (const char *name : {"hotbird.html", "thor.html", "express.html", "notitle.html", "tail.html",
                                 "intelsat.html", "notransponders.html"})
            pages << fixture(QLatin1String(name));
        // Look-alike names such as "Sat 1" and "Sat 10", an empty name, and names with quotes and
        // parentheses. The frequencies include a prefix of another, zero and a non-number.
        const QStringList names = {"Eutelsat 7", "Eutelsat 7 (West A)", "Astra \"1\"", "Sat 1", "Sat 10", "",
                                   "Sat \"1 (x\" (y"};
        const QStringList freqs = {"10719", "1071", "11000", "0", "x", "12750", "2750"};
        const QStringList rates = {"27500-3/4", "2750-1/2", "1000-2/3", "x-5/6", "27500"};
        for (int p = 0; p < 12; ++p) {
            QList<QStringList> rows;
            const int n = rnd.bounded(6);
            for (int r = 0; r < n; ++r)
                rows << row(freqs[rnd.bounded(freqs.size())], rnd.bounded(2) ? "V" : "H", rnd.bounded(2) ? "DVB-S2 8PSK" : "",
                            rnd.bounded(5) ? rates[rnd.bounded(rates.size())] : QString());
            // Now and then a title that is no satellite's: markup or letters where the numbers belong.
            const QStringList degrees = {"0", "1", "2", "1x", "\"><b>", ""};
            const QStringList directions = {"E", "W", "E", "W", "N", "<"};
            // One page in six gets no title. Otherwise, three times in four the degrees come from
            // the first three entries and the direction from E or W; the rest of the time markup,
            // letters, N or "<" may be picked.
            const QString t = rnd.bounded(6) ? names[rnd.bounded(names.size())] + " at "
                                                   + degrees[rnd.bounded(rnd.bounded(4) ? 3 : degrees.size())] + "."
                                                   + QString::number(rnd.bounded(10)) + kDeg
                                                   + directions[rnd.bounded(rnd.bounded(4) ? 4 : directions.size())]
                                             : QString();
            pages << pageOf(t, rows);
        }
        QStringList start = xmldoc::frame(QDateTime::currentDateTime(), QString());
        if (seed % 3 == 0) // a document with satellites, comments, a block without its closing line, elements at
                           // positions the pages have: indented, self-closing, twice, west written as 3600 - x
            start = QStringList{"<?xml?>", "<satellites>", "<!-- \"Sat 1 (old) -->",
                                "<sat name=\"Eutelsat 7 (West A) (7.0E)\" flags=\"1\" position=\"70\">",
                                "<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\"/>", "</sat>",
                                "<sat name=\"Sat 10 (1.0E)\">", "<transponder frequency=\"1071000\" symbol_rate=\"2750000\"/>",
                                "\t<sat name='Old (1.0E)' flags=\"0\" position='10'>",
                                "\t\t<transponder frequency=\"3400000\" symbol_rate=\"2750000\" polarization=\"1\"/>",
                                "\t\t<!-- kept -->", "\t\t<transponder frequency=\"11000000\" polarization=\"0\"/>",
                                "\t\t<transponder frequency=\"x\"/>", "\t</sat>",
                                "<sat name=\"Empty (0.5W)\" position=\"-5\" />",
                                "<sat name=\"Twice (2.0E)\" position=\"20\">",
                                "<transponder frequency=\"12750000\" symbol_rate=\"27500000\" polarization=\"0\"/>", "</sat>",
                                "<sat name=\"Twice again (2.0E)\" position=\"20\">", "<transponder frequency=\"4000000\"/>",
                                "<!-- b -->", "</sat>", "<sat name=\"West (1.0W)\" position=\"3590\">", "</sat>",
                                "<sat name=\"One line (0.0E)\" position=\"0\"><transponder frequency=\"1\"/></sat>",
                                "</satellites>"};
        else if (seed % 3 == 1) // a root line with an attribute, and lines of long digit runs
            start = QStringList{"<?xml?>", "  <satellites version=\"1\">",
                                "<!-- 1071900027500000-10719000x27500000 -->", "<sat name=\"Sat 1 (2.5W)\">",
                                "<!-- " + QString(300, QLatin1Char('0')) + " 275000001071900012750000 -->", "</sat>",
                                "</satellites>"};

        FlatRun flat;
        flat.pane = start;
        // Ku is off when seed % 4 == 1 and C is off when seed % 5 == 2; seed 17 turns both off.
        flat.ku = seed % 4 != 1;
        flat.c = seed % 5 != 2;
        TransponderScraper scraper(nullptr);
        TransponderScraper::Options o;
        o.kuBand = flat.ku;
        o.cBand = flat.c;
        scraper.prepare(start, 30, o);
        QSignalSpy without(&scraper, &TransponderScraper::pageWithoutSatellite);
        // Both models get the same page in the same order, so their documents can be compared line
        // for line at the end.
        for (int k = 0; k < 30; ++k) {
            const QStringList &pg = pages[rnd.bounded(pages.size())];
            flat.page(pg);
            scraper.scanPage(pg, k);
        }
        QCOMPARE(scraper.lines(), flat.pane);
        QCOMPARE(scraper.added(), flat.added);
        QStringList notes = scraper.refreshNotes();
        // Both note lists are sorted, so only their contents are compared, not their order.
        notes.sort();
        QStringList flatNotes = flat.notes();
        flatNotes.sort();
        QCOMPARE(notes, flatNotes);
        // Every page the flat run counts as without a satellite must match one emission of the
        // signal.
        QCOMPARE(int(without.size()), flat.withoutSatellite);
    }
};

QTEST_GUILESS_MAIN(TstScraperRules)
#include "tst_scraper_rules.moc"
