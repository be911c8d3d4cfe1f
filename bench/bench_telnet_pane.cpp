// The Telnet console's output pane under a flood: a loopback server sends 300 000 numbered lines (as
// `seq 1 300000` on the receiver would) to the real console pane (offscreen). Prints the time until the
// last line is shown, the time a plain socket takes to read the same bytes, their ratio, and the longest
// stall of the event loop while the pane fills; then the same for one 10 MB line without a line end, with
// the peak memory.
// usage: bench_telnet_pane [LINES]
#include "form1.h"
#include "telnet_client.h"
#include "ui_form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Sends the bytes to each of `connections` clients in turn, from a thread of its own so that the
// sending costs the window's thread nothing. The connection stays open until the client closes it.
class FloodServer
{
public:
    FloodServer(QByteArray bytes, int connections) : m_bytes(std::move(bytes))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // 127.0.0.1 only
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                const int peer = ::accept(m_listener, nullptr, nullptr);
                if (peer < 0)
                    return;
                qsizetype sent = 0;
                while (sent < m_bytes.size()) {
                    const ssize_t n = ::send(peer, m_bytes.constData() + sent, size_t(m_bytes.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                char sink[256];
                while (::recv(peer, sink, sizeof sink, 0) > 0) { // until the client closes
                }
                ::close(peer);
            }
        });
    }
    ~FloodServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    QByteArray m_bytes;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The longest gap between the ticks of a 5 ms timer, less the 5 ms.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart() - 5);
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max<qint64>(0, m_longest);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? qMax(1, atoi(argv[1])) : 300000;
    QTextStream out(stdout);

    QByteArray bytes;
    for (int i = 1; i <= lines; ++i)
        bytes += QByteArray::number(i) + "\r\n";
    const QString lastLine = QString::number(lines);
    FloodServer server(bytes, 2);

    // A plain socket reading the same bytes.
    QElapsedTimer clock;
    qint64 socketMs = 0;
    {
        QTcpSocket socket;
        qint64 received = 0;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll().size(); });
        clock.start();
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        while (received < bytes.size() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        socketMs = clock.elapsed();
    }

    // The console pane, connected through its own Connect button.
    TForm1 form({QStringLiteral("bench"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.desktop.showError = [&](const QString &t) { out << "error: " << t << Qt::endl; };
    form.FormCreate();
    Ui::TForm1 *ui = form.form();
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);
    form.resize(810, 698);
    form.show();
    QCoreApplication::processEvents();
    ui->Edit1->setText(QStringLiteral("127.0.0.1"));
    ui->spnedtPort->setValue(server.port());
    auto lastShown = [&] {
        const QTextBlock last = ui->memo2->document()->lastBlock();
        return last.previous().isValid() && last.text().isEmpty() && last.previous().text() == lastLine;
    };
    StallMeter stalls;
    stalls.start();
    clock.restart();
    ui->btnConnect->click();
    while (!lastShown() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const qint64 paneMs = clock.elapsed();
    const qint64 stallMs = stalls.stop();
    ui->btnDisconnect->click();
    QCoreApplication::processEvents();

    out << "lines: " << lines << " (" << bytes.size() << " bytes)" << Qt::endl;
    out << "pane, until the last line is shown: " << paneMs << " ms" << (lastShown() ? "" : " (not shown!)") << Qt::endl;
    out << "plain socket, reading the same bytes: " << socketMs << " ms" << Qt::endl;
    out << "pane/socket ratio: " << QString::number(double(paneMs) / double(std::max<qint64>(1, socketMs)), 'f', 2)
        << Qt::endl;
    out << "longest event-loop stall while the pane fills: " << stallMs << " ms" << Qt::endl;
    out << "pane lines kept: " << ui->memo2->blockCount() << Qt::endl;

    // One line of 10 MB without a line end: shown in pieces, every byte, with bounded memory.
    const qsizetype longLine = 10 * 1024 * 1024;
    FloodServer longServer(QByteArray(longLine, 'x'), 1);
    ui->memo2->clear();
    ui->spnedtPort->setValue(longServer.port());
    auto shownChars = [&] { return qsizetype(ui->memo2->document()->characterCount()) - ui->memo2->blockCount(); };
    stalls.start();
    clock.restart();
    ui->btnConnect->click();
    while (shownChars() < longLine && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const qint64 longMs = clock.elapsed();
    const qint64 longStallMs = stalls.stop();
    ui->btnDisconnect->click();
    QCoreApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "one 10 MB line without a line end, until all of it is shown: " << longMs << " ms ("
        << shownChars() << " characters in " << ui->memo2->blockCount() << " lines)" << Qt::endl;
    out << "longest event-loop stall meanwhile: " << longStallMs << " ms" << Qt::endl;
    out << "peak memory of the whole run: " << usage.ru_maxrss / 1024 << " MiB" << Qt::endl;
    return 0;
}
