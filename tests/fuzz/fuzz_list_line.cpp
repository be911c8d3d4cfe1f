// FTP listing data as the engine reads it: any bytes a server sends after LIST. The first line names
// the dialect (a number, taken modulo the 22 dialects; no number is auto-detect); every further line
// goes through the parser, the entries into a list that is then sorted and named for the cache.
#include "ftp_file_info_list.h"
#include "list_line_parser.h"
#include "listing_cache.h"
#include "listing_fields.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> lines = input.split('\n');
    const TMFtpServerType dialect = TMFtpServerType(qAbs(lines.takeFirst().trimmed().toInt() % 22));
    QString pending;
    TMFtpFileInfoList entries;
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        MFtpFileInfo e;
        bool folder = false;
        if (!ParseListLine(dialect, QString::fromLatin1(line), &e, &folder, &pending))
            continue;
        if (e.name.isEmpty() || e.name.size() > listing::kMaxNameLength || !e.description.isEmpty())
            std::abort();
        if (pending.size() > kMaxVmsPendingLength)
            std::abort();
        entries.AddInfo(e);
        if (listing::dateSortKey(e.date).size() != 12)
            std::abort();
        // A name used as a folder still makes a short cache file name without a path in it.
        const QString cacheName = CacheFileBaseName(e.owner, e.group, e.name, folder, 21);
        if (cacheName.contains(u'/') || cacheName.contains(u'\\') || cacheName.toUtf8().size() > 200)
            std::abort();
    }
    const int count = entries.Count();
    const int code = size > 0 ? data[size - 1] % 10 : 0;
    entries.Sort(code, size % 2 == 0);
    if (entries.Count() != count)
        std::abort();
    return 0;
}
