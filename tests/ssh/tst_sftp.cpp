// SFTP file work against OpenSSH's sshd and dropbear: round trips, a receiver-like listing, folder and
// permission changes, the errors a user meets, and Abort of a large transfer.
#include "remote_wait.h"
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "test_peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace remote_wait;

namespace {
// Returns an empty QByteArray when the file cannot be opened. Otherwise it returns the hex SHA-256
// of the whole file.
QByteArray sha256Of(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Seeds the generator with the size, so a given size always produces the same bytes. Each pass
// fills a 1 MiB block and writes min(left, 1 MiB) of it. For example, 40 MiB + 123 bytes takes 40
// full blocks and then 123 bytes. A failed QVERIFY here returns only from this helper.
void writeRandom(const QString &file, qint64 size)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen{quint32(size)};
    for (qint64 left = size; left > 0;) {
        gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        f.write(block.constData(), n);
        left -= n;
    }
}
} // namespace

// Runs the same checks against two SSH peers. Each slot's rows choose the peer by name, and a row
// whose peer did not start ends through SARVENTO_PEER_UNAVAILABLE.
class TestSftp : public QObject
{
    Q_OBJECT

    peers::SshPeer m_sshd;
    peers::DropbearPeer m_dropbear;
    bool m_sshdUp = false, m_dropbearUp = false;
    QString m_sshdError, m_dropbearError;
    QTemporaryDir m_local;

    // Returns nullptr when the named peer did not start. Any name other than "sshd" selects the
    // dropbear peer.
    peers::SshPeerBase *peer(const QString &name)
    {
        if (name == QLatin1String("sshd")) {
            if (!m_sshdUp)
                return nullptr;
            return &m_sshd;
        }
        return m_dropbearUp ? &m_dropbear : nullptr;
    }
    RemoteEndpoint endpointOf(peers::SshPeerBase *p)
    {
        RemoteEndpoint ep;
        ep.host = QStringLiteral("127.0.0.1");
        ep.port = p->port();
        ep.user = p->user();
        ep.password = p->password();
        return ep;
    }
    // A connected client that trusts the peer's key on first sight.
    std::unique_ptr<SftpRemoteFiles> connected(peers::SshPeerBase *p)
    {
        // Setting SARVENTO_SSH_LOG prints each log line. The known-hosts file lives in m_local and
        // every host-key question is answered yes. On failure the message is logged and nullptr is
        // returned.
        auto files = std::make_unique<SftpRemoteFiles>();
        if (qEnvironmentVariableIsSet("SARVENTO_SSH_LOG"))
            QObject::connect(files.get(), &RemoteFiles::logLine, [](const QString &l) { qDebug() << l; });
        files->setKnownHostsFile(m_local.filePath(QStringLiteral("known_hosts")));
        files->setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
        const RemoteResult r = remote_wait::open(*files, endpointOf(p));
        if (!r.ok())
            qWarning() << r.message;
        return r.ok() ? std::move(files) : nullptr;
    }
    void addPeerColumn()
    {
        QTest::addColumn<QString>("server");
    }

private slots:
    void initTestCase()
    {
        m_sshdUp = m_sshd.start(&m_sshdError);
        m_dropbearUp = m_dropbear.start(&m_dropbearError);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("size");
        // Covers an empty file and 300 kB + 7 bytes on each peer, plus a larger file per peer. The
        // sizes are not whole multiples of writeRandom's 1 MiB block.
        for (const char *server : {"sshd", "dropbear"}) {
            QTest::addRow("%s empty", server) << server << qint64(0);
            QTest::addRow("%s 300 kB", server) << server << qint64(300 * 1000 + 7);
        }
        QTest::addRow("sshd 40 MB") << "sshd" << qint64(40 * 1024 * 1024 + 123);
        QTest::addRow("dropbear 20 MB") << "dropbear" << qint64(20 * 1024 * 1024 + 5);
    }
    void roundTrip()
    {
        QFETCH(QString, server);
        QFETCH(qint64, size);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(server == QLatin1String("sshd") ? m_sshdError : m_dropbearError);
        auto files = connected(p);
        QVERIFY(files);
        const QString source = m_local.filePath(QStringLiteral("up.bin"));
        const QString back = m_local.filePath(QStringLiteral("down.bin"));
        writeRandom(source, size);
        const QString remote = p->root() + QStringLiteral("/round trip.bin");
        qint64 lastDone = -1, lastTotal = -2;
        // Progress must never go backwards. After each transfer, the last done value must equal
        // the file size.
        const auto progress = [&](qint64 done, qint64 total) {
            QVERIFY(done >= lastDone);
            lastDone = done;
            lastTotal = total;
        };
        RemoteResult r = wait([&](RemoteFiles::Done d) { files->put(source, remote, progress, d); });
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(lastDone, size);
        QCOMPARE(lastTotal, size);
        // The remote path lies on the local disk, so the upload's size is read straight from it.
        QCOMPARE(QFileInfo(remote).size(), size);
        lastDone = -1;
        QFile::remove(back);
        r = wait([&](RemoteFiles::Done d) { files->get(remote, back, progress, d); });
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(lastDone, size);
        QCOMPARE(sha256Of(back), sha256Of(source));
        QFile::remove(remote);
    }

