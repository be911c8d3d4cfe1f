// The remote views' pure parts and the editor's local copy rules.
#include "editor_file.h"
#include "ftp_list_model.h"
#include "ftp_messenger.h"
#include "ftp_size_text.h"
#include "ftp_tree_view.h"
#include "permissions_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

#include <QtTest>

// Runs the views' helpers with no server: size text, site keys, the editor's local copy rules, the
// list model, the messenger's line styles and permission modes. Each slot with a _data partner
// runs once per row that partner adds.
class TestFtpViews : public QObject
{
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void siteKey_data();
    void siteKey();
    void editorLocalPath_data();
    void editorLocalPath();
    void editorFileBytes_data();
    void editorFileBytes();
    void listRowsAndTypeAhead();
    void messengerStyles();
    void modeFromAttributes_data();
    void modeFromAttributes();
    void permissionBoxes();
};

void TestFtpViews::sizeText_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("text");
    // Sizes are shown in whole KB with thousands separators. Zero stays 0KB, but a small non-zero
    // size shows as 1KB and so does any text that is not a non-negative number. 2047 shows 1KB and
    // 2048 shows 2KB, so the division by 1024 rounds down. 1264532480 / 1024 = 1234895, which
    // shows as "1,234,895KB".
    QTest::newRow("zero") << "0" << "0KB";
    QTest::newRow("300 bytes") << "300" << "1KB";
    QTest::newRow("2048 bytes") << "2048" << "2KB";
    QTest::newRow("2047 bytes") << "2047" << "1KB";
    QTest::newRow("thousands") << "1264532480" << "1,234,895KB";
    QTest::newRow("no number") << "abc" << "1KB";
    QTest::newRow("empty") << "" << "1KB";
    QTest::newRow("negative") << "-5000" << "1KB";
}

void TestFtpViews::sizeText()
{
    QFETCH(QString, size);
    QFETCH(QString, text);
    QCOMPARE(FtpSizeText(size), text);
}

void TestFtpViews::siteKey_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("key");
    // A named user's key carries user and password. Port 21 is left out and any other port is
    // appended. The "Anonymous" and "FTP" rows give a key with the host and port only.
    QTest::newRow("user, port 21") << "root" << 21 << "ftp://root:pw@127.0.0.1";
    QTest::newRow("user, other port") << "root" << 2121 << "ftp://root:pw@127.0.0.1:2121";
    QTest::newRow("anonymous") << "Anonymous" << 21 << "ftp://127.0.0.1";
    QTest::newRow("ftp") << "FTP" << 2121 << "ftp://127.0.0.1:2121";
}

void TestFtpViews::siteKey()
{
    QFETCH(QString, user);
    QFETCH(int, port);
    QFETCH(QString, key);
    QCOMPARE(FtpSiteKey(QStringLiteral("127.0.0.1"), quint16(port), user, QStringLiteral("pw")), key);
}

void TestFtpViews::editorLocalPath_data()
{
    QTest::addColumn<QString>("name");
    // An empty expected path marks a name that must be refused.
    QTest::addColumn<QString>("path"); // empty: refused
    QTest::newRow("plain") << "newcamd.list" << "/work/newcamd.list";
    QTest::newRow("dots inside") << "a..b.txt" << "/work/a..b.txt";
    // Any name with a slash or backslash, ".", "..", an empty name or a control character is
    // refused. Dots inside a name are kept.
    QTest::newRow("slash") << "../etc/passwd" << "";
    QTest::newRow("backslash") << "..\\x" << "";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("control character") << "a\nb" << "";
    // The explicit length of 3 keeps the embedded NUL, which a plain literal would end at.
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "";
}

void TestFtpViews::editorLocalPath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QString why;
    QCOMPARE(editorfile::localPath(QStringLiteral("/work"), name, &why), path);
    // The reason text is filled exactly when the name is refused and stays empty when a path is
    // returned.
    QCOMPARE(why.isEmpty(), !path.isEmpty());
}

void TestFtpViews::editorFileBytes_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QByteArray>("bytes");
    // CR LF and lone CR both become LF, and a final LF is added unless the pane is empty. Text
    // goes out one byte per character, so ö becomes 0xF6.
    QTest::newRow("empty pane, empty file") << "" << QByteArray();
    QTest::newRow("LF after the last line") << "a\nb" << QByteArray("a\nb\n");
    QTest::newRow("CR LF and CR become LF") << "a\r\nb\rc\n" << QByteArray("a\nb\nc\n");
    QTest::newRow("single-byte") << QString::fromUtf8("K\xc3\xb6ln") << QByteArray("K\xf6ln\n");
}

