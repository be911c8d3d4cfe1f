/*
 * Shared helpers and the simpler loopback servers for tests: an HTTP server run by a Python
 * script, busybox telnetd, and FTP through vsftpd or pyftpdlib. Each start first calls
 * switchedOff, so SARVENTO_PEERS=off skips every peer with a reason. It then takes a port from
 * freePort, launches the server as a child QProcess and treats it as up only once waitForPort
 * connects. The telnet and vsftpd peers need root to add or update their test user and set its
 * password before launching. Each destructor kills its child and waits up to 3 seconds.
 */
#include "test_peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace peers {

// True only when SARVENTO_REQUIRE_PEERS is exactly "1"; any other value, or none, gives false.
bool required() { return qEnvironmentVariable("SARVENTO_REQUIRE_PEERS") == QLatin1String("1"); }

bool switchedOff(QString *error)
{
    // Only the exact value off switches peers off; the reason is written to error so the skip
    // message says why.
    if (qEnvironmentVariable("SARVENTO_PEERS") != QLatin1String("off"))
        return false;
    if (error)
        *error = QStringLiteral("test peers are off (SARVENTO_PEERS=off)");
    return true;
}

// Listening on port 0 lets the system pick a free port; the probe closes when it leaves scope, so
// the port is known free only at that moment and another process may take it before the peer
// binds, which is why the FTP and SSH starts retry. Returns 0 when listening fails.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Tries a fresh connection, each waiting at most 200 ms, with a 50 ms pause between tries, until
// one connects or timeoutMs passes; the last try can run up to 200 ms past timeoutMs. A connect
// only proves something listens on the port, not that it is this peer's server.
bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200)) {
            s.disconnectFromHost();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString systemPython()
{
    // Prefers /usr/bin/python3 so modules from system packages such as python3-pyftpdlib are found
    // whatever python3 comes first on PATH, otherwise falls back to a PATH lookup.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3");
}

static QString peersDir()
{
    const QString dir = qEnvironmentVariable("SARVENTO_TEST_PEERS_DIR");
    // The relative default resolves against the current working folder, so runs from elsewhere set
    // SARVENTO_TEST_PEERS_DIR.
    return dir.isEmpty() ? QStringLiteral("tests/peers") : dir;
}

HttpPeer::~HttpPeer()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool HttpPeer::start(const QString &rootFolder, QString *error)
{
    if (switchedOff(error))
        return false;
    m_port = freePort();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script gets the port, the folder to serve and the request log path; only stderr is
    // forwarded, and unlike the FTP peers there is no retry on a taken port.
    m_process->start(systemPython(), {peersDir() + QStringLiteral("/http_server.py"), QString::number(m_port),
                                      rootFolder, m_logDir.filePath(QStringLiteral("requests.log"))});
    if (!m_process->waitForStarted(5000) || !waitForPort(m_port)) {
        if (error)
            *error = QStringLiteral("the HTTP server did not start: ") + m_process->errorString();
        return false;
    }
    return true;
}

QString HttpPeer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList HttpPeer::requests() const
{
    QFile f(m_logDir.filePath(QStringLiteral("requests.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // Each NUL-separated block of the log becomes one entry and empty blocks, such as the one
    // after a final NUL, are dropped; Latin-1 keeps every byte as one character. A missing log
    // gives an empty list.
    for (const QByteArray &block : f.readAll().split('\0'))
        if (!block.isEmpty())
            out << QString::fromLatin1(block);
    return out;
}

// Same as the SSH peers' helper but with a 15 second limit and input before output in the argument
// list.
static bool runTool(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
                    QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(15000);
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TelnetPeer::~TelnetPeer()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool TelnetPeer::start(QString *error)
{
    if (switchedOff(error))
        return false;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (geteuid() != 0)
        return fail(QStringLiteral("busybox telnetd with /bin/login needs root"));
    const QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    QByteArray help;
    // A busybox built without telnetd, or none found at all, gives help text without "-l LOGIN"
    // and is reported the same way.
    runTool(busybox, {QStringLiteral("telnetd"), QStringLiteral("--help")}, {}, &help);
    if (busybox.isEmpty() || !help.contains("-l LOGIN"))
        return fail(QStringLiteral("no busybox with telnetd (package busybox-static)"));
    // Unlike the FTP user, this user gets a home folder made (-m) when it is added.
    if (!runTool(QStringLiteral("id"), {QStringLiteral("-u"), user()})
        && !runTool(QStringLiteral("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), user()}))
        return fail(QStringLiteral("cannot add the test user ") + user());
    if (!runTool(QStringLiteral("chpasswd"), {}, (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8()))
        return fail(QStringLiteral("cannot set the test user's password"));

    m_port = freePort();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // -F keeps telnetd in the foreground, -b binds only loopback, and -l runs /bin/login for each
    // connection, which asks for the test user's password.
    m_process->start(busybox, {QStringLiteral("telnetd"), QStringLiteral("-F"), QStringLiteral("-p"),
                               QString::number(m_port), QStringLiteral("-b"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-l"), QStringLiteral("/bin/login")});
    if (!m_process->waitForStarted(5000) || !waitForPort(m_port))
        return fail(QStringLiteral("busybox telnetd did not start: ") + m_process->errorString());
    return true;
}

FtpPeer::~FtpPeer()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

void FtpPeer::giveToUser(const QString &path) const
{
    // Recursive chown to user:user; the result is ignored.
    runTool(QStringLiteral("chown"), {QStringLiteral("-R"), user() + QLatin1Char(':') + user(), path});
}

bool FtpPeer::start(QString *error)
{
    if (switchedOff(error))
        return false;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (geteuid() != 0)
        return fail(QStringLiteral("vsftpd needs root"));
    const QString vsftpd = QStandardPaths::findExecutable(QStringLiteral("vsftpd"),
                                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (vsftpd.isEmpty())
        return fail(QStringLiteral("no vsftpd (package vsftpd)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The user must be able to walk to its root: the temporary folder is created private.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Named by secure_chroot_dir in the config below.
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    if (!QDir().mkpath(root()) || !QDir().mkpath(empty))
        return fail(QStringLiteral("cannot make the FTP root"));
    if (!runTool(QStringLiteral("id"), {QStringLiteral("-u"), user()})
        && !runTool(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/"),
                                                QStringLiteral("-s"), QStringLiteral("/bin/bash"), user()}))
        return fail(QStringLiteral("cannot add the test user ") + user());
    // vsftpd changes to the home folder before its local_root, so the home must always exist, even
    // when another run's peer (with its own root) comes and goes meanwhile.
    if (!runTool(QStringLiteral("usermod"), {QStringLiteral("-d"), QStringLiteral("/"), user()}))
        return fail(QStringLiteral("cannot set the test user's home folder"));
    // chpasswd takes user:password lines on stdin; the password is set again on every run.
    if (!runTool(QStringLiteral("chpasswd"), {}, (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8()))
        return fail(QStringLiteral("cannot set the test user's password"));
    giveToUser(root());

    // Up to 3 attempts, each with new ports, since vsftpd exits quietly on a taken port. The
    // passive range runs from pasv to pasv + 20, clipped at 65535: pasv 40000 gives 40000-40020,
    // pasv 65530 gives 65530-65535.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        const quint16 pasv = freePort();
        const QString conf = m_dir.filePath(QStringLiteral("vsftpd.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write vsftpd.conf"));
        // local_root and chroot_local_user put every login inside root(); allow_writeable_chroot
        // lets vsftpd accept that root although it is writable by the user, and background=NO
        // keeps vsftpd in the foreground as this child process.
        f.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                               "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                               "local_umask=022\nlocal_root=%2\nchroot_local_user=YES\n"
                               "allow_writeable_chroot=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
                               "pasv_min_port=%3\npasv_max_port=%4\nport_enable=YES\nconnect_from_port_20=NO\n"
                               "seccomp_sandbox=NO\nsecure_chroot_dir=%5\npam_service_name=vsftpd\n"
                               "chmod_enable=YES\ndelay_failed_login=0\nxferlog_enable=NO\n")
                    .arg(m_port)
                    .arg(root())
                    .arg(pasv)
                    .arg(std::min(int(pasv) + 20, 65535))
                    .arg(empty)
                    .toUtf8());
        f.close();
        // Replacing the pointer destroys the previous attempt's QProcess, which was already killed
        // below.
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->start(vsftpd, {conf});
        // On a taken port vsftpd ends without a word: it must still run once the port answers.
        if (m_process->waitForStarted(5000) && waitForPort(m_port, 3000)
            && m_process->state() == QProcess::Running)
            return true;
        // Killed before the next attempt so a half-started server does not hold the new ports.
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    return fail(QStringLiteral("vsftpd did not start"));
}

PyFtpPeer::~PyFtpPeer()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString PyFtpPeer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("pyftpdlib.log")));
    // Only the last 8000 bytes are returned, keeping start's error message short; a missing log
    // gives an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(8000)) : QString();
}

bool PyFtpPeer::start(QString *error)
{
    if (switchedOff(error))
        return false;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // No root is needed here: the user and password go on pyftpdlib's command line, not into the
    // system.
    if (!m_dir.isValid() || !QDir().mkpath(root()))
        return fail(QStringLiteral("cannot make the FTP root"));
    QProcess probe;
    probe.start(systemPython(), {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
    // A nonzero exit or a 10 second timeout on the import means the module is missing for that
    // interpreter.
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return fail(QStringLiteral("no pyftpdlib for ") + systemPython() + QStringLiteral(" (package python3-pyftpdlib)"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        const quint16 pasv = freePort();
        m_process = std::make_unique<QProcess>();
        // Both channels append to one log that is kept across attempts, so log() shows every
        // failed try.
        m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("pyftpdlib.log")), QIODevice::Append);
        m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("pyftpdlib.log")), QIODevice::Append);
        // -w allows writes, -d serves root(), -u and -P give the only login, and -r the passive
        // port range, built as in the vsftpd peer.
        m_process->start(systemPython(),
                         {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                          QStringLiteral("-w"), QStringLiteral("-d"), root(), QStringLiteral("-u"), user(),
                          QStringLiteral("-P"), password(), QStringLiteral("-r"),
                          QStringLiteral("%1-%2").arg(pasv).arg(std::min(int(pasv) + 20, 65535))});
        if (m_process->waitForStarted(5000) && waitForPort(m_port, 5000) && m_process->state() == QProcess::Running)
            return true;
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    return fail(QStringLiteral("pyftpdlib did not start: ") + log());
}

} // namespace peers
