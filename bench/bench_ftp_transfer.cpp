// Downloads and uploads a 256 MiB file over loopback against vsftpd with the engine, and the same
// transfers with curl in the same run, and prints both throughputs and their ratio.
// Run as root (vsftpd and its test user): build/bench/bench_ftp_transfer [MiB]
#include "ftp.h"
#include "test_peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Zero elapsed milliseconds gives 0 rather than a division by zero; 256 MiB in 2000 ms gives 256 /
// 2.0 = 128 MiB/s.
double mibPerSecond(qint64 bytes, qint64 ms) { return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0; }

// One engine transfer; returns its milliseconds, or -1 when it failed.
qint64 engineTransfer(TMFtp &ftp, bool upload, const QString &local, const QString &remote)
{
    // Both completion hooks set the same flag because the one function serves uploads and
    // downloads; each call replaces the hooks of the previous call.
    bool done = false;
    ftp.OnFileReceived = [&](TMFtp *) { done = true; };
    ftp.OnFileStored = [&](TMFtp *) { done = true; };
    QElapsedTimer t;
    t.start();
    if (upload)
        ftp.PutFile(local, remote);
    else
        ftp.GetFile(remote, local);
    // WaitForMoreEvents sleeps until an event comes, and there is no time limit: the loop ends
    // only when a completion hook fires.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The elapsed time is kept only when LastTransferOk says the transfer succeeded.
    return ftp.LastTransferOk() ? t.elapsed() : -1;
}

qint64 curlTransfer(const QStringList &args)
{
    QElapsedTimer t;
    // The timer starts before the process is launched, so curl's figure includes starting curl,
    // logging in and closing the connection.
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    // Ten minutes at most; a timeout or a non-zero exit code prints curl's error output and gives
    // -1.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // toLongLong gives 0 for a non-number, which writes an empty file; the default is 256 MiB.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const qint64 size = mib * 1024 * 1024;
    peers::FtpPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "no vsftpd: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir dir;
    const QString source = peer.root() + QStringLiteral("/big.bin");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // One 1 MiB block is filled once and written mib times, so the file is exactly size bytes.
        QByteArray block(1 << 20, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    peer.giveToUser(source);
    const QString netrc = dir.filePath(QStringLiteral("netrc")); // keeps the password off curl's command line
    {
        QFile f(netrc);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("machine 127.0.0.1 login %1 password %2\n")
                    .arg(peers::FtpPeer::user(), peers::FtpPeer::password())
                    .toUtf8());
    }
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(peer.port());

    TMFtp ftp;
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPortProperty(peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = peers::FtpPeer::password();
    ftp.Passive = true;
    ftp.Retries = 0;
    bool loggedIn = false;
    ftp.OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    ftp.OnFtpError = [](TMFtp *, FtpError, const QString &t) { std::fprintf(stderr, "error: %s\n", qPrintable(t)); };
    // Every information request is answered with "Overwrite", so no transfer waits for an answer.
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded, QString &v) { v = QStringLiteral("Overwrite"); };
    ftp.Login();
    QElapsedTimer wait;
    wait.start();
    // Login gets ten seconds, with events handled in steps of at most 50 ms.
    while (!loggedIn && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!loggedIn)
        return 1;

    const QString down = dir.filePath(QStringLiteral("down.bin"));
    // The engine's download goes first because its local copy, down.bin, is the source of both
    // uploads.
    const qint64 engineDown = engineTransfer(ftp, false, down, QStringLiteral("big.bin"));
    const qint64 curlDown = curlTransfer({QStringLiteral("-s"), QStringLiteral("--netrc-file"), netrc,
                                          QStringLiteral("-o"), dir.filePath(QStringLiteral("curl-down.bin")),
                                          base + QStringLiteral("big.bin")});
    const qint64 engineUp = engineTransfer(ftp, true, down, QStringLiteral("up-engine.bin"));
    const qint64 curlUp = curlTransfer({QStringLiteral("-s"), QStringLiteral("--netrc-file"), netrc,
                                        QStringLiteral("-T"), down, base + QStringLiteral("up-curl.bin")});
    // Any failed transfer ends the run with code 1 and prints no figures.
    if (engineDown < 0 || curlDown < 0 || engineUp < 0 || curlUp < 0)
        return 1;

    // Rates are computed from the requested size, not from the bytes actually moved.
    const double ed = mibPerSecond(size, engineDown), cd = mibPerSecond(size, curlDown);
    const double eu = mibPerSecond(size, engineUp), cu = mibPerSecond(size, curlUp);
    std::printf("FTP transfer of %lld MiB over loopback against vsftpd (passive mode)\n", mib);
    std::printf("download: engine %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f (aim >= 0.90)\n", ed, cd, cd > 0 ? ed / cd : 0);
    std::printf("upload:   engine %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f (aim >= 0.90)\n", eu, cu, cu > 0 ? eu / cu : 0);
    // Only the two uploaded copies are removed; big.bin stays in the server's root.
    QFile::remove(peer.root() + QStringLiteral("/up-engine.bin"));
    QFile::remove(peer.root() + QStringLiteral("/up-curl.bin"));
    return 0;
}
