#pragma once
// What a person is shown about a server's host key: the question on a first connection and the notice
// when a known server shows another key. Plain text, no widgets, so the window's dialogs and the tests
// share it.
#include "ssh_session.h"

#include <QString>
#include <QStringList>

namespace ssh {
// The first-connection question: host, key type, SHA256 fingerprint and "Trust this key?".
QString hostKeyQuestionText(const HostKeyQuestionInfo &info);
// The refusal of a changed key: says the key changed, that a reflashed receiver makes new keys, and how
// to accept the new one deliberately. oldFingerprints: what the known-hosts file holds for the host.
QString hostKeyChangedText(const HostKeyQuestionInfo &info, const QStringList &oldFingerprints);
// The second confirmation before a changed key replaces the stored one: both fingerprints side by side.
QString hostKeyReplaceText(const HostKeyQuestionInfo &info, const QStringList &oldFingerprints);
} // namespace ssh
