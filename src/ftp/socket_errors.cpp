/*
 * Turns a Windows Sockets number from a socket's LastError into whether it is an error, the
 * session's error kind and a message. 0 and the not-a-socket and not-connected numbers count as no
 * error. Any number not listed is an internal error that quotes the code.
 */
#include "socket_errors.h"

namespace sockerr {

Classified classify(int code)
{
    // Every listed error is flagged as one, with its text read as Latin-1.
    const auto error = [](FtpError kind, const char *text) { return Classified{true, kind, QString::fromLatin1(text)}; };
    switch (code) {
    case 0:
    case kNotSocket:
    case kNotConnected:
        return {};
    case kAccess: return error(ftpInvalidAddress, "Invalid address specified");
    // An invalid argument is an internal error with an empty text.
    case kInvalid: return error(ftpInternalError, "");
    case kTooManyFiles: return error(ftpOutofSockets, "Out of sockets");
    case kAddrNotAvail: return error(ftpAddressNotAvailable, "Address not available");
    case kNetDown: return error(ftpNetworkDown, "Network down");
    case kNetUnreach: return error(ftpNetworkUnreachable, "Network unreachable");
    case kNetReset:
    case kNoBufs: return error(ftpGeneralWinsockError, "General Winsock Error");
    case kConnAborted: return error(ftpConnAborted, "Connection aborted due to timeout or other failure");
    case kConnReset: return error(ftpConnReset, "Connection reset by remote side");
    case kTimedOut: return error(ftpConnectTimeOut, "Connection timed out");
    case kConnRefused: return error(ftpConnectionRefused, "Connection Refused");
    case kHostUnreach: return error(ftpHostUnreachable, "Host unreachable");
    case kHostNotFound:
    case kTryAgain:
    case kNoRecovery:
    case kNoData: return error(ftpAddressResolutionError, "Address resolution error");
    // Unlisted numbers land here, the would-block number among them, so a caller must handle that
    // number before classifying.
    default:
        return {true, ftpInternalError,
                QStringLiteral("Unexpected internal error in component (WinSock Error Code: %1)").arg(code)};
    }
}

} // namespace sockerr
