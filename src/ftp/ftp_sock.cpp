/*
 * Wraps one non-blocking IPv4 TCP handle and turns its readiness into callbacks through two
 * QSocketNotifier objects, which watch recreates for each mode (connecting, connected, listening)
 * and unwatch drops. A host look-up runs through QHostInfo: a generation counter makes a cancelled
 * or superseded result harmless, and lookupDone stores the address in m_resolved for
 * UseResolvedAddress to copy. A one-second QTimer counts TimeOut down for both the look-up and the
 * connect. A client calls CreateSocket, then SetAddress or ResolveHost followed by
 * UseResolvedAddress, then SetPort and Connect; a server calls Listen and takes each connection
 * with Accept on another TMSocket.
 */
#include "ftp_sock.h"

#include "socket_errors.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef MSG_NOSIGNAL
// Keeps the flag expression compiling where the platform lacks the flag; there a send to a closed
// peer gets no SIGPIPE protection from it.
#define MSG_NOSIGNAL 0
#endif

TMSocket::TMSocket(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // The timer fires once a second and tick decrements m_countdown, which is why TimeOut counts
    // seconds.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
}

TMSocket::~TMSocket()
{
    // Aborting here keeps a look-up result from reaching an object that is being destroyed.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    unwatch();
    // The owner closes what it opened; a handle still open here is released so it does not leak.
    if (m_fd >= 0)
        ::close(m_fd);
}

void TMSocket::SetServer(const QString &server)
{
    m_server = server.trimmed();
    // Only the first character decides: a leading ASCII digit fills AddressText and clears
    // HostName, so a host name that starts with a digit is treated as an address too; non-ASCII
    // digits go to HostName.
    if (!m_server.isEmpty() && m_server.at(0).isDigit() && m_server.at(0).unicode() < 128) {
        AddressText = m_server;
        HostName.clear();
    } else {
        HostName = m_server;
        AddressText.clear();
    }
}

void TMSocket::setErrorFromErrno(int nativeError)
{
    const int code = sockerr::fromNative(nativeError);
    LastError = quint16(code == sockerr::kWouldBlock && !WouldBlockIsError ? 0 : code);
}

void TMSocket::CreateSocket()
{
    // With a handle already open nothing happens and LastError keeps its previous value.
    if (m_fd >= 0)
        return;
    // The handle is non-blocking from creation, so connect, send and recv return at once and
    // readiness comes from the notifiers.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    LastError = m_fd < 0 ? quint16(sockerr::fromNative(errno)) : 0;
}

void TMSocket::RecreateSocket()
{
    // The notifiers are dropped before close so they never watch a descriptor number that the
    // system may hand out again.
    unwatch();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    SocketConnected = false;
    CreateSocket();
}

void TMSocket::ResolveHost(const QString &name)
{
    // A second request while one runs is ignored; the first look-up's result stands.
    if (m_lookupId >= 0)
        return;
    // Bumping the generation first means any queued or late result from an earlier look-up fails
    // the check in lookupDone.
    const quint64 generation = ++m_lookupGeneration;
    LastError = 0;
    if (name.size() > kMaxHostNameLength || name.isEmpty()) {
        // Does not fit a look-up: it fails like a name nobody knows, after the caller has returned.
        m_lookupId = 0;
        QMetaObject::invokeMethod(this, [this, generation] { lookupDone(0, sockerr::kHostNotFound, generation); },
                                  Qt::QueuedConnection);
        StartTimeOut(TimeOut);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(name, this, [this, generation](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError) {
            lookupDone(0, info.error() == QHostInfo::HostNotFound ? sockerr::kHostNotFound : sockerr::kNoRecovery,
                       generation);
            return;
        }
        // Only IPv4 is used: the first address that converts wins, stored in network byte order; a
        // name with only IPv6 addresses ends with kNoData.
        for (const QHostAddress &a : info.addresses()) {
            bool ok = false;
            const quint32 v4 = a.toIPv4Address(&ok);
            if (ok) {
                lookupDone(htonl(v4), 0, generation);
                return;
            }
        }
        lookupDone(0, sockerr::kNoData, generation);
    });
    StartTimeOut(TimeOut);
}

void TMSocket::lookupDone(quint32 address, int errorCode, quint64 generation)
{
    // A result is dropped when a newer look-up or a cancel has changed the generation, or when
    // cancelLookup has already cleared the id.
    if (generation != m_lookupGeneration || m_lookupId < 0)
        return; // cancelled
    StartTimeOut(0);
    LastError = quint16(errorCode);
    // On failure m_resolved keeps whatever an earlier successful look-up left there.
    if (errorCode == 0)
        m_resolved = address;
    m_lookupId = -1;
    AddressResolved();
}

void TMSocket::AddressResolved() { call(OnAddressResolved); }

// Copies only; call it after a successful OnAddressResolved and before Connect, since Connect
// reads m_address.
void TMSocket::UseResolvedAddress() { m_address = m_resolved; }

void TMSocket::SetAddress(const QString &dotted)
{
    m_address = inet_addr(dotted.toLatin1().constData());
}

