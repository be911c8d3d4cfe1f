/*
 * Builds the Help > About box: it gathers the libraries' run-time versions, finds a README to link
 * to, composes escaped rich text and shows it in a message box. text() calls libraryVersions()
 * itself, while the README address comes from the caller, usually as the result of
 * readmeAddress(). show() only displays whatever rich text it is given, so it can be used with
 * text from anywhere.
 */
#include "about_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include <curl/curl.h>
#include <libxml/parser.h>

namespace about {

QList<QPair<QString, QString>> libraryVersions()
{
    // The result is checked before use; a null one shows libcurl's version as "?".
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    // xmlParserVersion reads "21004" for 2.10.4.
    const int xml = QString::fromLatin1(xmlParserVersion).toInt();
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("libcurl"), curl ? QString::fromLatin1(curl->version) : QStringLiteral("?")},
        {QStringLiteral("libxml2"), QStringLiteral("%1.%2.%3").arg(xml / 10000).arg(xml / 100 % 100).arg(xml % 100)},
        {QStringLiteral("QtKeychain"), QString()},
    };
}

QString readmeAddress(const QString &programFolder, const QString &website)
{
    const QDir bin(programFolder);
    // The installed location, relative to the program's folder, is tried before a copy beside the
    // program, so an installed README wins when both exist; canonicalFilePath resolves the "..".
    const QString candidates[] = {bin.filePath(QStringLiteral("../share/doc/sarvento/README.md")),
                                  bin.filePath(QStringLiteral("README.md"))};
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()).toString();
    return website;
}

QString text(const QString &version, const QString &readme)
{
    QString t = QStringLiteral("<h3>Sarvento %1</h3><p>Satellite lists, Telnet and FTP for an enigma2 receiver.</p><p>")
                    .arg(version.toHtmlEscaped());
    // A library with an empty version, such as QtKeychain, is listed by its name alone; the joined
    // text is escaped before it goes into the HTML.
    for (const auto &[name, v] : libraryVersions())
        t += (v.isEmpty() ? name : name + QLatin1Char(' ') + v).toHtmlEscaped() + QStringLiteral("<br>");
    t += QStringLiteral("</p><p><a href=\"%1\">README</a></p>").arg(readme.toHtmlEscaped());
    return t;
}

void show(QWidget *parent, const QString &richText)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("About Sarvento"));
    box.setTextFormat(Qt::RichText);
    box.setText(richText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    // When a label with that object name is found, clicking the README link opens it outside the
    // box; when none is found, the box is shown without that setting.
    if (QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setOpenExternalLinks(true);
    if (!qApp->windowIcon().isNull())
        box.setIconPixmap(qApp->windowIcon().pixmap(64, 64));
    // A box narrower than its title would cut it.
    box.setStyleSheet(QStringLiteral("QLabel { min-width: 260px; }"));
    box.exec();
}

} // namespace about
