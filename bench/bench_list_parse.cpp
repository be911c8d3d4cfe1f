// Parses a 200 000-line Unix listing (ls -l lines of a busy receiver folder: files and folders,
// times and years, links, names with blanks) and prints lines per second; then the figures of what
// follows a listing: sorting the entries by name, size and date, and the cache save and load.
// usage: bench_list_parse [lines]
#include "ftp_file_info_list.h"
#include "list_line_parser.h"
#include "listing_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

// Builds the header line "total N" and then count lines in ls -l columns; the fixed seed 1 gives
// the same listing on every run. kind 0 (about one line in ten) is a folder, kind 1 a link whose
// name carries " -> target", and the rest are files; every name holds blanks.
static QStringList unixListing(int count)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QRandomGenerator rnd(1);
    QStringList lines;
    lines.reserve(count + 1);
    lines << QStringLiteral("total %1").arg(count * 4);
    for (int i = 0; i < count; ++i) {
        const int kind = rnd.bounded(10);
        const QString attributes = kind == 0 ? "drwxr-xr-x" : kind == 1 ? "lrwxrwxrwx" : "-rw-r--r--";
        // Half of the lines carry an hour and minute, the others a year from 2000 to 2026, the two
        // date forms of a Unix listing.
        const QString when = rnd.bounded(2) ? QString::asprintf("%02d:%02d", rnd.bounded(24), rnd.bounded(60))
                                            : QString::number(2000 + rnd.bounded(27));
        QString name = QStringLiteral("channel list %1.%2").arg(i).arg(kind == 0 ? "d" : "xml");
        if (kind == 1)
            name += QStringLiteral(" -> /usr/share/enigma2/%1").arg(i);
        // Columns: attributes, link count 1 to 9, owner and group padded to 8, size right-aligned
        // in 12, month, day 1 to 28, time or year in 5, then the name after one blank.
        lines << QString::asprintf("%s %4d %-8s %-8s %12lld %s %2d %5s ", qPrintable(attributes), 1 + rnd.bounded(9),
                                   "root", "root", qint64(rnd.bounded(1 << 30)), months[rnd.bounded(12)],
                                   1 + rnd.bounded(28), qPrintable(when))
                     + name;
    }
    return lines;
}

static double seconds(const QElapsedTimer &t)
{
    // Nanoseconds to seconds as a double, so sub-millisecond phases still show.
    return double(t.nsecsElapsed()) / 1e9;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // toInt gives 0 for a non-number, which leaves only the header line; the default is 200 000.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    const QStringList lines = unixListing(count);

    TMFtpFileInfoList folders, files;
    QElapsedTimer t;
    t.start();
    for (const QString &line : lines) {
        MFtpFileInfo e;
        bool isFolder = false;
        // Lines that ParseListLine rejects land in neither list, yet they still count in the
        // lines-per-second figure below, which divides all lines by the parse time.
        if (ParseListLine(ftpstUNIX, line, &e, &isFolder))
            (isFolder ? folders : files).AddInfo(e);
    }
    const double parse = seconds(t);
    std::printf("parse: %lld lines in %.3f s, %.0f lines per second (%d folders, %d files)\n",
                qint64(lines.size()), parse, lines.size() / parse, folders.Count(), files.Count());

    // Each sort works on a fresh copy of the parsed files, so a later key never starts from
    // entries already sorted by an earlier one; folders are not sorted.
    for (const auto &[code, label] : {std::pair{colName, "name"}, {colSize, "size"}, {colDate, "date"}}) {
        TMFtpFileInfoList copy;
        copy.Assign(files);
        t.restart();
        copy.Sort(code, true);
        std::printf("sort %d files by %s: %.3f s\n", copy.Count(), label, seconds(t));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.cachef"));
    t.restart();
    // The files are saved, then read back into an empty list, and each step is timed separately.
    SaveListToCache(path, files);
    const double save = seconds(t);
    TMFtpFileInfoList back;
    t.restart();
    const bool loaded = LoadListFromCache(path, back, 7);
    std::printf("cache: save %.3f s, load %.3f s (%s, %d entries)\n", save, seconds(t), loaded ? "loaded" : "FAILED",
                back.Count());
    // The exit code reports only whether the cache could be loaded.
    return loaded ? 0 : 1;
}
