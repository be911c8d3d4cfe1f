// Backup and restore of the receiver's settings against a real vsftpd laid out like a receiver, through the
// engine and through sarvento-cli; hostile archives are refused with nothing written.
#include "ftp_remote_files.h"
#include "receiver_backup.h"
#include "receiver_restore.h"
#include "test_peers.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace {

// Every file and folder under the settings folders: relative path -> content (folders: "<dir>") and mode.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // Keys are paths relative to root, so two snapshots of the same tree compare equal with QMap's
    // operator==. Each value starts with the octal permission bits and a space, so a change of
    // mode alone makes an entry differ; for example, a 0600 file holding "x" maps to "600 x" and a
    // folder maps to "755 <dir>".
    QMap<QString, QByteArray> tree;
    // Only the three trees that init() fills are walked. A tree that is absent contributes no
    // entries, which is how a deleted /usr/keys shows up as a difference.
    for (const char *top : {"/etc/enigma2", "/etc/tuxbox", "/usr/keys"}) {
        // Hidden and System are added so that no entry is filtered out before the checks below
        // decide what counts.
        QDirIterator it(root + QString::fromLatin1(top), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // Symlinks and the folder named "locked" are left out by name because the backup skips
            // them too. That keeps a snapshot taken before the backup comparable with one taken
            // after the restore.
            if (info.isSymLink() || info.fileName() == QLatin1String("locked"))
                continue;
            // stat() gives the raw mode. Only the 0777 permission bits are kept, so file type and
            // special bits never affect the comparison.
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            QByteArray value = QByteArray::number(st.st_mode & 0777, 8) + ' ';
            if (info.isDir()) {
                value += "<dir>";
            } else {
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                value += f.readAll();
            }
            // Strips the root prefix: root + "/etc/tuxbox/cables.xml" becomes
            // "/etc/tuxbox/cables.xml", the same form used by the backup summary and the restore
            // report.
            tree.insert(path.mid(root.size()), value);
        }
    }
    return tree;
}

