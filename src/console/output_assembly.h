#pragma once
// How the console's output pane turns received chunks into lines: a CR ends a line, an LF right
// after a CR in the same chunk belongs to that line end, every other byte stays in the line as
// received, and text without a CR continues the last line, also across chunks.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace output {

// The pane keeps this many lines at most; older ones are dropped so a long session stays quick.
constexpr int kMaxLines = 10000;

// The pieces of one chunk: the first continues the last line, each further one starts a new line
// (one per CR of the chunk). Never empty.
QList<QByteArray> segments(QByteArrayView chunk);

// The pane's text of a line piece: bytes as Latin-1 characters.
QString lineText(QByteArrayView bytes);

// Adds a chunk to a list of lines (the pane's model): an empty list first gets one empty line.
// Returns how many lines the chunk completed. Keeps at most maxLines, dropping the oldest.
int append(QStringList &lines, QByteArrayView chunk, qsizetype maxLines = kMaxLines);

} // namespace output
