/*
 * Cuts a title line into name, degrees, tenths and direction. It finds the positions of " at ",
 * the first '.' and the degree sign, all as 1-based indices. It then turns degrees, tenths and
 * direction into a signed position text counted in tenths.
 */
#include "title_parse.h"

namespace title {

bool isTitleLine(const QString &line) { return line.contains(QLatin1String("<title>")); }

QString piece(const QString &line, qsizetype from, qsizetype count)
{
    // The guards keep mid() inside the line; from equal to the size still gives the last
    // character.
    if (from < 1 || from > line.size() || count <= 0)
        return QString();
    return line.mid(from - 1, count);
}

void parse(const QString &line, SatelliteTitle &title)
{
    // Positions are 1-based; 0 means "not in the line".
    const qsizetype at = line.indexOf(QLatin1String(" at ")) + 1;
    const qsizetype dot = line.indexOf(QLatin1Char('.')) + 1;
    const qsizetype degree = line.indexOf(QChar(0xB0)) + 1;

    // The name starts at character 8, just after "<title>". For "<title>Astra 1 at 19.2°E", " at "
    // is at 15, so piece(8, 7) gives "Astra 1".
    QString name = at ? piece(line, 8, at - 8) : QString();
    name.replace(QLatin1Char('&'), QLatin1Char('/'));
    name.replace(QLatin1Char('<'), QLatin1Char('-'));
    name.replace(QLatin1Char('>'), QLatin1Char('-'));
    title.name = name;
    // Continuing the example, at + 4 is 19 and the dot is at 21, which gives "19". A dot inside
    // the name makes the count negative and the degrees empty.
    title.degrees = at && dot ? piece(line, at + 4, dot - (at + 4)) : QString();
    // Tenths run from 22 up to the degree sign at 23, giving "2"; the direction is the single
    // character after the sign, "E".
    title.tenths = dot && degree ? piece(line, dot + 1, degree - (dot + 1)) : QString();
    title.direction = degree ? piece(line, degree + 1, 1) : QString();
}

static bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isWellFormed(const SatelliteTitle &title)
{
    return isDigits(title.degrees) && isDigits(title.tenths)
           && (title.direction == QLatin1String("E") || title.direction == QLatin1String("W"));
}

void updatePosition(SatelliteTitle &title)
{
    // The position joins degrees and tenths, so 19 and 2 give "192". When the degrees are "0" the
    // zero is dropped, so 0.5W gives "-5", not "-05".
    const bool zero = title.degrees == QLatin1String("0");
    if (title.direction == QLatin1String("W"))
        title.position = zero ? QLatin1Char('-') + title.tenths : QLatin1Char('-') + title.degrees + title.tenths;
    else if (title.direction == QLatin1String("E"))
        title.position = zero ? title.tenths : title.degrees + title.tenths;
}

} // namespace title
