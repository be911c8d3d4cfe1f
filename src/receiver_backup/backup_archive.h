#pragma once
// The backup archive: a gzip-compressed tar (libarchive) of the receiver's files under their paths without the
// leading slash ("etc/enigma2/lamedb"), with sizes, modes and times, and a manifest member MANIFEST.sha256 in
// sha256sum's format ("HEX  etc/enigma2/lamedb"), so `sha256sum -c MANIFEST.sha256` checks an unpacked copy.
//
// An archive is outside input when it is read back: every member is checked before anything is unpacked
// (see readBackupArchive).
#include <QDateTime>
#include <QList>
#include <QString>

namespace backup_archive {

inline QString manifestName() { return QStringLiteral("MANIFEST.sha256"); }

struct Member {
    QString path;      // the receiver's absolute path, "/etc/enigma2/lamedb"
    bool folder = false;
    QString localFile; // where its bytes are now (files only)
    qint64 size = 0;
    int mode = -1;     // permission bits; -1 unknown (0644 / 0755 then)
    QDateTime modified; // invalid: the time of writing
    QByteArray sha256;  // hex; filled by writeBackupArchive for files, read from the manifest on reading
};

// Writes the members to archivePath, through a part file beside it that replaces archivePath only when the
// archive is whole. Fills each file member's sha256. False with *error on failure, leaving nothing behind.
bool writeBackupArchive(const QString &archivePath, QList<Member> &members, QString *error);

// Caps for reading an archive someone may have crafted.
struct Limits {
    qint64 maxMemberSize = 64LL * 1024 * 1024;
    qint64 maxTotalSize = 512LL * 1024 * 1024;
    int maxMembers = 20000;
    int maxDepth = 12;
    // The receiver's folders a restore may write into; a member elsewhere refuses the archive.
    QStringList allowedRoots = {QStringLiteral("/etc/enigma2"), QStringLiteral("/etc/tuxbox"), QStringLiteral("/usr/keys")};
};

// Checks every member (a relative, clean name under an allowed root; no links, devices or other special
// members; declared sizes within the caps; a manifest naming every file with its SHA-256), then unpacks the
// files into stagingFolder (named by number) and checks their sums. On any fault: false, *error names the
// member and why, and stagingFolder holds nothing of the archive.
bool readBackupArchive(const QString &archivePath, const QString &stagingFolder, const Limits &limits,
                       QList<Member> *members, QString *error);

// "HEX" of a local file's SHA-256; empty when it cannot be read.
QByteArray fileSha256(const QString &path);

} // namespace backup_archive
