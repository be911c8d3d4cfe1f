// Backup and restore over SFTP (OpenSSH's sshd on loopback): the same engine on the other RemoteFiles. The
// server is not chrooted, so the settings folders are taken under the peer's own folder.
#include "receiver_backup.h"
#include "receiver_restore.h"
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "test_peers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A single slot that starts its own SSH peer, so the peer lives and stops with the test.
class TestReceiverBackupSftp : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
};

void TestReceiverBackupSftp::roundTrip()
{
    peers::SshPeer peer;
    QString why;
    if (!peer.start(&why))
        SARVENTO_PEER_UNAVAILABLE(why);
    // Every remote path below is root plus the receiver path: roots, allowedRoots and the expected
    // skips are all built from it.
    const QString root = peer.root();
    const auto write = [&](const QString &inRoot, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(root + inRoot).absolutePath());
        QFile f(root + inRoot);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto read = [&](const QString &inRoot) {
        QFile f(root + inRoot);
        // A missing file returns "<missing>", so a compare fails with a readable value.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    write("/etc/enigma2/lamedb", "eDVB services /4/\n");
    write("/etc/enigma2/bouquets/userbouquet.ü b.tv", "#NAME Ü\n");
    write("/etc/enigma2/empty", "");
    // Points back up at the etc folder, so following it would loop.
    QFile::link(root + "/etc", root + "/etc/enigma2/loop");
    peer.giveToUser(root + "/etc");

    QTemporaryDir local;
    SftpRemoteFiles remote;
    // A known_hosts file in the temp folder keeps the user's own file untouched.
    remote.setKnownHostsFile(local.filePath("known_hosts"));
    // Accepts any host key, since the peer's key is new on every run.
    remote.setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
    RemoteEndpoint e;
    e.host = "127.0.0.1";
    e.port = peer.port();
    e.user = peer.user();
    e.password = peer.password();
    bool ended = false, ok = false;
    QString message;
    remote.connectToHost(e, [&](const RemoteResult &r) {
        ended = true;
        ok = r.ok();
        message = r.message;
    });
    // QTRY polls and runs the event loop until the callback fires or 30 s pass.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    QVERIFY2(ok, qPrintable(message));

    ReceiverBackup backup(remote);
    backup.roots = {root + "/etc/enigma2", root + "/usr/keys"};
    QSignalSpy backedUp(&backup, &ReceiverBackup::finished);
    const QString archive = local.filePath("sftp.tar.gz");
    backup.start(archive);
    QVERIFY(backedUp.wait(60000));
    QVERIFY2(backedUp.at(0).at(0).toBool(), qPrintable(backedUp.at(0).at(1).toString()));
    // Three files: lamedb, the bouquet with non-ASCII and a blank in its name, and the empty file.
    QCOMPARE(backup.summary().files, 3);
    // No usr/keys folder was created under root, so that root is missing, not an error.
    QCOMPARE(backup.summary().missingRoots, QStringList{root + "/usr/keys"});
    QCOMPARE(backup.summary().skipped.size(), 1);
    // Only the start of the text is fixed: path and reason.
    QVERIFY(backup.summary().skipped[0].startsWith(root + "/etc/enigma2/loop: a symbolic link"));

    write("/etc/enigma2/lamedb", "broken");
    QDir(root + "/etc/enigma2/bouquets").removeRecursively();
    ReceiverRestore restore(remote);
    // The restore may write only under the peer's enigma2 folder, where every member of this
    // archive lies.
    restore.limits.allowedRoots = {root + "/etc/enigma2"};
    QString error;
    QVERIFY2(restore.open(archive, &error), qPrintable(error));
    QSignalSpy planned(&restore, &ReceiverRestore::planReady);
    restore.makePlan();
    QVERIFY(planned.wait(30000));
    QVERIFY2(planned.at(0).at(0).toBool(), qPrintable(planned.at(0).at(1).toString()));
    QSignalSpy restored(&restore, &ReceiverRestore::finished);
    restore.run({}, local.filePath("before.tar.gz"));
    QVERIFY(restored.wait(60000));
    QVERIFY2(restored.at(0).at(0).toBool(), qPrintable(restored.at(0).at(1).toString()));
    // lamedb is back to its saved content, the deleted bouquet folder is recreated with its file,
    // and the empty file stays empty.
    QCOMPARE(read("/etc/enigma2/lamedb"), QByteArray("eDVB services /4/\n"));
    QCOMPARE(read("/etc/enigma2/bouquets/userbouquet.ü b.tv"), QByteArray("#NAME Ü\n"));
    QCOMPARE(read("/etc/enigma2/empty"), QByteArray());
    QVERIFY(restore.report().folderCreated.contains(root + "/etc/enigma2/bouquets"));
}

QTEST_GUILESS_MAIN(TestReceiverBackupSftp)
#include "tst_receiver_backup_sftp.moc"
