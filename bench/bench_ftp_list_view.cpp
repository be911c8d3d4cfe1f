// A remote folder of 20 000 entries in the Ftp tab's list view, listed from a scripted server on loopback:
// the time from the listing's first byte to the view painted, the time to sort it by size, and the
// longest step the event loop took meanwhile.
// usage: bench_ftp_list_view [ENTRIES]
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_script_server.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;

    QByteArray lines;
    for (int i = 0; i < entries; ++i) {
        const bool folder = i % 10 == 0;
        lines += (folder ? "drwxr-xr-x 2 root root 4096 Jan  5  2009 dir" : "-rw-r--r-- 1 root root ")
                 + (folder ? QByteArray::number(i) : QByteArray::number((i * 7919) % 5000000) + " Mar 12 10:3"
                                                         + QByteArray::number(i % 10) + " file" + QByteArray::number(i)
                                                         + ".dat")
                 + "\r\n";
    }
    FtpScriptServer server;
    FtpScriptServer::Transfer t;
    // The listing arrives in pieces, as a real server's would.
    for (qsizetype at = 0; at < lines.size(); at += 64 * 1024)
        t.pieces << lines.mid(at, 64 * 1024);
    server.onTransfer(QStringLiteral("LIST"), t);

    TMFtp ftp;
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPortProperty(server.port());
    ftp.Username = QStringLiteral("user");
    ftp.Password = QStringLiteral("pw");
    ftp.Passive = true;
    ftp.Cache = false;
    TMFtpListView view;
    view.resize(900, 600);
    view.SetViewStyle(vsReport);
    view.show();
    view.SetClient(&ftp);

    QElapsedTimer clock;
    qint64 firstByte = -1, painted = -1, longestStep = 0, lastTick = 0;
    bool listed = false, loggedIn = false;
    ftp.OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    ftp.OnFtpInfo = [&](TMFtp *, FtpInfo info, const QString &) {
        if (info == ftpStartListing && firstByte < 0)
            firstByte = clock.elapsed();
    };
    // The rows are final once the view says so (a large folder is sorted on a worker thread).
    QObject::connect(&view, &TMFtpListView::refreshed, [&] {
        view.currentView()->viewport()->repaint();
        painted = clock.elapsed();
        listed = true;
    });
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStep = qMax(longestStep, now - lastTick);
        lastTick = now;
    });

    ftp.Login();
    while (!loggedIn || ftp.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    clock.start();
    ticker.start();
    ftp.Refresh();
    while (!listed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // One more tick, so that the step that filled and painted the view is measured too.
    const qint64 filledAt = clock.elapsed();
    while (lastTick < filledAt)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    const qint64 fill = painted - qMax<qint64>(firstByte, 0);

    QElapsedTimer sortClock;
    sortClock.start();
    listed = false;
    view.SortType = stSize;
    view.RefreshView();
    while (!listed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 sorted = sortClock.elapsed();

    std::printf("entries                        %d (rows shown %d)\n", entries, view.model()->rowCount());
    std::printf("listing arrival to painted     %lld ms\n", static_cast<long long>(fill));
    std::printf("sort by size and paint         %lld ms\n", static_cast<long long>(sorted));
    std::printf("longest event-loop step        %lld ms (while listing and filling)\n",
                static_cast<long long>(longestStep));
    ftp.Disconnect();
    return 0;
}
