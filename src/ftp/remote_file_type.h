#pragma once
// The file type a remote entry's name suggests: read from the name alone, since the file is not here
// to look into.
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

QMimeType mimeTypeForRemoteName(const QMimeDatabase &types, const QString &name);