// m_portNet is what Connect and Listen use; m_port, set by SetPortProperty, is the configured port
// and is not touched here.
void TMSocket::SetPort(quint16 port) { m_portNet = htons(port); }

QString TMSocket::GetAddressText() const
{
    in_addr a;
    a.s_addr = m_address;
    // inet_ntoa returns a static buffer, so its text is copied into the QString right away.
    return QString::fromLatin1(inet_ntoa(a));
}

static sockaddr_in makeAddress(quint32 address, quint16 portNet)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = portNet;
    sa.sin_addr.s_addr = address;
    return sa;
}

void TMSocket::Connect()
{
    const sockaddr_in sa = makeAddress(m_address, m_portNet);
    // Completion, refused or not, shows as the socket becoming writable.
    if (m_fd >= 0)
        watch(Mode::Connecting);
    // A connect still in progress counts as success here only if sockerr::fromNative maps it to
    // kWouldBlock and WouldBlockIsError is off; its real result arrives later in onWritable.
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
        setErrorFromErrno(errno);
    else
        LastError = 0;
    // An immediate failure removes the notifiers, so no OnConnected follows for it.
    if (LastError == 0)
        StartTimeOut(TimeOut);
    else
        unwatch();
}

void TMSocket::Listen()
{
    const sockaddr_in sa = makeAddress(m_address, m_portNet);
    // SO_REUSEADDR lets the port be bound again soon after an earlier listener on it closed; its
    // result is not checked. The backlog is two connections.
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        LastError = quint16(sockerr::fromNative(errno));
        return;
    }
    if (::listen(m_fd, 2) != 0) {
        LastError = quint16(sockerr::fromNative(errno));
        return;
    }
    LastError = 0;
    // In listening mode watch enables only the read notifier; a waiting connection shows as
    // readable.
    watch(Mode::Listening);
}

void TMSocket::Accept(TMSocket &listening)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd = ::accept4(listening.m_fd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The listening socket's notifier is re-armed whether or not accept succeeded, matching
    // onReadable's one-shot disabling.
    if (listening.m_read)
        listening.m_read->setEnabled(true); // the next waiting connection is announced again
    if (fd < 0) {
        LastError = quint16(sockerr::fromNative(errno));
        return;
    }
    // Any handle this object held is dropped and replaced by the accepted one, whose peer address
    // and port overwrite m_address and m_portNet.
    unwatch();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_address = sa.sin_addr.s_addr;
    m_portNet = sa.sin_port;
    LastError = 0;
    SocketConnected = true;
    watch(Mode::Connected);
}

void TMSocket::cancelLookup()
{
    if (m_lookupId >= 0) {
        // Id zero belongs to the queued failure path in ResolveHost and has no QHostInfo look-up
        // to abort; the generation bump still silences its queued result.
        if (m_lookupId > 0)
            QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
        ++m_lookupGeneration;
    }
}

void TMSocket::Disconnect()
{
    cancelLookup();
    StartTimeOut(0);
    // Without a handle, OnDisconnected is not called and LastError is left as it was.
    if (m_fd < 0)
        return;
    unwatch();
    // OnDisconnected follows even when close reported an error; LastError then holds that error.
    LastError = ::close(m_fd) != 0 ? quint16(sockerr::fromNative(errno)) : 0;
    m_fd = -1;
    SocketConnected = false;
    call(OnDisconnected);
}

void TMSocket::CloseSilently()
{
    cancelLookup();
    StartTimeOut(0);
    unwatch();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    SocketConnected = false;
}

qint64 TMSocket::sendWithFlags(const char *data, qint64 length, int flags)
{
    if (length <= 0)
        return 0;
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE where the
    // flag exists.
    const ssize_t n = ::send(m_fd, data, size_t(length), flags | MSG_NOSIGNAL);
    if (n > 0) {
        LastError = 0;
        return n;
    }
    if (n < 0) {
        const int e = errno;
        setErrorFromErrno(e);
        // A full send buffer: say so once there is room again.
        if (sockerr::fromNative(e) == sockerr::kWouldBlock && m_write && m_mode == Mode::Connected)
            m_write->setEnabled(true);
    }
    // Zero means both an error and nothing sent; the caller tells them apart through LastError.
    return 0;
}

qint64 TMSocket::SendData(const char *data, qint64 length) { return sendWithFlags(data, length, 0); }

qint64 TMSocket::SendUrgent(const char *data, qint64 length) { return sendWithFlags(data, length, MSG_OOB); }

qint64 TMSocket::ReceiveData(char *buffer, qint64 size)
{
    // Re-armed before the size check, so even a zero-size call restores the data notification.
    if (m_read && m_mode == Mode::Connected)
        m_read->setEnabled(true); // like a receive call, re-arms the data notification
    if (size <= 0)
        return 0;
    const ssize_t n = ::recv(m_fd, buffer, size_t(size), 0);
    if (n > 0) {
        LastError = 0;
        return n;
    }
    if (n < 0)
        setErrorFromErrno(errno);
    // A recv result of 0, an orderly close by the peer, returns 0 and leaves LastError unchanged.
    return 0;
}

