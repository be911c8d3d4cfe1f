/*
 * Builds and recognises the frame of a satellites.xml document and moves documents between disk
 * and a list of lines. frame() puts generatedOnText() and the website into the header comment and
 * leaves one empty line inside the root element. isSatellitesLine() finds the anchor line below
 * which satellites go. load() and save() pass the lines through the bounded file reader and the
 * atomic line writer.
 */
#include "xml_document.h"

#include "bounded_file.h"
#include "page_lines.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace xmldoc {

QString makerWebsite()
{
#ifdef SARVENTO_WEBSITE
    return QStringLiteral(SARVENTO_WEBSITE);
#else
    return QString();
#endif
}

QString generatedOnText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime t = when.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        // Qt's long time format carries the time zone; the document shows the clock time only.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Drops each run of 't' letters together with the blanks in front of it, so "HH:mm:ss t"
        // becomes "HH:mm:ss".
        format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        text += QLatin1Char(' ') + locale.toString(t, format.trimmed());
    }
    return text;
}

QStringList frame(const QDateTime &when, const QString &website)
{
    return {QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"),
            QStringLiteral("<!-- "),
            QStringLiteral("     File generated on ") + generatedOnText(when),
            QStringLiteral("     by  Sarvento "),
            QStringLiteral("     ") + website,
            QStringLiteral("-->"),
            QStringLiteral("<satellites>"),
            QString(),
            QStringLiteral("</satellites>"),
            QString()};
}

bool isSatellitesLine(const QString &line)
{
    if (line.contains(QLatin1String("<satellites>")))
        return true;
    const QString t = line.trimmed();
    constexpr QLatin1StringView open("<satellites");
    // Example: "  <satellites version="1">" trims to a tag whose next character is a blank, so it
    // counts; "<satellites/>" and "<satellitesX>" do not.
    return t.startsWith(open) && t.size() > open.size() && t.at(open.size()).isSpace()
           && t.endsWith(QLatin1Char('>')) && !t.endsWith(QLatin1String("/>"));
}

bool hasSatellitesLine(const QStringList &lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), isSatellitesLine);
}

QString load(const QString &path, QStringList *lines)
{
    QByteArray bytes;
    // On failure *lines is left untouched.
    if (const QString error = boundedfile::read(path, &bytes); !error.isEmpty())
        return error;
    *lines = pagelines::split(bytes);
    return QString();
}

QString save(const QString &path, const QStringList &lines) { return pagelines::writeAtomically(path, lines, "\n"); }

} // namespace xmldoc
