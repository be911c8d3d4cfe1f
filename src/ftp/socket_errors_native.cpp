// The one place that knows this platform's socket error numbers.
#include "socket_errors.h"

#ifdef Q_OS_WIN
namespace sockerr {
int fromNative(int nativeError) { return nativeError; } // already Windows Sockets numbers
} // namespace sockerr
#else
#include <cerrno>

namespace sockerr {

int fromNative(int e)
{
    switch (e) {
    case 0: return 0;
    case EACCES: return kAccess;
    case EINVAL: return kInvalid;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EINPROGRESS:
    case EALREADY: return kWouldBlock;
    case ENOTSOCK:
    case EBADF: return kNotSocket;
    case EADDRINUSE: return kAddressInUse;
    case EADDRNOTAVAIL: return kAddrNotAvail;
    case ENETDOWN: return kNetDown;
    case ENETUNREACH: return kNetUnreach;
    case ENETRESET: return kNetReset;
    case ECONNABORTED: return kConnAborted;
    case ECONNRESET:
    case EPIPE: return kConnReset; // a send after the peer reset the connection
    case ENOBUFS:
    case ENOMEM: return kNoBufs;
    case ENOTCONN: return kNotConnected;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return kConnRefused;
    case EHOSTUNREACH:
    case EHOSTDOWN: return kHostUnreach;
    default: return e;
    }
}

} // namespace sockerr
#endif
