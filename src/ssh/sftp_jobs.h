#pragma once
// The jobs SftpRemoteFiles queues on its session (inside src/ssh only).
#include "sftp_remote_files.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

// A job of an SftpRemoteFiles: ends by calling its callback once.
class SftpJob : public SshJob
{
public:
    explicit SftpJob(SftpRemoteFiles *files) : m_files(files) {}

protected:
    LIBSSH2_SFTP *sftp() const { return m_files ? m_files->sftp() : nullptr; }
    Step end(const RemoteResult &r)
    {
        result = r;
        return Step::Done;
    }
    // rc of a libssh2 call: EAGAIN waits, 0 or more succeeds, less fails.
    Step endWith(int rc, const QString &subject)
    {
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        return end(rc < 0 ? m_files->failure(rc, subject) : RemoteResult{});
    }
    QPointer<SftpRemoteFiles> m_files;
};

std::shared_ptr<SshJob> makeGetJob(SftpRemoteFiles *files, const QString &remoteFile, const QString &localFile,
                                   RemoteFiles::Progress progress, RemoteFiles::Done done);
std::shared_ptr<SshJob> makePutJob(SftpRemoteFiles *files, const QString &localFile, const QString &remoteFile,
                                   RemoteFiles::Progress progress, RemoteFiles::Done done);
std::shared_ptr<SshJob> makeListJob(SftpRemoteFiles *files, const QString &folder, RemoteFiles::Listed done);
