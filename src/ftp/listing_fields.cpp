/*
 * Shared helpers for the listing rules. They split a line into blank-separated tokens, pull out
 * the name that follows them, and turn each dialect's date forms into one month/day/year-plus-time
 * text. dateSortKey turns such a text back into a fixed-width key, so dates can be ordered as
 * plain strings. linkIsFolder judges from a link target whether it names a folder.
 */
#include "listing_fields.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace listing {

namespace {

QChar charAt(QStringView text, qsizetype i)
{
    // An index out of range gives a null QChar, so the month rule can look past a short text.
    return i >= 0 && i < text.size() ? text.at(i) : QChar();
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

QStringView dropBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    return text.mid(i);
}

QString monthNumber(QStringView text)
{
    switch (charAt(text, 0).unicode()) {
    // The month comes from its letters: "Apr" and "Aug" differ in the second letter, "Jan" in the
    // second, and "Jun", "Jul", "Mar" and "May" in the third. An unknown first letter gives an
    // empty month.
    case u'A': return charAt(text, 1) == u'p' ? QStringLiteral("4") : QStringLiteral("8");
    case u'D': return QStringLiteral("12");
    case u'F': return QStringLiteral("2");
    case u'J':
        if (charAt(text, 1) == u'a')
            return QStringLiteral("1");
        return charAt(text, 2) == u'n' ? QStringLiteral("6") : QStringLiteral("7");
    case u'M': return charAt(text, 2) == u'r' ? QStringLiteral("3") : QStringLiteral("5");
    case u'N': return QStringLiteral("11");
    case u'O': return QStringLiteral("10");
    case u'S': return QStringLiteral("9");
    default: return QString();
    }
}

// The separator a locale's short format puts between its fields, or the fallback.
QChar formatSeparator(const QString &format, QChar fallback)
{
    // For "dd.MM.yyyy" the separator is '.'; letters, quotes and blanks are skipped.
    for (const QChar c : format)
        if (!c.isLetter() && c != u'\'' && c != u' ')
            return c;
    return fallback;
}

// The leading run of digits of text, and the text after it.
QStringView leadingDigits(QStringView text, QStringView *rest)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    if (rest)
        *rest = text.mid(i);
    return text.left(i);
}

int boundedNumber(QStringView digits, int max)
{
    bool ok = false;
    // At most 9 digits are read so that the value fits an int. Empty or invalid digits give 0, and
    // any other value is clamped to 0..max.
    const int v = digits.left(9).toInt(&ok);
    return ok ? qBound(0, v, max) : 0;
}

} // namespace

// Token k is the k-th run of non-blanks that has a blank after it, and a run of blanks counts as
// one separator. The last run is never returned: in "a  b c", token 1 is "b" but token 2 is empty.
QStringView token(QStringView line, int k)
{
    if (k < 0)
        return {};
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (int t = 0;; ++t) {
        const qsizetype start = i;
        while (i < n && line.at(i) != u' ')
            ++i;
        if (i >= n)
            return {}; // the last token has no blank after it
        if (t == k)
            return line.mid(start, i - start);
        while (i < n && line.at(i) == u' ')
            ++i;
    }
}

QString nameAfterToken(QStringView line, int m)
{
    QStringView rest = line;
    const qsizetype arrow = rest.indexOf(u"->");
    if (arrow >= 0)
        rest = rest.left(arrow);
    // After this loop rest starts at token m; the text after that token is the name, so a name
    // with blanks stays whole.
    for (int t = 0; t < m; ++t) {
        const qsizetype blank = rest.indexOf(u' ');
        if (blank < 0)
            return QString();
        rest = dropBlanks(rest.mid(blank));
    }
    // If token m is the last one, it is itself taken as the name.
    const qsizetype blank = rest.indexOf(u' ');
    if (blank >= 0)
        rest = rest.mid(blank);
    qsizetype keep = qMin<qsizetype>(rest.size(), kMaxNameLength);
    if (keep < rest.size() && keep > 0 && rest.at(keep - 1).isHighSurrogate())
        --keep; // never cut a character in two
    return trimBlanks(rest.left(keep)).toString();
}

int currentYear()
{
    // The year is read once per process.
    static const int year = QDate::currentDate().year();
    return year;
}

