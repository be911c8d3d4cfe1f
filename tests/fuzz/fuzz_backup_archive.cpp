// A restore's archive as the program reads it: any bytes a user may be handed as a "backup". Whatever is
// accepted must name only clean paths under the settings folders, with unpacked files of their declared sizes;
// whatever is refused must leave the staging folder empty.
#include "backup_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir work;
    const QString archive = work.filePath(QStringLiteral("in.tar.gz"));
    const QString staging = work.filePath(QStringLiteral("staging"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QDir(staging).removeRecursively();
    backup_archive::Limits limits;
    limits.maxMemberSize = 1 << 20; // small caps: a run must stay fast
    limits.maxTotalSize = 4 << 20;
    limits.maxMembers = 2000;
    QList<backup_archive::Member> members;
    QString error;
    if (backup_archive::readBackupArchive(archive, staging, limits, &members, &error)) {
        for (const auto &m : members) {
            if (!m.path.startsWith(QLatin1Char('/')) || m.path.contains(QLatin1String("/../")) || m.path.endsWith(QLatin1String("/..")))
                std::abort();
            if (!m.folder && (QFileInfo(m.localFile).size() != m.size || !m.localFile.startsWith(staging)))
                std::abort();
        }
    } else if (!members.isEmpty() || !QDir(staging).entryList(QDir::Files).isEmpty() || error.isEmpty()) {
        std::abort();
    }
    return 0;
}
