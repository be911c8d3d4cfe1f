#pragma once
// Pages and xml files are single-byte (ISO-8859-1) text whose lines may end in CR LF, LF or CR.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pagelines {

// Splits single-byte text into lines at CR LF, LF or CR. A final line break adds no empty line,
// and empty text has no lines.
QStringList split(const QByteArray &bytes);

// Writes the lines as single-byte text, each followed by the given line end, replacing the file.
// Returns an error text, or an empty text on success.
QString write(const QString &path, const QStringList &lines, const QByteArray &lineEnd);
// The same through a temporary file renamed over the old one: a failure part-way (a full disk)
// leaves the old file whole. For files the user keeps, such as satellites.xml.
QString writeAtomically(const QString &path, const QStringList &lines, const QByteArray &lineEnd);

} // namespace pagelines
