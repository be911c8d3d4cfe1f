#pragma once
// The remote file editor's local copy: which local path a remote name may use, and the text written.
#include <QByteArray>
#include <QString>

namespace editorfile {

// The local copy of a remote file in the working folder, or an empty text with the reason in why when
// the name cannot be one file there: empty, "." or "..", a path separator, or a character the local
// file system cannot hold (NUL and other control characters).
QString localPath(const QString &workingFolder, const QString &remoteName, QString *why);

// The pane's text as stored: every line followed by LF, single-byte, no CR; an empty pane gives nothing.
QByteArray fileBytes(const QString &paneText);

} // namespace editorfile
