// Uploads and downloads a 256 MiB file over loopback against OpenSSH's sshd with SftpRemoteFiles, and the
// same transfers with OpenSSH's sftp client in the same run, and prints both throughputs and their ratio.
// Run as root (sshd and its test user): build/bench/bench_sftp_transfer [MiB]
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "test_peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Zero elapsed milliseconds gives 0 rather than a division by zero; 256 MiB in 4000 ms gives 64
// MiB/s.
double mibPerSecond(qint64 bytes, qint64 ms) { return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0; }

// Blocks in a local event loop until the Done callback handed to start stores its result and quits
// the loop; start must deliver that callback, or the wait never ends.
RemoteResult runToEnd(const std::function<void(RemoteFiles::Done)> &start)
{
    QEventLoop loop;
    RemoteResult result;
    start([&](const RemoteResult &r) {
        result = r;
        loop.quit();
    });
    loop.exec();
    return result;
}

// OpenSSH's sftp client with the password from an askpass helper; returns milliseconds or -1.
qint64 sftpClient(const peers::SshPeer &peer, const QTemporaryDir &dir, const QString &command)
{
    // The batch file is truncated and rewritten for each call, so it holds just the one command.
    const QString batch = dir.filePath(QStringLiteral("batch"));
    QFile b(batch);
    b.open(QIODevice::WriteOnly | QIODevice::Truncate);
    b.write(command.toUtf8() + '\n');
    b.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // SSH_ASKPASS_REQUIRE=force makes ssh ask the helper script for the password even without a
    // terminal, and DISPLAY is set as well because ssh looks for a display before using askpass.
    env.insert(QStringLiteral("SSH_ASKPASS"), dir.filePath(QStringLiteral("askpass")));
    env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    // -b on its own turns batch mode on, which forbids password prompts, so -oBatchMode=no is
    // needed; public keys are switched off so the password from askpass is used, and the host key
    // is neither checked nor kept.
    p.start(QStringLiteral("sftp"), {QStringLiteral("-q"), QStringLiteral("-oBatchMode=no"),
                                     QStringLiteral("-oStrictHostKeyChecking=no"),
                                     QStringLiteral("-oUserKnownHostsFile=/dev/null"),
                                     QStringLiteral("-oPubkeyAuthentication=no"), QStringLiteral("-P"),
                                     QString::number(peer.port()), QStringLiteral("-b"), batch,
                                     peer.user() + QStringLiteral("@127.0.0.1")});
    // Ten minutes at most; a timeout or a non-zero exit code prints sftp's error output and gives
    // -1.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "sftp failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    // This time includes starting sftp, the key exchange and the login, while the engine's times
    // below leave out its connection.
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // toLongLong gives 0 for a non-number; the default is 256 MiB, and size is that count times 1
    // MiB.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const qint64 size = mib * 1024 * 1024;
    peers::SshPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "no sshd: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        // Uninitialized is enough here because every byte of the block is set in the loop that
        // follows.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 7919) >> 3);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    QFile askpass(dir.filePath(QStringLiteral("askpass")));
    askpass.open(QIODevice::WriteOnly);
    // The helper script prints the password in single quotes and is readable and executable by its
    // owner only.
    askpass.write("#!/bin/sh\necho '" + peer.password().toUtf8() + "'\n");
    askpass.close();
    askpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    SftpRemoteFiles files;
    // Host keys are recorded in the temporary folder, and every host-key question is answered yes.
    files.setKnownHostsFile(dir.filePath(QStringLiteral("known_hosts")));
    files.setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
    RemoteEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = peer.port();
    ep.user = peer.user();
    ep.password = peer.password();
    // The connection is made before any timer starts, so it is not part of the transfer figures.
    RemoteResult r = runToEnd([&](RemoteFiles::Done d) { files.connectToHost(ep, d); });
    if (!r.ok()) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(r.message));
        return 1;
    }
    const QString remote = peer.root() + QStringLiteral("/bench.bin");
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    QElapsedTimer t;
    t.start();
    r = runToEnd([&](RemoteFiles::Done d) { files.put(local, remote, {}, d); });
    const qint64 upMs = r.ok() ? t.elapsed() : -1;
    // start() again resets the same timer for the download.
    t.start();
    r = runToEnd([&](RemoteFiles::Done d) { files.get(remote, back, {}, d); });
    const qint64 downMs = r.ok() ? t.elapsed() : -1;
    // A download counts only when back.bin has exactly size bytes; r.message is the message of the
    // last call.
    if (upMs < 0 || downMs < 0 || QFileInfo(back).size() != size) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(r.message));
        return 1;
    }
    // back.bin is removed so that sftp's get writes a new file and does not find the engine's
    // copy.
    QFile::remove(back);
    // sftp's put writes over the bench.bin that the engine uploaded, and its get then reads that
    // file back into back.bin.
    const qint64 sftpUpMs = sftpClient(peer, dir, QStringLiteral("put %1 %2").arg(local, remote));
    const qint64 sftpDownMs = sftpClient(peer, dir, QStringLiteral("get %1 %2").arg(remote, back));
    if (sftpUpMs < 0 || sftpDownMs < 0)
        return 1;

    // Rates use the requested size, and the ratio below is this engine's rate over sftp's, or 0
    // when sftp's rate is 0.
    const double up = mibPerSecond(size, upMs), down = mibPerSecond(size, downMs);
    const double sUp = mibPerSecond(size, sftpUpMs), sDown = mibPerSecond(size, sftpDownMs);
    std::printf("SFTP %lld MiB over loopback (sshd)\n", mib);
    std::printf("upload:   Sarvento %.1f MiB/s, OpenSSH sftp %.1f MiB/s, ratio %.2f\n", up, sUp, sUp > 0 ? up / sUp : 0);
    std::printf("download: Sarvento %.1f MiB/s, OpenSSH sftp %.1f MiB/s, ratio %.2f\n", down, sDown,
                sDown > 0 ? down / sDown : 0);
    return 0;
}
