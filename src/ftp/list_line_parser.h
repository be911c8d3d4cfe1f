#pragma once
// Reads one line of an FTP directory listing (the data of LIST) into a directory entry.
#include "ftp_file_info.h"
#include "ftp_server_type.h"

#include <QString>

// The longest VMS line kept for its second half; a longer one is dropped.
constexpr int kMaxVmsPendingLength = 4096;

// Whether line (without its line end) is a directory entry in the given dialect; when it is,
// entry gets its name, attributes, owner, group, size, normalized date and link target (each
// empty unless the dialect's rule sets it, the description always empty) and isFolder says
// whether it is a folder. An entry always has a name.
//
// VMS servers may put a long name on a line of its own: vmsPending keeps that line until the next
// call. The caller keeps one for each listing it reads (empty at the start); with no vmsPending
// such a line is simply no entry.
bool ParseListLine(TMFtpServerType dialect, const QString &line, MFtpFileInfo *entry, bool *isFolder,
                   QString *vmsPending = nullptr);
