#include "test_peers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace peers {

bool required() { return qEnvironmentVariable("SARVENTO_REQUIRE_PEERS") == QLatin1String("1"); }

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

} // namespace peers
