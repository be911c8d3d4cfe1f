#pragma once
// Help > About: the program's name and version, the libraries it runs on, and a link to the README.
#include <QList>
#include <QPair>
#include <QString>

class QWidget;

namespace about {
// Each library with the version it reports at run time (Qt, libcurl, libxml2). QtKeychain reports no
// version of its own, so it is named without one.
QList<QPair<QString, QString>> libraryVersions();
// Where the README is: the installed copy or one beside the program when there is one, else the website's.
QString readmeAddress(const QString &programFolder, const QString &website);
// The box's rich text.
QString text(const QString &version, const QString &readme);
// Shows the box with the window icon, when the application has one, and a title that is not cut.
void show(QWidget *parent, const QString &richText);
} // namespace about
