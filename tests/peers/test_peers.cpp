#include "test_peers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace peers {

bool required() { return qEnvironmentVariable("SARVENTO_REQUIRE_PEERS") == QLatin1String("1"); }

bool switchedOff(QString *error)
{
    if (qEnvironmentVariable("SARVENTO_PEERS") != QLatin1String("off"))
        return false;
    if (error)
        *error = QStringLiteral("test peers are off (SARVENTO_PEERS=off)");
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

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
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3");
}

static QString peersDir()
{
    const QString dir = qEnvironmentVariable("SARVENTO_TEST_PEERS_DIR");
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
    for (const QByteArray &block : f.readAll().split('\0'))
        if (!block.isEmpty())
            out << QString::fromLatin1(block);
    return out;
}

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
    runTool(busybox, {QStringLiteral("telnetd"), QStringLiteral("--help")}, {}, &help);
    if (busybox.isEmpty() || !help.contains("-l LOGIN"))
        return fail(QStringLiteral("no busybox with telnetd (package busybox-static)"));
    if (!runTool(QStringLiteral("id"), {QStringLiteral("-u"), user()})
        && !runTool(QStringLiteral("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), user()}))
        return fail(QStringLiteral("cannot add the test user ") + user());
    if (!runTool(QStringLiteral("chpasswd"), {}, (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8()))
        return fail(QStringLiteral("cannot set the test user's password"));

    m_port = freePort();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(busybox, {QStringLiteral("telnetd"), QStringLiteral("-F"), QStringLiteral("-p"),
                               QString::number(m_port), QStringLiteral("-b"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-l"), QStringLiteral("/bin/login")});
    if (!m_process->waitForStarted(5000) || !waitForPort(m_port))
        return fail(QStringLiteral("busybox telnetd did not start: ") + m_process->errorString());
    return true;
}

} // namespace peers
