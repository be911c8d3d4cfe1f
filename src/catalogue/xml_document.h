#pragma once
// The satellites.xml text as lines: the document frame that "Clear xml" writes, and the file format
// (single-byte text; written with LF line ends, read with CR LF, LF or CR).
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace xmldoc {

// The maker's website address, written into the frame's comment.
QString makerWebsite();

// "short date" + " " + "long time" in the user's formats; the time is left out at midnight sharp.
QString generatedOnText(const QDateTime &when);

// The ten lines of an empty document.
QStringList frame(const QDateTime &when, const QString &website);

// The anchor below which satellites are inserted: a line holding "<satellites>", or the root element's
// start tag with attributes or indentation ("  <satellites version=\"1\">").
bool isSatellitesLine(const QString &line);
bool hasSatellitesLine(const QStringList &lines);

// Reads a file's lines (a regular file of at most 64 MB). Returns an error text, or an empty text on success (then *lines is set).
QString load(const QString &path, QStringList *lines);
// Writes each line followed by LF, no byte-order mark, single-byte text. Returns an error text or empty.
QString save(const QString &path, const QStringList &lines);

} // namespace xmldoc
