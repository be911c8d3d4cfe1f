#pragma once
// libssh2's and SFTP's error codes as the program's RemoteResult, with a message that names what failed.
#include "remote_files.h"

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

namespace ssh {
// A libssh2 error code (negative) met while working on subject (a path, or empty).
RemoteResult sessionError(LIBSSH2_SESSION *session, int code, const QString &subject, const QString &hostAndPort);
// An SFTP status code (LIBSSH2_FX_...) for subject.
RemoteResult sftpStatus(unsigned long status, const QString &subject);
} // namespace ssh
