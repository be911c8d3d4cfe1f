/*
 * Turns libssh2 session error codes and SFTP status codes into RemoteResult values with readable
 * messages. sftpStatus groups related statuses under one RemoteError and prefixes the subject when
 * one is given. sessionError reads libssh2's last error text, then chooses the category by code
 * and names the host for login, handshake, connection and timeout failures. Codes it does not list
 * become Protocol errors with libssh2's text, or with the bare code when that text is empty.
 */
#include "ssh_errors.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

namespace ssh {

namespace {
// Prefixes the subject and ": " unless the subject is empty: "/tmp/a" with "Permission denied"
// gives "/tmp/a: Permission denied".
RemoteResult made(RemoteError error, const QString &subject, const QString &text)
{
    return {error, subject.isEmpty() ? text : subject + QStringLiteral(": ") + text};
}
} // namespace

RemoteResult sftpStatus(unsigned long status, const QString &subject)
{
    switch (status) {
    // OK yields a default RemoteResult, which is the success value.
    case LIBSSH2_FX_OK: return {};
    case LIBSSH2_FX_EOF: return made(RemoteError::Protocol, subject, QStringLiteral("unexpected end of file"));
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
        return made(RemoteError::NoSuchFile, subject, QStringLiteral("No such file or folder"));
    case LIBSSH2_FX_PERMISSION_DENIED:
    case LIBSSH2_FX_WRITE_PROTECT:
        return made(RemoteError::PermissionDenied, subject, QStringLiteral("Permission denied"));
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return made(RemoteError::DiskFull, subject, QStringLiteral("No space left on the receiver"));
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return made(RemoteError::AlreadyExists, subject, QStringLiteral("Already exists"));
    // Statuses without a RemoteError of their own fall under Protocol and differ only in their
    // message.
    case LIBSSH2_FX_DIR_NOT_EMPTY:
        return made(RemoteError::Protocol, subject, QStringLiteral("The folder is not empty"));
    case LIBSSH2_FX_NOT_A_DIRECTORY:
        return made(RemoteError::Protocol, subject, QStringLiteral("Not a folder"));
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return made(RemoteError::Protocol, subject, QStringLiteral("The server does not support this"));
    case LIBSSH2_FX_NO_CONNECTION:
    case LIBSSH2_FX_CONNECTION_LOST:
        return made(RemoteError::ConnectionLost, subject, QStringLiteral("The connection was lost"));
    case LIBSSH2_FX_FAILURE:
        // OpenSSH's sftp-server reports most failures of the file system (a full disk among them) this way.
        return made(RemoteError::Protocol, subject, QStringLiteral("The receiver could not do it (it gives no reason)"));
    // Unknown statuses keep their number in the message, so status 31 gives "... (SFTP status
    // 31)".
    default:
        return made(RemoteError::Protocol, subject,
                    QStringLiteral("The server refused the request (SFTP status %1)").arg(status));
    }
}

RemoteResult sessionError(LIBSSH2_SESSION *session, int code, const QString &subject, const QString &hostAndPort)
{
    // Without a session, text stays null and detail is empty. With want_buf set to 0, the text is
    // libssh2's own buffer, so it is copied into detail and not freed.
    char *text = nullptr;
    if (session)
        libssh2_session_last_error(session, &text, nullptr, 0);
    const QString detail = text ? QString::fromUtf8(text) : QString();
    switch (code) {
    case LIBSSH2_ERROR_SFTP_PROTOCOL:
        return sftpStatus(0, subject); // replaced by the caller with the SFTP status
    // Login failures leave out libssh2's text and name only the host and the likely causes.
    case LIBSSH2_ERROR_AUTHENTICATION_FAILED:
    case LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED:
    case LIBSSH2_ERROR_PASSWORD_EXPIRED:
        return {RemoteError::LoginRefused,
                QStringLiteral("Login refused by %1: wrong user name, password or key").arg(hostAndPort)};
    // A file error counts as a refused login, with libssh2's detail in parentheses.
    case LIBSSH2_ERROR_FILE:
        return {RemoteError::LoginRefused,
                QStringLiteral("The private key could not be used: wrong passphrase or unreadable key file (%1)")
                    .arg(detail)};
    case LIBSSH2_ERROR_KEX_FAILURE:
    case LIBSSH2_ERROR_METHOD_NONE:
    case LIBSSH2_ERROR_HOSTKEY_INIT:
    case LIBSSH2_ERROR_HOSTKEY_SIGN:
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_PROTO:
        return {RemoteError::Protocol,
                QStringLiteral("The SSH handshake with %1 failed: %2").arg(hostAndPort, detail)};
    // A closed channel, or EOF already sent, also counts as a lost connection, and the session's
    // pump then fails the whole session.
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
        return {RemoteError::ConnectionLost, QStringLiteral("The connection to %1 was lost").arg(hostAndPort)};
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
        return {RemoteError::TimedOut, QStringLiteral("%1 did not answer in time").arg(hostAndPort)};
    // Other codes keep the subject prefix; code -7 with no libssh2 text gives "SSH error -7".
    default:
        return made(RemoteError::Protocol, subject,
                    detail.isEmpty() ? QStringLiteral("SSH error %1").arg(code) : detail);
    }
}

} // namespace ssh