// Creates the parent folders, truncates any existing file, then sets the mode with chmod so the
// umask cannot change it; the default is 0644.
void write(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// A tar.gz of raw members for the hostile table: name, type, declared size, link target, bytes.
struct RawMember {
    QByteArray name;
    // AE_IFREG for a plain file, AE_IFLNK for the symlink row of the hostile table.
    int type = AE_IFREG;
    qint64 size = -1; // -1: the bytes' size
    // Set on the entry only when non-empty.
    QByteArray link;
    QByteArray bytes;
};

// Writes the members exactly as given, GNU tar format with gzip, with no path checks. Absolute
// names, ".." steps and links therefore reach the reader unchanged. Returns false only when the
// output file cannot be opened.
bool writeRaw(const QString &path, const QList<RawMember> &members)
{
    archive *a = archive_write_new();
    archive_write_set_format_gnutar(a);
    archive_write_add_filter_gzip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const RawMember &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        archive_entry_set_filetype(e, unsigned(m.type));
        archive_entry_set_perm(e, 0644);
        // A non-negative declared size overrides the length of the bytes; the symlink row uses
        // this to declare 0.
        archive_entry_set_size(e, m.size >= 0 ? m.size : m.bytes.size());
        if (!m.link.isEmpty())
            archive_entry_set_symlink(e, m.link.constData());
        archive_write_header(a, e);
        archive_write_data(a, m.bytes.constData(), size_t(m.bytes.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return true;
}

// One line per regular member in member order, "<64 hex chars>  <name>", so symlinks are never
// listed. It is called before MANIFEST.sha256 is appended, so the manifest never lists itself.
QByteArray manifestFor(const QList<RawMember> &members)
{
    QByteArray text;
    for (const RawMember &m : members)
        if (m.type == AE_IFREG)
            text += QCryptographicHash::hash(m.bytes, QCryptographicHash::Sha256).toHex() + "  " + m.name + '\n';
    return text;
}

// A 512-byte ustar header declaring a size, with nothing after it: the size is all a reader may trust.
QByteArray ustarHeader(const QByteArray &name, qint64 size)
{
    // The header is built by hand so it can declare a size far beyond the bytes that exist. The
    // zero-filled buffer supplies the NUL after each field.
    QByteArray h(512, '\0');
    std::memcpy(h.data(), name.constData(), size_t(name.size()));
    // The mode, uid and gid fields each take 7 octal digits.
    std::memcpy(h.data() + 100, "0000644", 7);
    std::memcpy(h.data() + 108, "0000000", 7);
    std::memcpy(h.data() + 116, "0000000", 7);
    // The size field is 11 octal digits at offset 124. For example, 2 GiB = 2^31 = "20000000000"
    // in octal, exactly 11 digits, so no padding is added.
    const QByteArray octal = QByteArray::number(size, 8).rightJustified(11, '0');
    std::memcpy(h.data() + 124, octal.constData(), 11);
    std::memcpy(h.data() + 136, "00000000000", 11);
    // Typeflag '0' marks a regular file.
    h[156] = '0';
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    // While the checksum is summed, its own eight bytes must count as spaces.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : h)
        sum += uchar(c);
    // The sum is stored as six octal digits; byte 154 becomes NUL and byte 155 keeps the space
    // left by the memset.
    const QByteArray chk = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(h.data() + 148, chk.constData(), 6);
    h[154] = '\0';
    return h;
}

} // namespace

// All tests share one FTP peer started in initTestCase. init() rebuilds the receiver tree before
// each test, so any test may edit, delete or re-mode files freely.
class TestReceiverBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupThenRestore();
    void vanishedFileIsNamed();
    void failedUploadStopsWithReport();
    void stopLeavesNothing();
    void hostileArchives_data();
    void hostileArchives();
    void cli();

private:
    // Spins the event loop until the callback has run or 20 s have passed. The 15 s reply timeout
    // is below that, so a stalled server still ends through the callback. It returns false on
    // timeout because ok stays false.
    bool connectTo(FtpRemoteFiles &remote);
    // Counts the engine's scratch folders in the system temp folder. Tests compare the counts
    // before and after to show that the engine removed its scratch space, including on stop and
    // refusal.
    int scratchFolders() const;
    // Returns false only when finished is not emitted within 60 s; otherwise it copies the
    // signal's first two arguments, success and message, into ok and message.
    bool runBackup(ReceiverBackup &b, const QString &archive, bool *ok, QString *message);
    // Maps a receiver path onto the peer's FTP root on disk; for example, root("/etc") is the
    // peer's ftproot folder plus "/etc".
    QString root(const QString &inRoot = {}) const { return m_peer.root() + inRoot; }
    peers::FtpPeer m_peer;
    // Set once in initTestCase. Every test that needs the server skips, or fails when peers are
    // required, while it is false.
    bool m_up = false;
    QString m_why;
    // Recreated by init(), so each test's output folder starts empty and listing it shows exactly
    // what the engine left behind.
    std::unique_ptr<QTemporaryDir> m_work;
};

// On failure, m_why keeps the reason that each test reports through SARVENTO_PEER_UNAVAILABLE.
void TestReceiverBackup::initTestCase() { m_up = m_peer.start(&m_why); }

void TestReceiverBackup::init()
{
    // Created before the m_up check so that hostileArchives, which needs no server, still has a
    // work folder.
    m_work = std::make_unique<QTemporaryDir>();
    if (!m_up)
        return;
    // The locked folder is made accessible again before removeRecursively walks into it. Both top
    // folders are wiped so that nothing from the previous test remains.
    for (const char *f : {"/etc", "/usr"}) {
        ::chmod(QFile::encodeName(root(QString::fromLatin1(f) + "/enigma2/locked")).constData(), 0755);
        QDir(root(QString::fromLatin1(f))).removeRecursively();
    }
    // A receiver: nested bouquets, a 0-byte file, blanks and non-ASCII in names, an unreadable folder, a
    // symlinked folder pointing back up (a loop if it were followed), tuner files and a config folder.
    write(root("/etc/enigma2/lamedb"), "eDVB services /4/\ns:00c00000:0001:0001\n");
    write(root("/etc/enigma2/settings"), "config.misc.firstrun=false\n", 0600);
    write(root("/etc/enigma2/bouquets.tv"), "#NAME Bouquets (TV)\n");
    write(root("/etc/enigma2/userbouquet.favourites tv.tv"), "#NAME Favourites\n");
    write(root("/etc/enigma2/empty.conf"), "");
    write(root("/etc/enigma2/sub folder/deeper/userbouquet.Sender über.tv"), "#NAME Über\n");
    write(root("/etc/tuxbox/satellites.xml"), "<satellites/>\n");
    write(root("/etc/tuxbox/cables.xml"), "<cables/>\n");
    write(root("/etc/tuxbox/config/oscam.conf"), "[global]\n", 0600);
    write(root("/usr/keys/SoftCam.Key"), QByteArray(3000, 'k'));
    // This folder ends at mode 0, which is what produces the "cannot be listed" skip.
    QDir().mkpath(root("/etc/enigma2/locked"));
    write(root("/etc/enigma2/locked/secret"), "x");
    // An absolute link inside the tree. The backup must report it as a symbolic link and not
    // descend through it.
    QFile::link(QStringLiteral("/etc"), root("/etc/enigma2/up"));
    // Hands the trees to the FTP test user, as whom the server reads and writes. The chmod to 0
    // follows, so that user cannot list the locked folder.
    m_peer.giveToUser(root("/etc"));
    m_peer.giveToUser(root("/usr"));
    ::chmod(QFile::encodeName(root("/etc/enigma2/locked")).constData(), 0);
}

void TestReceiverBackup::cleanup()
{
    // Gives access back so the next init() can delete the folder.
    if (m_up)
        ::chmod(QFile::encodeName(root("/etc/enigma2/locked")).constData(), 0755);
}

bool TestReceiverBackup::connectTo(FtpRemoteFiles &remote)
{
    RemoteEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = m_peer.port();
    e.user = peers::FtpPeer::user();
    e.password = peers::FtpPeer::password();
    e.replyTimeoutMs = 15000;
    bool ok = false, ended = false;
    remote.connectToHost(e, [&](const RemoteResult &r) {
        ok = r.ok();
        ended = true;
    });
    QDeadlineTimer deadline(20000);
    // WaitForMoreEvents lets each pass sleep up to 50 ms when idle instead of busy-looping.
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ok;
}

int TestReceiverBackup::scratchFolders() const
{
    return int(QDir::temp().entryList({QStringLiteral("sarvento-backup-*"), QStringLiteral("sarvento-restore-*")}, QDir::Dirs).size());
}

bool TestReceiverBackup::runBackup(ReceiverBackup &b, const QString &archive, bool *ok, QString *message)
{
    QSignalSpy done(&b, &ReceiverBackup::finished);
    b.start(archive);
    if (!done.wait(60000))
        return false;
    *ok = done.at(0).at(0).toBool();
    *message = done.at(0).at(1).toString();
    return true;
}

void TestReceiverBackup::backupThenRestore()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // Taken before any work; after the restore the tree must equal this exactly, modes included.
    const auto original = snapshot(root());
    const int scratchBefore = scratchFolders();
    FtpRemoteFiles remote;
    QVERIFY(connectTo(remote));
    ReceiverBackup backup(remote);
    const QString archive = m_work->filePath(ReceiverBackup::archiveName(QStringLiteral("127.0.0.1"), QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5))));
    QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("receiver-backup-127.0.0.1-20261213-083005.tar.gz"));
    const QDateTime when(QDate(2026, 12, 13), QTime(8, 30, 5));
    // The host's ':' and '/' become '_', and the extra suffix follows the time, as in the expected
    // name.
    QCOMPARE(ReceiverBackup::freeArchivePath(m_work->path(), "box:1/..", when, "before-restore"),
             m_work->filePath("receiver-backup-box_1_..-20261213-083005-before-restore.tar.gz"));
    bool ok = false;
    QString message;
    QVERIFY(runBackup(backup, archive, &ok, &message));
    QVERIFY2(ok, qPrintable(message));
    const BackupSummary s = backup.summary();
    // 10 is every regular file the fixture writes outside the locked folder; the empty file
    // counts, the link does not.
    QCOMPARE(s.files, 10);
    QVERIFY(s.missingRoots.isEmpty());
    // Exactly two skips: the unlistable folder and the symlink. Each is matched by its path and
    // reason below.
    QCOMPARE(s.skipped.size(), 2);
    QVERIFY2(s.skipped.filter(QStringLiteral("/etc/enigma2/locked: cannot be listed")).size() == 1, qPrintable(s.skipped.join('\n')));
    QVERIFY2(s.skipped.filter(QStringLiteral("/etc/enigma2/up: a symbolic link")).size() == 1, qPrintable(s.skipped.join('\n')));
    QVERIFY(QFileInfo::exists(archive));
    // No partial file remains next to the finished archive.
    QVERIFY(!QFileInfo::exists(archive + ".part"));
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList{QFileInfo(archive).fileName()});
    // A second backup in the same second takes the next free name.
    QCOMPARE(ReceiverBackup::freeArchivePath(m_work->path(), "127.0.0.1", when),
             m_work->filePath("receiver-backup-127.0.0.1-20261213-083005-2.tar.gz"));
    // An unchanged count shows the backup removed its scratch folder.
    QCOMPARE(scratchFolders(), scratchBefore);

    // The box changes: a file edited, one deleted, a folder gone, permissions changed, a root missing.
    write(root("/etc/enigma2/lamedb"), "broken");
    QFile::remove(root("/etc/enigma2/settings"));
    QDir(root("/etc/enigma2/sub folder")).removeRecursively();
    ::chmod(QFile::encodeName(root("/etc/tuxbox/config/oscam.conf")).constData(), 0666);
    QDir(root("/usr/keys")).removeRecursively();
    // Re-owns the rewritten tree so the FTP user may overwrite it during the restore.
    m_peer.giveToUser(root("/etc"));
    QVERIFY(snapshot(root()) != original);

    ReceiverRestore restore(remote);
    QString error;
    // open() reads and checks the archive locally before any remote work.
    QVERIFY2(restore.open(archive, &error), qPrintable(error));
    QSignalSpy planned(&restore, &ReceiverRestore::planReady);
    // Planning compares each member with the box asynchronously and answers through planReady(ok,
    // message).
    restore.makePlan();
    QVERIFY(planned.wait(30000));
    QVERIFY2(planned.at(0).at(0).toBool(), qPrintable(planned.at(0).at(1).toString()));
    QMap<QString, QString> changes;
    for (const auto &item : restore.plan())
        changes.insert(item.member.path, ReceiverRestore::changeText(item.change));
    // Edited file gives "differs", a deleted file, folder or root gives "new", and an untouched
    // file gives "same".
    QCOMPARE(changes.value("/etc/enigma2/lamedb"), QStringLiteral("differs"));
    QCOMPARE(changes.value("/etc/enigma2/settings"), QStringLiteral("new"));
    QCOMPARE(changes.value("/etc/enigma2/sub folder/deeper/userbouquet.Sender über.tv"), QStringLiteral("new"));
    QCOMPARE(changes.value("/usr/keys/SoftCam.Key"), QStringLiteral("new"));
    QCOMPARE(changes.value("/etc/tuxbox/satellites.xml"), QStringLiteral("same"));

    QSignalSpy done(&restore, &ReceiverRestore::finished);
    const QString before = m_work->filePath(QStringLiteral("before.tar.gz"));
    // Called with {} here; the report checks below show that nothing was held back.
    restore.run({}, before);
    QVERIFY(done.wait(60000));
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(1).toString()));
    const auto &report = restore.report();
    QVERIFY(report.notRestored.isEmpty());
    QVERIFY(report.restored.contains("/etc/enigma2/lamedb"));
    QVERIFY(report.unchanged.contains("/etc/tuxbox/satellites.xml"));
    QVERIFY(report.folderCreated.contains("/usr/keys"));
    // Full equality shows that contents, modes (oscam.conf back to 0600) and the recreated
    // /usr/keys all came back.
    QCOMPARE(snapshot(root()), original);

    // What was overwritten is in the before-restore archive, as it was.
    QCOMPARE(report.beforeArchive, before);
    QList<backup_archive::Member> members;
    QTemporaryDir staging;
    // Unpacks the before-restore archive into a staging folder; each member's localFile points at
    // its unpacked copy.
    QVERIFY2(backup_archive::readBackupArchive(before, staging.filePath("x"), {}, &members, &error), qPrintable(error));
    bool sawLamedb = false;
    for (const auto &m : members) {
        // settings did not exist on the box before the restore, so there was nothing to save.
        QVERIFY2(m.path != "/etc/enigma2/settings", "a file that was not on the box is not in the before-restore archive");
        if (m.path == "/etc/enigma2/lamedb") {
            QFile f(m.localFile);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The saved copy holds the edited content, that is, the box just before it was
            // overwritten.
            QCOMPARE(f.readAll(), QByteArray("broken"));
            sawLamedb = true;
        }
    }
    QVERIFY(sawLamedb);
}

