// The "Receiver" menu's backup and restore dialogs, offscreen, against vsftpd laid out like a receiver.
#include "form1.h"
#include "receiver_settings_dialog.h"
#include "test_peers.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Pictures of the dialogs to look at, when SARVENTO_SHOTS_DIR names a folder.
static void shoot(QWidget &w, const char *name)
{
    // Does nothing unless SARVENTO_SHOTS_DIR is set; the grab is saved under name in that folder,
    // and the name's suffix picks the image format.
    if (qEnvironmentVariableIsSet("SARVENTO_SHOTS_DIR"))
        w.grab().save(QDir(qEnvironmentVariable("SARVENTO_SHOTS_DIR")).filePath(QString::fromLatin1(name)));
}

// Both tests share one FTP peer started in initTestCase. m_up and m_why hold whether it came up
// and why not. m_home is a temporary folder that is removed along with the object.
class TestReceiverSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void menu();
    void backupThenRestoreTicked();

private:
    RemoteEndpoint endpoint() const
    {
        RemoteEndpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = m_peer.port();
        e.user = peers::FtpPeer::user();
        e.password = peers::FtpPeer::password();
        return e;
    }
    // Creates the parent folders first, then truncates the file. inRoot starts with a slash
    // because it is appended to the root as it is.
    void write(const QString &inRoot, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(m_peer.root() + inRoot).absolutePath());
        QFile f(m_peer.root() + inRoot);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing or unreadable file reads as empty bytes, so the comparison fails instead of the
    // test stopping.
    QByteArray read(const QString &inRoot)
    {
        QFile f(m_peer.root() + inRoot);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    peers::FtpPeer m_peer;
    bool m_up = false;
    QString m_why;
    QTemporaryDir m_home;
};

void TestReceiverSettingsDialog::initTestCase()
{
    // Set before any form or dialog exists, so settings and cache go under the temporary home
    // rather than this machine's.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_home.filePath("cache").toLocal8Bit());
    // A failed start is not fatal here: menu needs no peer, and the backup test skips when m_up is
    // false.
    m_up = m_peer.start(&m_why);
}

void TestReceiverSettingsDialog::menu()
{
    TForm1 form(QStringList{"sarvento", "--workdir", m_home.filePath("work")});
    QStringList texts;
    // Keeps only the top-level menu titled Receiver; without it, texts stays empty and the
    // comparison below fails.
    for (QAction *a : form.menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("Receiver"))
            for (QAction *item : a->menu()->actions())
                texts << item->text();
    QCOMPARE(texts, (QStringList{"Back up receiver settings…", "Restore receiver settings…"}));
}

void TestReceiverSettingsDialog::backupThenRestoreTicked()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    // Afterwards the receiver holds just the three files written next, and with no /usr/keys the
    // backup must report that folder as missing.
    for (const char *f : {"/etc", "/usr"})
        QDir(m_peer.root() + f).removeRecursively();
    write("/etc/enigma2/lamedb", "eDVB services /4/\n");
    write("/etc/enigma2/settings", "config.misc.firstrun=false\n");
    write("/etc/tuxbox/satellites.xml", "<satellites/>\n");
    m_peer.giveToUser(m_peer.root() + "/etc");
    QTemporaryDir work;

    ReceiverSettingsDialog backup(ReceiverSettingsDialog::Mode::Backup, endpoint(), work.path());
    backup.show();
    backup.start();
    // start returns before the work is done, so the event loop runs until busy clears or 30 s
    // pass.
    QTRY_VERIFY_WITH_TIMEOUT(!backup.busy(), 30000);
    QVERIFY2(backup.statusText().startsWith("Saved 3 files"), qPrintable(backup.statusText()));
    QVERIFY(backup.reportText().contains("Not on the receiver: /usr/keys"));
    shoot(backup, "backup-dialog.png");
    const QStringList archives = QDir(work.path()).entryList({"receiver-backup-127.0.0.1-*.tar.gz"});
    QCOMPARE(archives.size(), 1);

    // Two of the three files now differ from the archive, while satellites.xml stays as it was
    // backed up.
    write("/etc/enigma2/lamedb", "broken");
    write("/etc/enigma2/settings", "changed");
    ReceiverSettingsDialog restore(ReceiverSettingsDialog::Mode::Restore, endpoint(), work.path());
    QStringList questions;
    // Answers every question with yes and records it, so no modal box blocks the offscreen run.
    restore.confirm = [&](const QString &q) {
        questions << q;
        return true;
    };
    bool offered = false;
    restore.afterRestore = [&] { offered = true; };
    QString error;
    QVERIFY2(restore.openArchive(work.filePath(archives[0]), &error), qPrintable(error));
    restore.show();
    restore.start();
    QTRY_VERIFY_WITH_TIMEOUT(restore.actionButton()->isEnabled(), 30000);
    // Two folders, every file ticked; settings is unticked by the user.
    QTreeWidget *tree = restore.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *enigma2 = tree->findItems("/etc/enigma2", Qt::MatchExactly).value(0);
    QVERIFY(enigma2);
    QCOMPARE(enigma2->childCount(), 2);
    // Unticking settings leaves 3 - 1 = 2 ticked files, which is the count the confirmation must
    // name.
    for (int i = 0; i < enigma2->childCount(); ++i) {
        QCOMPARE(enigma2->child(i)->checkState(0), Qt::Checked);
        QCOMPARE(enigma2->child(i)->text(2), QStringLiteral("differs"));
        if (enigma2->child(i)->text(0) == "settings")
            enigma2->child(i)->setCheckState(0, Qt::Unchecked);
    }
    shoot(restore, "restore-dialog.png");
    restore.actionButton()->click();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].startsWith("Put 2 files back on 127.0.0.1?"), qPrintable(questions[0]));
    QTRY_VERIFY_WITH_TIMEOUT(!restore.busy(), 30000);
    QVERIFY2(restore.statusText().startsWith("Restore done"), qPrintable(restore.statusText()));
    QVERIFY(restore.reportText().contains("Restored: /etc/enigma2/lamedb"));
    QVERIFY(!restore.reportText().contains("Restored: /etc/enigma2/settings"));
    QVERIFY(offered);
    QCOMPARE(read("/etc/enigma2/lamedb"), QByteArray("eDVB services /4/\n"));
    QCOMPARE(read("/etc/enigma2/settings"), QByteArray("changed"));
    // A second archive, made before the restore, holds the receiver as it was before.
    QCOMPARE(QDir(work.path()).entryList({"receiver-backup-127.0.0.1-*-before-restore.tar.gz"}).size(), 1);
    shoot(restore, "restore-dialog-done.png");
}

// QTEST_MAIN makes the application object the widgets need; the moc include supplies the
// meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestReceiverSettingsDialog)
#include "tst_receiver_settings_dialog.moc"
