#pragma once
// The listing cache: the folders and the files of each remote folder once listed, kept in two
// text files per folder in the per-user cache folder, so that a folder seen before shows at once.
//
// File format (UTF-8, lines ended by CR LF): the entry count in decimal, then eight lines per
// entry: name, attributes, date, size, link target, owner, group, description.
#include "ftp_file_info_list.h"

#include <QDate>
#include <QString>

// The folder the cache files live in (under the per-user cache folder); created by the first save.
QString ListingCacheFolder();

// The file name (without folder) of the cache file of one remote folder: readable, as
// "192.168.1.5[21]-(root)--etc-enigma2.<hash>.cached" (the user part is left out for "ftp" and
// "anonymous"; "d" for the folders list, "f" for the files list). The hash of the exact server,
// port, user and directory keeps folders apart whose readable names agree (/a/b and /a-b);
// characters a file system may refuse become "-" or "~" and a long readable part is cut.
QString CacheFileBaseName(const QString &server, const QString &user, const QString &directory, bool folders,
                          int port);

// The path of that cache file in ListingCacheFolder().
QString CacheFileName(const QString &server, const QString &user, const QString &directory, bool folders, int port);

// Writes list to path through a temporary file renamed over the old one, creating the folder if
// need be. Returns whether it was written; callers may ignore failures, the cache is only a help.
// A list whose texts hold a line break cannot be stored faithfully: it is not written and the
// file of an earlier listing is removed, so that it is not shown for the folder.
bool SaveListToCache(const QString &path, const TMFtpFileInfoList &list);

// If path exists and is fresh, clears list, reads the file into it and returns true. With
// expireDays above 0 the file is fresh while its modification day plus expireDays days is after
// today; 0 or less never expires. A missing, stale, oversized or unreadable file gives false (a
// read that fails part way leaves the entries read so far in list).
bool LoadListFromCache(const QString &path, TMFtpFileInfoList &list, int expireDays,
                       const QDate &today = QDate::currentDate());

// The largest cache file read; a bigger one is treated as missing.
constexpr qint64 kMaxCacheFileSize = 64 * 1024 * 1024;