QString monthFormDate(QStringView text, int year)
{
    const QString month = monthNumber(text);
    QStringView rest = text;
    const qsizetype blank = rest.indexOf(u' ');
    if (blank >= 0)
        rest = rest.mid(blank + 1);
    rest = dropBlanks(rest);
    // The day is the two characters after the month word. "Jan 5 12:30" gives day "5" and leaves
    // "12:30"; "Jan 15" plus a year token gives day "15".
    const QString day = rest.left(2).trimmed().toString();
    rest = rest.mid(charAt(rest, 2) == u' ' ? 3 : 2);

    QString yearText, time;
    // A colon means a time of day with the year left out, so the given year stands in its place.
    if (rest.contains(u':')) {
        yearText = QString::number(year);
        time = rest.trimmed().toString();
        if (time.size() == 5) {
            bool ok = false;
            const int hour = QStringView(time).left(2).toInt(&ok);
            if (!ok)
                return unreadableDate();
            // Example: "14:05" becomes "2:05 PM", "09:30" becomes "9:30 AM" and "12:30" becomes
            // "12:30 AM". A time of any other length only gets " AM" added.
            if (hour <= 12)
                time += QStringLiteral(" AM");
            else
                time = QString::number(hour - 12) + time.mid(2) + QStringLiteral(" PM");
            if (time.startsWith(u'0'))
                time.remove(0, 1);
        } else {
            time += QStringLiteral(" AM");
        }
    } else {
        yearText = rest.trimmed().toString();
        time = QStringLiteral("12:00 AM");
    }
    return month + u'/' + day + u'/' + yearText + u' ' + time;
}

QString dosDate(QStringView date, QStringView time)
{
    QString d = date.toString();
    // The MM-DD-YY separators at positions 2 and 5 become slashes, and "HH:MMxx" is split into
    // "HH:MM" and the two-letter suffix.
    if (d.size() > 2)
        d[2] = u'/';
    if (d.size() > 5)
        d[5] = u'/';
    return d + u' ' + time.left(5).toString() + u' ' + time.mid(5, 2).toString();
}

QString eplfDate(QStringView seconds)
{
    bool ok = false;
    const qint64 secs = seconds.toLongLong(&ok);
    if (!ok)
        return unreadableDate();
    // The time is taken in UTC, while the separators come from the user's locale once per process.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    // Years outside 1..9999 would not fit the four-digit year field, so they count as unreadable.
    if (!at.isValid() || at.date().year() < 1 || at.date().year() > 9999)
        return unreadableDate();
    static const QChar dateSep = formatSeparator(QLocale().dateFormat(QLocale::ShortFormat), u'/');
    static const QChar timeSep = formatSeparator(QLocale().timeFormat(QLocale::ShortFormat), u':');
    const QDate d = at.date();
    const QTime t = at.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(d.month()) + dateSep + two(d.day()) + dateSep + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))
           + u' ' + two(t.hour()) + timeSep + two(t.minute());
}

bool linkIsFolder(QStringView linkTarget)
{
    // A target that contains one of these marks anywhere, ignoring case, is a file; any other
    // target, an empty one too, counts as a folder.
    static const char *const fileMarks[] = {".gz", ".exe", ".txt", ".tar", "copying", "readme", ".diff"};
    const QString lower = linkTarget.toString().toLower();
    for (const char *mark : fileMarks)
        if (lower.contains(QLatin1String(mark)))
            return false;
    return true;
}

QString dateSortKey(QStringView date)
{
    // The date part: month, day and year separated by whatever the form uses (/ . -).
    const qsizetype blank = date.indexOf(u' ');
    QStringView datePart = blank >= 0 ? date.left(blank) : date;
    const QStringView timePart = blank >= 0 ? date.mid(blank + 1).trimmed() : QStringView();
    QStringView fields[3];
    for (QStringView &field : fields) {
        // Each field is a run of digits, and the one character after it is skipped as the
        // separator, whatever that character is.
        field = leadingDigits(datePart, &datePart);
        datePart = datePart.mid(1); // the separator
    }
    int year = boundedNumber(fields[2], 9999);
    const bool shortYear = !fields[2].isEmpty() && fields[2].size() <= 2;
    // A two-digit year below 80 becomes 20xx and any other becomes 19xx: "07" gives 2007 and "95"
    // gives 1995.
    if (shortYear)
        year += year < 80 ? 2000 : 1900;

    QStringView rest;
    int hour = boundedNumber(leadingDigits(timePart, &rest), 99);
    const int minute = boundedNumber(leadingDigits(rest.mid(1), nullptr), 99);
    // Listing times are written with hours up to 12 as AM and later ones as PM less 12;
    // DOS listings (two-digit years) use a real 12-hour clock where 12 AM is midnight.
    if (timePart.contains(u"PM") && hour < 12)
        hour += 12;
    else if (timePart.contains(u"AM") && hour == 12 && shortYear)
        hour = 0;
    // Example: "12/31/07 12:15 AM" gives year 2007 and, as a short-year 12 AM, hour 0, so the key
    // is "200712310015".
    return QString::asprintf("%04d%02d%02d%02d%02d", year, boundedNumber(fields[0], 99), boundedNumber(fields[1], 99),
                             hour, minute);
}

} // namespace listing
