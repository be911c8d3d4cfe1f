#pragma once
// What the program needs to know of a private key file before a key login: whether it can be read and
// whether it is protected by a passphrase (then the passphrase is asked for before connecting).
#include <QString>

namespace ssh {
enum class PrivateKeyState { Plain, Encrypted, Unreadable };
// OpenSSH's own format ("openssh-key-v1" with a cipher other than "none") and PEM keys marked ENCRYPTED
// count as encrypted. error names the file when it cannot be read or is no private key.
PrivateKeyState privateKeyState(const QString &file, QString *error = nullptr);
} // namespace ssh