    void receiverTree_data() { addPeerColumn(); QTest::newRow("sshd") << "sshd"; QTest::newRow("dropbear") << "dropbear"; }
    void receiverTree()
    {
        QFETCH(QString, server);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(server);
        // Builds a receiver-like etc tree: two folders, a 14-byte file set to mode 0644, and a
        // relative symlink pointing to it.
        const QString etc = p->root() + QStringLiteral("/etc");
        QDir().mkpath(etc + QStringLiteral("/enigma2"));
        QDir().mkpath(etc + QStringLiteral("/tuxbox"));
        QFile f(etc + QStringLiteral("/tuxbox/satellites.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<satellites/>\n");
        f.close();
        QFile::link(QStringLiteral("tuxbox/satellites.xml"), etc + QStringLiteral("/satellites.xml"));
        p->giveToUser(etc);
        QFile::setPermissions(etc + QStringLiteral("/tuxbox/satellites.xml"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        auto files = connected(p);
        QVERIFY(files);
        RemoteEntryList entries;
        RemoteResult r = list(*files, etc, &entries);
        QVERIFY2(r.ok(), qPrintable(r.message));
        QMap<QString, RemoteEntry> byName;
        for (const RemoteEntry &e : entries)
            byName.insert(e.name, e);
        // QMap sorts its keys, so the check does not depend on the server's listing order, and no
        // "." or ".." entry may appear.
        QCOMPARE(byName.keys(), (QStringList{"enigma2", "satellites.xml", "tuxbox"}));
        QCOMPARE(byName["enigma2"].kind, RemoteEntry::Kind::Folder);
        QCOMPARE(byName["satellites.xml"].kind, RemoteEntry::Kind::Symlink);
        QCOMPARE(byName["satellites.xml"].linkTarget, QStringLiteral("tuxbox/satellites.xml"));
        QCOMPARE(byName["enigma2"].owner, p->user());

        r = list(*files, etc + QStringLiteral("/tuxbox"), &entries);
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, QStringLiteral("satellites.xml"));
        // "<satellites/>\n" is 13 characters plus the newline, which gives 14.
        QCOMPARE(entries[0].size, qint64(14));
        QCOMPARE(entries[0].mode, 0644);
        QVERIFY(qAbs(entries[0].modified.secsTo(QDateTime::currentDateTimeUtc())) < 600);

        r = list(*files, p->root() + QStringLiteral("/no-such-folder"), &entries);
        QCOMPARE(r.error, RemoteError::NoSuchFile);
        QVERIFY(r.message.contains(QLatin1String("no-such-folder")));
    }

    // mkdir, chmod, rename, rm, rmdir, and what each says when it cannot.
    void folderWork_data() { addPeerColumn(); QTest::newRow("sshd") << "sshd"; QTest::newRow("dropbear") << "dropbear"; }
    void folderWork()
    {
        QFETCH(QString, server);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(server);
        auto files = connected(p);
        QVERIFY(files);
        const QString dir = p->root() + QStringLiteral("/work");
        // Calls the given member with args followed by the Done callback, and waits for the
        // result.
        const auto call = [&](auto member, auto... args) {
            return wait([&](RemoteFiles::Done d) { (files.get()->*member)(args..., d); });
        };
        QVERIFY(call(&RemoteFiles::makeDirectory, dir).ok());
        QVERIFY(QFileInfo(dir).isDir());
        // Making an existing folder must fail, with any error.
        QCOMPARE(call(&RemoteFiles::makeDirectory, dir).error == RemoteError::None, false);
        QFile f(dir + QStringLiteral("/a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        p->giveToUser(dir);

        QVERIFY(call(&RemoteFiles::changeMode, dir + QStringLiteral("/a.txt"), 0751).ok());
        // Mode 0751 traces to owner rwx, group r-x and other --x on disk, with the User flags
        // matching the owner's.
        QCOMPARE(QFileInfo(dir + QStringLiteral("/a.txt")).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                     | QFileDevice::ExeOther);
        QVERIFY(call(&RemoteFiles::rename, dir + QStringLiteral("/a.txt"), dir + QStringLiteral("/b.txt")).ok());
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/b.txt")));
        QCOMPARE(call(&RemoteFiles::removeDirectory, dir).ok(), false); // not empty
        QVERIFY(call(&RemoteFiles::removeFile, dir + QStringLiteral("/b.txt")).ok());
        QVERIFY(call(&RemoteFiles::removeDirectory, dir).ok());
        QVERIFY(!QFileInfo::exists(dir));

        RemoteResult r = call(&RemoteFiles::removeFile, dir + QStringLiteral("/gone.txt"));
        QCOMPARE(r.error, RemoteError::NoSuchFile);
        // A folder under /root is expected to be refused with PermissionDenied. The message must
        // start with the path followed by ": ".
        r = call(&RemoteFiles::makeDirectory, QStringLiteral("/root/sarvento-test-denied"));
        QCOMPARE(r.error, RemoteError::PermissionDenied);
        QVERIFY2(r.message.startsWith(QLatin1String("/root/sarvento-test-denied: ")), qPrintable(r.message));
        r = wait([&](RemoteFiles::Done d) {
            files->put(m_local.filePath(QStringLiteral("no-such-local")), dir + QStringLiteral("/x"), {}, d);
        });
        QCOMPARE(r.error, RemoteError::LocalFileError);
        // A failed download leaves the local file as it was.
        const QString kept = m_local.filePath(QStringLiteral("kept.txt"));
        QFile k(kept);
        QVERIFY(k.open(QIODevice::WriteOnly));
        k.write("mine");
        k.close();
        r = wait([&](RemoteFiles::Done d) { files->get(dir + QStringLiteral("/missing"), kept, {}, d); });
        QCOMPARE(r.error, RemoteError::NoSuchFile);
        QVERIFY(k.open(QIODevice::ReadOnly));
        QCOMPARE(k.readAll(), QByteArray("mine"));
    }

    // A full disk on the receiver: the upload fails and says why (a small tmpfs stands for the flash).
    void diskFull()
    {
        peers::SshPeerBase *p = peer(QStringLiteral("sshd"));
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(m_sshdError);
        const QString small = p->root() + QStringLiteral("/small");
        QDir().mkpath(small);
        // Mounting a 256 kB tmpfs needs privileges, so the test skips where mount fails. The scope
        // guard unmounts on every way out, including a failed QVERIFY.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256k", "tmpfs", small}) != 0)
            QSKIP("cannot mount a small tmpfs here");
        const auto unmount = qScopeGuard([small] { QProcess::execute(QStringLiteral("umount"), {small}); });
        p->giveToUser(small);
        auto files = connected(p);
        QVERIFY(files);
        const QString source = m_local.filePath(QStringLiteral("toobig.bin"));
        writeRandom(source, 2 * 1024 * 1024);
        const RemoteResult r = wait([&](RemoteFiles::Done d) { files->put(source, small + QStringLiteral("/toobig.bin"), {}, d); });
        QVERIFY(!r.ok());
        // Any failure is accepted if it is DiskFull or its message mentions "full". The message
        // must still start with the target path.
        QVERIFY2(r.error == RemoteError::DiskFull || r.message.contains(QLatin1String("full")), qPrintable(r.message));
        QVERIFY2(r.message.startsWith(small + QStringLiteral("/toobig.bin: ")), qPrintable(r.message));
    }

    // Abort ends the transfer at once; the next operation runs on a fresh session.
    void abortLargeTransfer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("upload");
        QTest::newRow("sshd upload") << "sshd" << true;
        QTest::newRow("sshd download") << "sshd" << false;
        QTest::newRow("dropbear upload") << "dropbear" << true;
    }
    void abortLargeTransfer()
    {
        QFETCH(QString, server);
        QFETCH(bool, upload);
        peers::SshPeerBase *p = peer(server);
        if (!p)
            SARVENTO_PEER_UNAVAILABLE(server);
        auto files = connected(p);
        QVERIFY(files);
        const QString local = m_local.filePath(QStringLiteral("big.bin"));
        const QString remote = p->root() + QStringLiteral("/big.bin");
        // The 64 MiB source is written locally for an upload, or under the peer's root for a
        // download.
        writeRandom(upload ? local : remote, 64 * 1024 * 1024);
        p->giveToUser(remote);
        const QString target = m_local.filePath(QStringLiteral("never.bin"));
        QFile::remove(target);
        bool aborted = false;
        // The progress lambda calls abort once, on the first progress past 2 MiB.
        const auto progress = [&](qint64 done, qint64) {
            if (done > 2 * 1024 * 1024 && !aborted) {
                aborted = true;
                files->abort();
            }
        };
        // Starts at None with "not ended". Only the queued callback's own result can change it to
        // Aborted.
        RemoteResult queued{RemoteError::None, QStringLiteral("not ended")};
        bool queuedEnded = false;
        const RemoteResult r = wait([&](RemoteFiles::Done d) {
            if (upload)
                files->put(local, remote, progress, d);
            else
                files->get(remote, target, progress, d);
            // Issued inside the same start right after the transfer, so it waits in the queue and
            // must be ended by the same abort.
            files->makeDirectory(p->root() + QStringLiteral("/never"), [&](const RemoteResult &q) {
                queued = q;
                queuedEnded = true;
            });
        });
        QCOMPARE(r.error, RemoteError::Aborted);
        QTRY_VERIFY(queuedEnded);
        QCOMPARE(queued.error, RemoteError::Aborted);
        // No local target may be left after an aborted download, and the queued folder must never
        // have been made.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(p->root() + QStringLiteral("/never")));
        RemoteEntryList entries;
        // A later listing must succeed on the same object, and the object must still report being
        // connected.
        const RemoteResult after = list(*files, p->root(), &entries);
        QVERIFY2(after.ok(), qPrintable(after.message));
        QVERIFY(files->isConnected());
        QFile::remove(remote);
    }
};

QTEST_GUILESS_MAIN(TestSftp)
#include "tst_sftp.moc"