void TestReceiverBackup::vanishedFileIsNamed()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    FtpRemoteFiles remote;
    QVERIFY(connectTo(remote));
    ReceiverBackup backup(remote);
    // /var/none does not exist under the root, so it lands in missingRoots instead of failing the
    // backup.
    backup.roots = {QStringLiteral("/etc/tuxbox"), QStringLiteral("/var/none")};
    // Once the folders are walked, a listed file goes away before its download.
    connect(&backup, &ReceiverBackup::progress, this, [&](int, int totalFiles, qint64, qint64) {
        // The handler may run on many progress reports; after the first removal, QFile::remove
        // simply returns false.
        if (totalFiles >= 0)
            QFile::remove(root("/etc/tuxbox/cables.xml"));
    });
    bool ok = false;
    QString message;
    const QString archive = m_work->filePath("b.tar.gz");
    QVERIFY(runBackup(backup, archive, &ok, &message));
    QVERIFY2(ok, qPrintable(message));
    // Two files remain from /etc/tuxbox: satellites.xml and config/oscam.conf.
    QCOMPARE(backup.summary().files, 2);
    QCOMPARE(backup.summary().skipped, QStringList{"/etc/tuxbox/cables.xml: vanished before it was saved"});
    QCOMPARE(backup.summary().missingRoots, QStringList{"/var/none"});
}

