#pragma once
// TMSocket: a non-blocking IPv4 TCP socket whose readiness arrives through the Qt event loop.
// Nothing here blocks and no thread is started: the callbacks run on the thread that owns the
// object, from its event loop, and may therefore be re-entered by a nested wait of their owner.
//
// LastError holds Windows Sockets numbers on every platform (see socket_errors.h), so the session
// reads one table wherever it runs. Would-block is no error unless WouldBlockIsError is set.
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

class TMSocket : public QObject
{
public:
    using Callback = std::function<void(TMSocket *)>;

    explicit TMSocket(QObject *parent = nullptr);
    ~TMSocket() override; // the owner closes what it opened; the handle is only forgotten here

    // Callbacks; one that is not set is skipped.
    Callback OnAddressResolved; // host look-up finished, with or without error (see LastError)
    Callback OnConnected;       // connect finished, with or without error
    Callback OnDisconnected;    // the socket was closed, by either side
    Callback OnTimeOut;         // the look-up or connect countdown reached zero
    Callback OnDataAvailable;   // data to read; also once before a close by the peer
    Callback OnReadyToSend;     // room to send; also once before a close by the peer
    Callback OnAcceptReady;     // a connection waits on a listening socket

    bool SocketConnected = false;
    int TimeOut = 20;          // seconds for the host look-up and the connect
    quint16 LastError = 0;     // Windows Sockets number; 0 = none
    bool WouldBlockIsError = false;

    // The server as given (trimmed). A value starting with a digit is an address; anything else a host name.
    QString Server() const { return m_server; }
    void SetServer(const QString &server);
    quint16 Port() const { return m_port; }
    void SetPortProperty(quint16 port) { m_port = port; }
    QString AddressText; // dotted address of the server, known or looked up
    QString HostName;    // the server's name when it is not numeric

    bool hasSocket() const { return m_fd >= 0; }

    void CreateSocket();
    void RecreateSocket(); // closes the current handle silently first
    void ResolveHost(const QString &name);
    void UseResolvedAddress();
    void SetAddress(const QString &dotted);
    void SetPort(quint16 port);
    QString GetAddressText() const;
    void Connect();
    void Listen();
    void Accept(TMSocket &listening);
    void Disconnect();
    // Closes the handle without telling anyone (a connection that is refused on arrival, a connect
    // that failed), stopping a look-up or connect countdown still running.
    void CloseSilently();
    qint64 SendData(const char *data, qint64 length);
    qint64 SendUrgent(const char *data, qint64 length);
    qint64 ReceiveData(char *buffer, qint64 size);
    QString GetLocalAddress();
    quint16 GetLocalPort();
    // The peer's dotted address of a connected socket, empty without one.
    QString GetPeerAddress() const;
    void StartTimeOut(int seconds);

    // Called when a host look-up has finished; the session overrides it.
    virtual void AddressResolved();

    // The longest host name a look-up accepts; longer ones fail with a resolution error.
    static constexpr int kMaxHostNameLength = 67;

private:
    enum class Mode { None, Connecting, Connected, Listening };

    void call(const Callback &c) { if (c) c(this); }
    qint64 sendWithFlags(const char *data, qint64 length, int flags);
    void setErrorFromErrno(int nativeError);
    void watch(Mode mode);
    void unwatch();
    void cancelLookup();
    void onReadable();
    void onWritable();
    void closeByPeer(int errorCode);
    void lookupDone(quint32 address, int errorCode, quint64 generation);
    void tick();

    int m_fd = -1;
    Mode m_mode = Mode::None;
    quint32 m_address = 0;     // network byte order
    quint16 m_portNet = 0;     // network byte order
    quint32 m_resolved = 0;    // network byte order
    QString m_server;
    quint16 m_port = 0;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    QTimer *m_timer = nullptr;
    int m_countdown = 0;
    int m_lookupId = -1;       // QHostInfo id while a look-up runs
    quint64 m_lookupGeneration = 0;
};
