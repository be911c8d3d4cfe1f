#pragma once
// Socket error numbers and what the session makes of them. The socket keeps Windows Sockets numbers
// in its LastError on every platform, so the session's table is the same everywhere; the one function
// that knows this platform's own numbers lives in socket_errors_native.cpp.
#include "ftp_types.h"

#include <QString>

namespace sockerr {

// Windows Sockets numbers used by the socket and the session.
constexpr int kAccess = 10013;         // WSAEACCES
constexpr int kInvalid = 10022;        // WSAEINVAL
constexpr int kTooManyFiles = 10024;   // WSAEMFILE
constexpr int kWouldBlock = 10035;     // WSAEWOULDBLOCK
constexpr int kNotSocket = 10038;      // WSAENOTSOCK
constexpr int kAddressInUse = 10048;   // WSAEADDRINUSE
constexpr int kAddrNotAvail = 10049;   // WSAEADDRNOTAVAIL
constexpr int kNetDown = 10050;        // WSAENETDOWN
constexpr int kNetUnreach = 10051;     // WSAENETUNREACH
constexpr int kNetReset = 10052;       // WSAENETRESET
constexpr int kConnAborted = 10053;    // WSAECONNABORTED
constexpr int kConnReset = 10054;      // WSAECONNRESET
constexpr int kNoBufs = 10055;         // WSAENOBUFS
constexpr int kNotConnected = 10057;   // WSAENOTCONN
constexpr int kTimedOut = 10060;       // WSAETIMEDOUT
constexpr int kConnRefused = 10061;    // WSAECONNREFUSED
constexpr int kHostUnreach = 10065;    // WSAEHOSTUNREACH
constexpr int kHostNotFound = 11001;   // WSAHOST_NOT_FOUND
constexpr int kTryAgain = 11002;       // WSATRY_AGAIN
constexpr int kNoRecovery = 11003;     // WSANO_RECOVERY
constexpr int kNoData = 11004;         // WSANO_DATA

// This platform's error number (errno, or the Windows Sockets number on Windows) as a Windows
// Sockets number. Numbers without a counterpart pass through unchanged.
int fromNative(int nativeError);

struct Classified {
    bool isError = false; // false for 0 and for the two numbers the session ignores
    FtpError kind = ftpNone;
    QString text;
};

// The session's reading of a LastError value.
Classified classify(int code);

} // namespace sockerr