void TestFtpViews::editorFileBytes()
{
    QFETCH(QString, pane);
    QFETCH(QByteArray, bytes);
    QCOMPARE(editorfile::fileBytes(pane), bytes);
}

void TestFtpViews::listRowsAndTypeAhead()
{
    TMFtpFileInfoList dirs, files;
    dirs.AddEntry("enigma2", "drwxr-xr-x", "1/5/2009 12:30 AM", "4096", "", "root", "root", "");
    dirs.AddEntry("tuxbox", "drwxr-xr-x", "1/5/2009 12:30 AM", "4096", "", "root", "root", "");
    files.AddEntry("satellites.xml", "-rw-r--r--", "1/5/2009 12:30 AM", "2048", "", "root", "root", "");
    files.AddEntry("enigma.log", "-rw-r--r--", "1/5/2009 12:30 AM", "0", "", "root", "root", "");
    FtpListModel m;
    // With the third argument true a "Parent Directory" row comes first, then folders, then files
    // in the order they were added. Here that gives rows 0 parent, 1 enigma2, 2 tuxbox, 3
    // satellites.xml, 4 enigma.log.
    m.setEntries(dirs, files, true);
    QCOMPARE(m.rowCount(), 5);
    QCOMPARE(m.caption(0), QStringLiteral("Parent Directory"));
    // The parent row counts as a folder.
    QVERIFY(m.isFolder(0) && m.isFolder(2) && !m.isFolder(3));
    QCOMPARE(m.index(0, FtpListModel::Type).data().toString(), QString());
    QCOMPARE(m.index(1, FtpListModel::Type).data().toString(), QStringLiteral("File Folder"));
    // Folders show no size. A 0-byte file still shows 0KB.
    QCOMPARE(m.index(1, FtpListModel::Size).data().toString(), QString());
    QCOMPARE(m.index(3, FtpListModel::Size).data().toString(), QStringLiteral("2KB"));
    QCOMPARE(m.index(4, FtpListModel::Size).data().toString(), QStringLiteral("0KB"));
    // The exact size is one hover away, on the name and on the rounded size.
    QCOMPARE(m.index(3, FtpListModel::Size).data(Qt::ToolTipRole).toString(), QStringLiteral("satellites.xml\n2,048 bytes"));
    QCOMPARE(m.index(4, FtpListModel::Name).data(Qt::ToolTipRole).toString(), QStringLiteral("enigma.log\n0 bytes"));
    QVERIFY(!m.index(3, FtpListModel::Type).data().toString().isEmpty());
    QCOMPARE(m.index(3, FtpListModel::Attributes).data().toString(), QStringLiteral("-rw-r--r--"));
    // Type-ahead: upper-cased prefixes, the parent row never matches ("P" finds nothing).
    QCOMPARE(m.findPrefix(QStringLiteral("en"), 0, true), 1);
    QCOMPARE(m.findPrefix(QStringLiteral("ENIGMA."), 0, true), 4);
    // The search starts at the given row. From row 2, "e" passes tuxbox and satellites.xml and
    // stops at enigma.log (4). From row 3, "t" finds nothing unless the third argument lets the
    // search wrap back to tuxbox (2).
    QCOMPARE(m.findPrefix(QStringLiteral("e"), 2, false), 4);
    QCOMPARE(m.findPrefix(QStringLiteral("t"), 3, false), -1);
    QCOMPARE(m.findPrefix(QStringLiteral("t"), 3, true), 2);
    QCOMPARE(m.findPrefix(QStringLiteral("p"), 0, true), -1);
    // In the root folder there is no parent row.
    m.setEntries(dirs, files, false);
    QCOMPARE(m.rowCount(), 4);
    QCOMPARE(m.caption(0), QStringLiteral("enigma2"));
    QCOMPARE(m.findPrefix(QStringLiteral("en"), 0, true), 0);
}

