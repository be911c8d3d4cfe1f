#pragma once
// What the command line's SSH uses share: connection options and host-key answers.
#include "remote_files.h"
#include "ssh_session.h"

class SftpRemoteFiles;

#include <QStringList>

namespace cli {

struct SshOptions {
    RemoteEndpoint endpoint;
    bool hostGiven = false, userGiven = false;
    bool acceptNew = false;  // --accept-new-host-key
    QString acceptChanged;   // --accept-changed-host-key FINGERPRINT
};

// "ftp" or "sftp": the setting protocol (ftp when unset or unknown).
QString receiverProtocol();
// Takes --protocol ftp|sftp out of args (the setting when not given); false when its value is neither.
bool takeProtocol(QStringList &args, bool *sftp);
// Takes --host --port --user --key --accept-new-host-key --accept-changed-host-key out of args and fills
// the rest from the settings (host, user, ssh_port) and the environment (password, key passphrase).
bool takeSshOptions(QStringList &args, SshOptions *options, QString *usage);
void applySshOptions(const SshOptions &options, SshSession *session);
void applySshOptions(const SshOptions &options, SftpRemoteFiles *files);
SshSession::HostKeyQuestion hostKeyAnswer(const SshOptions &options);
// The failure's message, with what to do about a host key.
QString sshFailureText(const RemoteResult &result);

} // namespace cli
