#pragma once
// Local files of the exchange with the receiver: names, the LF text the receiver reads, the dated
// backup's name and the check that a text is a satellites.xml at all.
#include <QDateTime>
#include <QString>
#include <QStringList>

// Processes pending events until the tick counter reaches a whole second n seconds on.
void WaitSeconds(int n);
// The name after the last path separator (slash or backslash), at most 999 characters.
QString FileNameOfPath(const QString &path);

namespace receiver_files {

// Writes the lines, each followed by LF alone, in the program's 8-bit character set; an empty list
// gives an empty file. Replaces the file only once it is written whole.
bool writeLfLines(const QString &path, const QStringList &lines, QString *error);
// The lines of a local text file; lines may end with CR LF, LF or CR. A file above maxBytes is refused.
bool readLines(const QString &path, QStringList *lines, QString *error, qint64 maxBytes = 64 * 1024 * 1024);

// "satellites.xml.bak-YYYYMMDD-HHMMSS" for the given local time; the prefix names the copied file.
QString backupName(const QString &fileName, const QDateTime &when);
// A backup name in folder that no file holds yet: the dated name, then "-2", "-3" ... after it.
QString freeBackupPath(const QString &folder, const QString &fileName, const QDateTime &when);

enum class XmlCheck { Ok, Empty, NoSatellitesRoot };
// Whether the text reads as XML with a "satellites" root element.
XmlCheck checkSatellitesXml(const QString &text);
// The question or refusal for a text that is not Ok.
QString xmlCheckMessage(XmlCheck check);

} // namespace receiver_files
