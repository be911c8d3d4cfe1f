#pragma once
// One command on an open SSH session over an exec channel: its output as it comes, then its exit status.
#include "ssh_session.h"

#include <QByteArray>

struct SshCommandOutcome {
    RemoteResult result;   // how the channel went; ok even when the command itself failed
    int exitStatus = -1;   // the command's exit status; -1 when it ended by a signal or is unknown
    QString exitSignal;    // "KILL", "TERM", ... when a signal ended it
};

namespace ssh {
using CommandOutput = std::function<void(const QByteArray &chunk, bool standardError)>;
// Queues the command on session (which must be open or opening). done is called once.
void runCommand(SshSession *session, const QByteArray &command, CommandOutput output,
                std::function<void(const SshCommandOutcome &)> done);
} // namespace ssh