void TestReceiverBackup::failedUploadStopsWithReport()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    FtpRemoteFiles remote;
    QVERIFY(connectTo(remote));
    ReceiverBackup backup(remote);
    backup.roots = {QStringLiteral("/etc/tuxbox")};
    bool ok = false;
    QString message;
    const QString archive = m_work->filePath("tuxbox.tar.gz");
    QVERIFY(runBackup(backup, archive, &ok, &message));
    QVERIFY2(ok, qPrintable(message));
    // Every file changed; the receiver refuses to replace satellites.xml.
    write(root("/etc/tuxbox/cables.xml"), "changed");
    // Mode 0444 removes the owner's write bit, so the server refuses to overwrite this one file.
    write(root("/etc/tuxbox/satellites.xml"), "changed", 0444);
    write(root("/etc/tuxbox/config/oscam.conf"), "changed");
    m_peer.giveToUser(root("/etc/tuxbox"));

    ReceiverRestore restore(remote);
    QString error;
    QVERIFY2(restore.open(archive, &error), qPrintable(error));
    QSignalSpy planned(&restore, &ReceiverRestore::planReady);
    restore.makePlan();
    QVERIFY(planned.wait(30000));
    QSignalSpy done(&restore, &ReceiverRestore::finished);
    restore.run({}, m_work->filePath("before.tar.gz"));
    QVERIFY(done.wait(60000));
    // finished reports failure for the run as a whole.
    QVERIFY(!done.at(0).at(0).toBool());
    const QString text = done.at(0).at(1).toString();
    QVERIFY2(text.startsWith("Upload failed: /etc/tuxbox/satellites.xml"), qPrintable(text));
    const auto &r = restore.report();
    QVERIFY2(r.notRestored.contains("/etc/tuxbox/satellites.xml"), qPrintable(r.notRestored.join(',')));
    // All three changed files are accounted for. Which ones were restored before the failure is
    // left open; only the total is fixed.
    QCOMPARE(r.restored.size() + r.notRestored.size(), 3);
    QVERIFY(text.contains(QStringLiteral("(%1 restored, %2 not restored)").arg(r.restored.size()).arg(r.notRestored.size())));
    // Restored files lost their edited content, while files not restored still hold it.
    for (const QString &f : r.restored)
        QVERIFY2(snapshot(root()).value(f).endsWith("changed") == false, qPrintable(f));
    for (const QString &f : r.notRestored)
        QVERIFY2(snapshot(root()).value(f).endsWith("changed"), qPrintable(f));
    // The before-restore archive exists even though the run failed.
    QVERIFY(QFileInfo::exists(m_work->filePath("before.tar.gz")));
}

