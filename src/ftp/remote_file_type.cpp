#include "remote_file_type.h"

QMimeType mimeTypeForRemoteName(const QMimeDatabase &types, const QString &name)
{
    // A server may send any bytes in a name, NUL among them. Qt's suffix lookup marks the ends of
    // its tree with U+0000, so a name holding one walks past the tree and reads outside the MIME
    // cache (a crash in Qt 6.4). No real extension holds a NUL: leave them out of the lookup.
    if (!name.contains(QChar(u'\0')))
        return types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QString clean = name;
    clean.remove(QChar(u'\0'));
    return types.mimeTypeForFile(clean, QMimeDatabase::MatchExtension);
}