void TestFtpViews::messengerStyles()
{
    // The default style pads each kind's label to 12 columns ("COMMAND:>" plus three spaces) and
    // indents replies by 12 spaces. A multi-line reply becomes one row per line, and
    // whitespace-only text adds no row.
    TMFtpMessenger log;
    log.AddLine(QStringLiteral("CWD /etc\r\n"), MessengerLineKind::Command);
    log.AddLine(QStringLiteral("Login successful\r\n"), MessengerLineKind::Status);
    log.AddLine(QStringLiteral("250-first\r\n250 second"), MessengerLineKind::Reply);
    log.AddLine(QStringLiteral("  \r\n"), MessengerLineKind::Error); // blank: nothing
    const QString blank(12, QLatin1Char(' '));
    // One row per line: no blank row after a closing CR LF.
    QCOMPARE(log.Lines(), (QStringList{"COMMAND:>   CWD /etc", "STATUS:>    Login successful",
                                       blank + "250-first", blank + "250 second"}));
    TMFtpMessenger plain;
    // msgMFtp drops the labels and indents and keeps only the text.
    plain.SetStyle(msgMFtp);
    plain.AddLine(QStringLiteral("CWD /etc\r\n"), MessengerLineKind::Command);
    plain.AddLine(QStringLiteral("Timed out\r\n"), MessengerLineKind::Error);
    QCOMPARE(plain.Lines(), (QStringList{"CWD /etc", "Timed out"}));
    TMFtpMessenger timed;
    // msgMFtpTime puts a bracketed prefix before the command. The reply row below shows none.
    timed.SetStyle(msgMFtpTime);
    timed.AddLine(QStringLiteral("NOOP\r\n"), MessengerLineKind::Command);
    timed.AddLine(QStringLiteral("200 ok\r\n"), MessengerLineKind::Reply);
    QVERIFY(timed.Lines().at(0).startsWith(QLatin1Char('[')) && timed.Lines().at(0).endsWith(QStringLiteral("] NOOP")));
    QCOMPARE(timed.Lines().at(1), QStringLiteral("200 ok"));
}


void TestFtpViews::modeFromAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("mode");
    // Each rwx triple becomes one octal digit. In the execute slot, s and t count as x, while S
    // adds nothing: "-rwSr--r--" gives 0644.
    QTest::newRow("file") << "-rw-r--r--" << 0644;
    QTest::newRow("folder") << "drwxr-xr-x" << 0755;
    QTest::newRow("set-group-id with x") << "drwxr-sr-x" << 0755;
    QTest::newRow("set-user-id without x") << "-rwSr--r--" << 0644;
    QTest::newRow("sticky") << "drwxrwxrwt" << 0777;
    QTest::newRow("nothing") << "----------" << 0;
    // Attributes that do not follow the ten-character rwx pattern give -1, whether a DOS marker,
    // an empty string or letters in the wrong slots.
    QTest::newRow("DOS listing") << "<DIR>" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("letters out of place") << "-wr-r--r--" << -1;
}

void TestFtpViews::modeFromAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(int, mode);
    QCOMPARE(permissions::modeFromAttributes(attributes), mode);
}

void TestFtpViews::permissionBoxes()
{
    // The text pairs the three octal digits with their rwx form.
    QCOMPARE(permissions::modeText(0664), QStringLiteral("664 rw-rw-r--"));
    QCOMPARE(permissions::modeText(0), QStringLiteral("000 ---------"));
    PermissionsDialog dlg(QStringLiteral("small.txt"), 0644);
    // Labelled owner, group, others, in that order from the top, filled from the mode.
    auto *form = dlg.findChild<QFormLayout *>();
    QVERIFY(form);
    QStringList labels;
    // Reads the labels of the form's first three rows, from the top.
    for (int row = 0; row < 3; ++row)
        labels << qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    QCOMPARE(labels, (QStringList{"&Owner:", "&Group:", "O&thers:"}));
    QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), dlg.owner());
    QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), dlg.others());
    // Each box holds one octal digit of 0644: 6 for owner, 4 for group, 4 for others.
    QCOMPARE(dlg.owner()->value(), 6);
    QCOMPARE(dlg.group()->value(), 4);
    QCOMPARE(dlg.others()->value(), 4);
    QCOMPARE(dlg.shownMode(), QStringLiteral("644 rw-r--r--"));
    // The user types 6 6 4 and sees what will be applied before applying it.
    dlg.group()->setValue(6);
    QCOMPARE(dlg.shownMode(), QStringLiteral("664 rw-rw-r--"));
    QCOMPARE(dlg.mode(), 0664);
    // Owner 7, group 6 and others 5 give "765 rwxrw-r-x". The shown text follows each box change
    // without any apply step.
    dlg.owner()->setValue(7);
    dlg.others()->setValue(5);
    QCOMPARE(dlg.shownMode(), QStringLiteral("765 rwxrw-r-x"));
    // One box stands for one octal digit, so it stops at 7.
    QCOMPARE(dlg.group()->maximum(), 7);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp. QTEST_MAIN
// supplies main, which runs every private slot.
QTEST_MAIN(TestFtpViews)
#include "tst_ftp_views.moc"
