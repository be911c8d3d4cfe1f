#pragma once
// The remote file editor's local copy: which local path a remote name may use, and the text written.
#include <QByteArray>
#include <QString>

namespace editorfile {

// The local copy of a remote file in the working folder, or an empty text with the reason in why when
// the name cannot be one file there: empty, "." or "..", a path separator, or a character the local
// file system cannot hold (NUL and other control characters).
QString localPath(const QString &workingFolder, const QString &remoteName, QString *why);

// The editor's scratch folder, apart from the working folder and its satellites.xml, satellites.txt and
// newcamd.list: under the per-user cache folder.
QString scratchRoot();
// The local copy of one remote file: one folder per server, user and remote folder under root (the
// listing cache's names), so same-named files of different folders never share a copy. Empty, with the
// reason in why, when the name cannot be a local file (see localPath).
QString scratchPath(const QString &root, const QString &server, quint16 port, const QString &user,
                    const QString &remoteFolder, const QString &remoteName, QString *why);
// remoteFolder joined with name ("/" + "a" gives "/a").
QString remoteJoin(const QString &remoteFolder, const QString &name);

// The pane's text as stored: every line followed by LF, single-byte, no CR; an empty pane gives nothing.
QByteArray fileBytes(const QString &paneText);

} // namespace editorfile
