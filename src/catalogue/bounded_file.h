#pragma once
// Reads a whole file the user's folder holds (satellites.txt, satellites.xml, a language file): only a
// regular file under a size cap, so that a symlink to /dev/zero, a FIFO or a huge file gives a clear
// error instead of an endless read, a hang or an abort.
#include <QByteArray>
#include <QString>

namespace boundedfile {

constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

// Returns an error text, or an empty text on success (then *bytes holds the file).
QString read(const QString &path, QByteArray *bytes, qint64 maxBytes = kMaxBytes);

} // namespace boundedfile
