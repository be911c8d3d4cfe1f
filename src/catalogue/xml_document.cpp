#include "xml_document.h"

#include "page_lines.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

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

bool hasSatellitesLine(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.contains(QLatin1String("<satellites>")))
            return true;
    return false;
}

QString load(const QString &path, QStringList *lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return QStringLiteral("I/O error: ") + f.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
    *lines = pagelines::split(bytes);
    return QString();
}

QString save(const QString &path, const QStringList &lines) { return pagelines::writeAtomically(path, lines, "\n"); }

} // namespace xmldoc