void TestReceiverBackup::stopLeavesNothing()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    QFile big(root("/etc/enigma2/big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize makes the file 200 MiB, enough that the download is still running when stop() takes
    // effect.
    QVERIFY(big.resize(200 * 1024 * 1024));
    big.close();
    m_peer.giveToUser(big.fileName());
    const int scratchBefore = scratchFolders();
    FtpRemoteFiles remote;
    QVERIFY(connectTo(remote));
    ReceiverBackup backup(remote);
    // stop() is called at the first report with bytes moved; later reports call it again.
    connect(&backup, &ReceiverBackup::progress, this, [&](int, int, qint64 bytes, qint64) {
        if (bytes > 0)
            backup.stop();
    });
    // Starts true so that the check below proves finished really reported failure.
    bool ok = true;
    QString message;
    QVERIFY(runBackup(backup, m_work->filePath("stopped.tar.gz"), &ok, &message));
    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("Stopped"));
    // Neither the archive nor any partial file is left in the work folder.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(scratchFolders(), scratchBefore);
    QFile::remove(big.fileName());
}

void TestReceiverBackup::hostileArchives_data()
{
    QTest::addColumn<QByteArray>("archive"); // raw bytes of the archive file, or empty: from members
    QTest::addColumn<QList<RawMember>>("members");
    QTest::addColumn<QString>("why");
    // One valid member; each row adds one fault to it, and the why column is a word the error must
    // contain.
    const RawMember ok{"etc/enigma2/lamedb", AE_IFREG, -1, {}, "fine"};
    // Appends a manifest that matches the members, so only the row's own fault can cause the
    // refusal.
    const auto withManifest = [](QList<RawMember> m) {
        m << RawMember{"MANIFEST.sha256", AE_IFREG, -1, {}, manifestFor(m)};
        return m;
    };
    QTest::newRow("absolute path") << QByteArray() << withManifest({ok, {"/etc/enigma2/x", AE_IFREG, -1, {}, "x"}})
                                   << "an absolute path";
    QTest::newRow("dot-dot") << QByteArray() << withManifest({ok, {"etc/enigma2/../../../tmp/evil", AE_IFREG, -1, {}, "x"}})
                             << "\"..\"";
    // A symlink with size 0 and no data whose target lies outside the box's folders; the manifest
    // leaves it out because it lists regular files only.
    QTest::newRow("symlink escape") << QByteArray() << withManifest({{"etc/enigma2/out", AE_IFLNK, 0, "/etc/passwd", {}}, ok})
                                    << "links";
    QTest::newRow("outside the settings folders") << QByteArray() << withManifest({ok, {"bin/sh", AE_IFREG, -1, {}, "x"}})
                                                  << "outside";
    // A manifest line of 64 'a's in place of the real SHA-256 of "fine".
    QTest::newRow("sum that does not match") << QByteArray()
                                             << QList<RawMember>{ok, {"MANIFEST.sha256", AE_IFREG, -1, {}, QByteArray(64, 'a') + "  etc/enigma2/lamedb\n"}}
                                             << "SHA-256";
    QTest::newRow("no manifest") << QByteArray() << QList<RawMember>{ok} << "not a receiver backup";
    // The archive column holds the raw header itself, uncompressed; the members column stays
    // empty.
    QTest::newRow("2 GB declared") << ustarHeader("etc/enigma2/lamedb", 2LL * 1024 * 1024 * 1024) << QList<RawMember>{}
                                   << "declared size";
}

