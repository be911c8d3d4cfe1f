#pragma once
// One entry of a remote folder as every protocol reports it.
#include <QDateTime>
#include <QList>
#include <QString>

struct RemoteEntry {
    enum class Kind { File, Folder, Symlink, Special }; // Special: device, fifo, socket
    QString name;              // the name inside its folder, never a path
    Kind kind = Kind::File;
    qint64 size = -1;          // bytes; -1 unknown
    QDateTime modified;        // invalid when unknown (UTC when the server tells)
    int mode = -1;             // permission bits 0 to 07777; -1 unknown
    QString owner, group;      // as the server shows them; may be numbers or empty
    QString linkTarget;        // for a symlink, when the server tells
    bool isFolder() const { return kind == Kind::Folder; }
};
using RemoteEntryList = QList<RemoteEntry>;

// "/etc/enigma2" + "lamedb" -> "/etc/enigma2/lamedb"; keeps a single slash.
QString remoteJoin(const QString &folder, const QString &name);
// "/etc/enigma2/lamedb" -> "/etc/enigma2"; "/x" -> "/"; "/" -> "/".
QString remoteParent(const QString &path);
