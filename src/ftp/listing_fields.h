#pragma once
// The small rules a listing line is read with: blank-separated tokens, the name after a token,
// the three date forms and the link table. A blank is the space character only; tabs are not blanks.
// Every position is checked against the text, so any line, however short or odd, is safe to read.
#include <QString>
#include <QStringView>

namespace listing {

// Token k (from 0) of a line whose runs of blanks count as one blank. Only blank-terminated tokens
// count: the last token of a line (no blank after it) is always empty, and so is a token past the
// line's blanks. A line that starts with a blank has an empty token 0.
QStringView token(QStringView line, int k);

// The longest name kept: longer names are cut.
constexpr int kMaxNameLength = 999;

// The entry name after token m: the line is cut at its first "->", m tokens and the blanks after
// each are dropped, and the name is the rest from its first blank on (the whole rest when it has
// none), at most kMaxNameLength characters, blanks trimmed at both ends. Runs of blanks inside the
// name stay. Empty when the line has fewer tokens.
QString nameAfterToken(QStringView line, int m);

// The year a listing time ("Jan 5 12:30") belongs to: the current year, taken once per run.
int currentYear();

// The date text given when a date cannot be read.
inline QString unreadableDate() { return QStringLiteral("1/1/80 12:00"); }

// "Jan 5 12:30" -> "1/5/<current year> 12:30 AM", "Jan 5 2008" -> "1/5/2008 12:00 AM",
// "Nov 20 13:05" -> "11/20/<year> 1:05 PM". An hour that is no number gives unreadableDate().
QString monthFormDate(QStringView text, int year = currentYear());

// "01-12-09" and "10:30AM" -> "01/12/09 10:30 AM".
QString dosDate(QStringView date, QStringView time);

// Seconds since 1 January 1970 00:00 (no time-zone shift) as "mm/dd/yyyy hh:mm", with the
// user's locale date and time separators; a text that is no number gives unreadableDate().
QString eplfDate(QStringView seconds);

// The link table: a link whose target names an archive, program, text or readme is a file,
// any other link a folder.
bool linkIsFolder(QStringView linkTarget);

// A key that orders normalized date texts (month form, DOS and EPLF) by time: yyyymmddhhmm with a
// 24-hour hour. Texts that are no date give a key of zeros where they cannot be read.
QString dateSortKey(QStringView date);

} // namespace listing
