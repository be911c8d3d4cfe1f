#include "host_key_texts.h"

namespace {
QString hostText(const HostKeyQuestionInfo &info)
{
    return info.port == 22 || info.port == 0 ? info.host : QStringLiteral("%1 (port %2)").arg(info.host).arg(info.port);
}
} // namespace

namespace ssh {

QString hostKeyQuestionText(const HostKeyQuestionInfo &info)
{
    return QStringLiteral("This is the first SSH connection to %1.\n\n"
                          "Host: %1\n"
                          "Key type: %2\n"
                          "Fingerprint: %3\n\n"
                          "Compare the fingerprint with the receiver's own key (on the receiver: "
                          "ssh-keygen -lf on its host key file, or dropbearkey -y -f). Once trusted, the key is kept "
                          "in %4 and later connections are checked against it.\n\n"
                          "Trust this key?")
        .arg(hostText(info), info.key.type, info.key.fingerprint(), info.knownHostsFile);
}

QString hostKeyChangedText(const HostKeyQuestionInfo &info, const QStringList &oldFingerprints)
{
    return QStringLiteral("The host key of %1 has changed, so the connection was refused.\n\n"
                          "Stored key:\n    %2\n"
                          "Key shown now:\n    %3 %4\n\n"
                          "A receiver that was reflashed (a new image) makes new SSH keys, and then this is "
                          "expected. If you did not reflash it or change its keys, someone may be listening in: "
                          "do not go on.\n\n"
                          "To accept the new key deliberately, compare its fingerprint with the receiver's own, "
                          "then press \"Accept new key...\" and confirm (or once on the command line: "
                          "sarvento-cli ssh --accept-changed-host-key %4 uptime).")
        .arg(hostText(info), oldFingerprints.isEmpty() ? QStringLiteral("(unreadable)") : oldFingerprints.join(QStringLiteral("\n    ")),
             info.key.type, info.key.fingerprint());
}

QString hostKeyReplaceText(const HostKeyQuestionInfo &info, const QStringList &oldFingerprints)
{
    return QStringLiteral("Replace the stored host key of %1?\n\n"
                          "Old: %2\n"
                          "New: %3 %4\n\n"
                          "Only do this when you know the receiver's keys were made anew.")
        .arg(hostText(info), oldFingerprints.join(QStringLiteral(", ")), info.key.type, info.key.fingerprint());
}

} // namespace ssh