QString TMSocket::GetLocalAddress()
{
    if (m_fd < 0)
        return QString();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        LastError = quint16(sockerr::fromNative(errno));
        return QString();
    }
    LastError = 0;
    return QString::fromLatin1(inet_ntoa(sa.sin_addr));
}

quint16 TMSocket::GetLocalPort()
{
    if (m_fd < 0)
        return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        LastError = quint16(sockerr::fromNative(errno));
        return 0;
    }
    LastError = 0;
    // After binding port 0, getsockname reports the port the system chose.
    return ntohs(sa.sin_port);
}

QString TMSocket::GetPeerAddress() const
{
    if (m_fd < 0)
        return QString();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Unlike the local getters, a failure here leaves LastError untouched.
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return QString();
    return QString::fromLatin1(inet_ntoa(sa.sin_addr));
}

void TMSocket::StartTimeOut(int seconds)
{
    m_timer->stop();
    // Zero or a negative value just stops the countdown; a new start restarts the full count.
    m_countdown = 0;
    if (seconds > 0) {
        m_countdown = seconds;
        m_timer->start();
    }
}

void TMSocket::tick()
{
    if (m_countdown <= 0)
        return;
    // Example: TimeOut 20 starts a countdown of 20; the timeout fires on the twentieth tick, about
    // 20 seconds later.
    if (--m_countdown != 0)
        return;
    // With no OnTimeOut set, Disconnect cancels any look-up, closes the handle and reports
    // OnDisconnected.
    if (OnTimeOut)
        OnTimeOut(this);
    else
        Disconnect();
}

void TMSocket::watch(Mode mode)
{
    unwatch();
    m_mode = mode;
    if (m_fd < 0)
        return;
    // Fresh notifiers are made on every watch and parented to this object; unwatch deletes the old
    // pair later.
    m_read = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    connect(m_read, &QSocketNotifier::activated, this, [this] { onReadable(); });
    connect(m_write, &QSocketNotifier::activated, this, [this] { onWritable(); });
    // Connecting waits for writable; a fresh connection announces room to send once.
    m_read->setEnabled(mode != Mode::Connecting);
    m_write->setEnabled(mode == Mode::Connecting || mode == Mode::Connected);
}

void TMSocket::unwatch()
{
    // Notifiers may be the sender of the signal being handled: disable now, delete later.
    for (QSocketNotifier **n : {&m_read, &m_write}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(this);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    m_mode = Mode::None;
}

void TMSocket::onWritable()
{
    if (!m_write)
        return;
    m_write->setEnabled(false);
    if (m_mode == Mode::Connecting) {
        // SO_ERROR holds the final result of the non-blocking connect once the socket turns
        // writable.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        LastError = quint16(sockerr::fromNative(soError));
        SocketConnected = LastError == 0;
        if (SocketConnected) {
            m_mode = Mode::Connected;
            m_read->setEnabled(true);
            m_write->setEnabled(true); // room to send, once, as after every connect
        } else {
            // After a failed connect the handle stays open; the owner closes it, for example with
            // CloseSilently.
            m_read->setEnabled(false);
        }
        // The countdown stops before OnConnected in both outcomes, so no timeout can follow the
        // result.
        StartTimeOut(0);
        call(OnConnected);
        return;
    }
    // In connected mode the write notifier is one-shot; sendWithFlags re-enables it when a send
    // would block.
    call(OnReadyToSend);
}

void TMSocket::onReadable()
{
    if (!m_read)
        return;
    m_read->setEnabled(false); // until the owner receives (or accepts) again
    if (m_mode == Mode::Listening) {
        call(OnAcceptReady);
        return;
    }
    char probe;
    // Peeking one byte tells data (more than 0), an orderly close (0) and an error (less than 0)
    // apart without consuming anything.
    const ssize_t n = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        call(OnDataAvailable);
        // The countdown stops only after the owner has handled the data.
        StartTimeOut(0);
        return;
    }
    if (n < 0) {
        const int code = sockerr::fromNative(errno);
        if (code == sockerr::kWouldBlock) {
            // A would-block here is a spurious wake-up, so the notifier is simply re-armed.
            m_read->setEnabled(true);
            return;
        }
        closeByPeer(code);
        return;
    }
    closeByPeer(0);
}

void TMSocket::closeByPeer(int errorCode)
{
    LastError = quint16(errorCode);
    if (SocketConnected) {
        // Let the owner drain what is still waiting before the handle goes.
        call(OnDataAvailable);
        call(OnReadyToSend);
        // Either drain callback may have called Disconnect, which sets m_fd to -1 and reports the
        // close itself.
        if (m_fd < 0)
            return; // the owner closed it meanwhile and has been told
        {
            unwatch();
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
        }
    } else if (m_fd >= 0) {
        unwatch();
        ::close(m_fd);
    }
    SocketConnected = false;
    m_fd = -1;
    // OnDisconnected is reached in both branches only after the handle is gone and SocketConnected
    // is false.
    call(OnDisconnected);
}