void TestReceiverBackup::hostileArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QList<RawMember>, members);
    QFETCH(QString, why);
    const QString path = m_work->filePath("hostile.tar.gz");
    // An empty archive column means the file is built from the members list.
    if (archive.isEmpty()) {
        QVERIFY(writeRaw(path, members));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(archive);
    }
    // Not even a session: nothing can be written to the box, and nothing is unpacked.
    FtpRemoteFiles remote;
    // The remote is never connected, so a refused open cannot have touched the box.
    ReceiverRestore restore(remote);
    const int scratchBefore = scratchFolders();
    QString error;
    // The refusal comes from open() itself, before any plan or transfer.
    QVERIFY(!restore.open(path, &error));
    QVERIFY2(error.contains(why), qPrintable(error));
    QVERIFY(restore.members().isEmpty());
    QCOMPARE(scratchFolders(), scratchBefore);
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"hostile.tar.gz"});
    // The dot-dot row's file name must not appear in the temp folder.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath("evil")));
}

void TestReceiverBackup::cli()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    const auto original = snapshot(root());
    QTemporaryDir home;
    const auto runCli = [&](const QStringList &args, QByteArray *out, QByteArray *err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password reaches the CLI through the environment, not the argument list.
        env.insert("SARVENTO_PASSWORD", peers::FtpPeer::password());
        env.insert("XDG_CONFIG_HOME", home.filePath("config")); // the settings' defaults, not this machine's
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        p.setProcessEnvironment(env);
        p.start(SARVENTO_CLI, QStringList{"--workdir", m_work->path(), "receiver", "--host", "127.0.0.1", "--port", QString::number(m_peer.port()),
                                          "--user", peers::FtpPeer::user()} + args);
        // Output and exit code are read after a wait of up to 60 s.
        p.waitForFinished(60000);
        *out = p.readAllStandardOutput();
        *err = p.readAllStandardError();
        // The checks below expect 0 on success, 1 when --only names nothing in the archive, and 2
        // for "backup --dry-run".
        return p.exitCode();
    };
    QByteArray out, err;
    const QString archive = m_work->filePath("mine.tar.gz");
    QCOMPARE(runCli({"backup", "--to", archive}, &out, &err), 0);
    QVERIFY2(out.contains("archive: " + archive.toUtf8()), out + err);
    QVERIFY2(out.contains("saved: 10 files"), out);
    // Skipped entries are reported on stderr, not stdout.
    QVERIFY2(err.contains("skipped: /etc/enigma2/up"), err);

    write(root("/etc/enigma2/lamedb"), "broken");
    write(root("/etc/enigma2/bouquets.tv"), "changed too");
    m_peer.giveToUser(root("/etc"));
    const auto changed = snapshot(root());
    // The dry run counts lamedb and bouquets.tv as the 2 changes, and the unchanged snapshot shows
    // nothing was written.
    QCOMPARE(runCli({"restore", archive, "--dry-run"}, &out, &err), 0);
    QVERIFY2(out.contains("differs\t/etc/enigma2/lamedb"), out);
    QVERIFY2(out.contains("2 would change"), out);
    QCOMPARE(snapshot(root()), changed);
    QCOMPARE(runCli({"restore", archive, "--only", "/etc/nowhere"}, &out, &err), 1);
    // Only lamedb is restored, so bouquets.tv keeps "changed too".
    QCOMPARE(runCli({"restore", archive, "--only", "/etc/enigma2/lamedb"}, &out, &err), 0);
    QVERIFY2(out.contains("restored: /etc/enigma2/lamedb"), out + err);
    QVERIFY2(out.contains("before-restore backup: "), out);
    // Exactly one before-restore archive, named after the host, lands in the work folder.
    QVERIFY(QDir(m_work->path()).entryList({"receiver-backup-127.0.0.1-*-before-restore.tar.gz"}).size() == 1);
    auto expected = changed;
    // The expected tree is the edited one with lamedb alone reverted.
    expected["/etc/enigma2/lamedb"] = original["/etc/enigma2/lamedb"];
    QCOMPARE(snapshot(root()), expected);
    QCOMPARE(runCli({"backup", "--dry-run"}, &out, &err), 2);
}

QTEST_GUILESS_MAIN(TestReceiverBackup)
#include "tst_receiver_backup.moc"
