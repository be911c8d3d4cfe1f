#pragma once
// Real servers on loopback for the tests: each starts on a free port of 127.0.0.1 and stops with its object.
// When a server cannot be started the test is skipped, unless SARVENTO_REQUIRE_PEERS=1: then it fails.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace peers {

bool required(); // SARVENTO_REQUIRE_PEERS=1
// SARVENTO_PEERS=off (the sanitizer run): every peer's start() calls this first and fails with its text.
bool switchedOff(QString *error);

// A free TCP port on 127.0.0.1 (nothing listens on it when this returns).
quint16 freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs = 5000);
// Debian's own python3 (python3-pyftpdlib and the like are installed for it only).
QString systemPython();

// A small HTTP server (tests/peers/http_server.py) serving a folder, plus a few scripted routes:
//   /redirect/N/PATH   N redirects in a row, then PATH
//   /status/CODE       that status with a short body
//   /silent            accepts the request and never answers
//   /drip/MS, /endless, /declared/N, /binary/N   misbehaving servers (see http_server.py)
class HttpPeer
{
public:
    ~HttpPeer();
    bool start(const QString &rootFolder, QString *error);
    quint16 port() const { return m_port; }
    QString url(const QString &path) const; // "http://127.0.0.1:PORT" + path
    // Every request line the server received, in order ("GET /x HTTP/1.0" and its headers, joined by \n).
    QStringList requests() const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_logDir;
    quint16 m_port = 0;
};

// busybox telnetd (package busybox-static) behind /bin/login, with a test user of its own that the
// peer creates when missing. Needs root (to add the user and to run login). Never a bare shell.
class TelnetPeer
{
public:
    ~TelnetPeer();
    bool start(QString *error);
    quint16 port() const { return m_port; }
    static QString user() { return QStringLiteral("sarvtelnet"); }
    static QString password() { return QStringLiteral("Telnet-peer-7"); }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// vsftpd on 127.0.0.1 with a test user of its own (created when missing) whose FTP root is a fresh
// folder outside /root. Needs root (to add the user and to run vsftpd). Passive and active modes on.
class FtpPeer
{
public:
    ~FtpPeer();
    bool start(QString *error);
    quint16 port() const { return m_port; }
    // The folder the user sees as "/", owned by the test user.
    QString root() const { return m_dir.filePath(QStringLiteral("ftproot")); }
    static QString user() { return QStringLiteral("sarvftp"); }
    static QString password() { return QStringLiteral("Ftp-peer-9"); }
    // Makes a file or folder in the root belong to the test user, as if it had uploaded it.
    void giveToUser(const QString &path) const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// pyftpdlib (package python3-pyftpdlib, Debian's /usr/bin/python3) as a second FTP server, with a
// virtual user of its own; no root needed. In active mode it connects to the client's listener as
// soon as it gets PORT and answers the transfer command with 125 instead of 150.
class PyFtpPeer
{
public:
    ~PyFtpPeer();
    bool start(QString *error);
    quint16 port() const { return m_port; }
    QString root() const { return m_dir.filePath(QStringLiteral("ftproot")); }
    static QString user() { return QStringLiteral("sarvpy"); }
    static QString password() { return QStringLiteral("Py-peer-4"); }
    // What the server logged (every command it received), for failure messages.
    QString log() const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

} // namespace peers

// Skips the test, or fails it when peers are required.
#define SARVENTO_PEER_UNAVAILABLE(why)                                                                      \
    do {                                                                                                    \
        if (peers::required())                                                                              \
            QFAIL(qPrintable(QStringLiteral("test peer unavailable: ") + (why)));                           \
        QSKIP(qPrintable(QStringLiteral("test peer unavailable: ") + (why)));                               \
    } while (0)
