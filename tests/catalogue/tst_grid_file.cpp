// satellites.txt and satellites.csv: the exact lines, the reader's rules, and Save/Load on disk.
#include "catalogue_files.h"
#include "catalogue_model.h"
#include "grid_file.h"
#include "xml_document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "file_size_limit.h"

#include <sys/stat.h>

using namespace catalogue;

namespace {

// Builds a row with the seven sub-items a built-in entry has: east/west, position, tenths, two
// zeros, a page link and a final zero. Tenths defaults to "0".
CatalogueRow sat(const QString &name, const QString &ew, const QString &pos, const QString &tenths = QStringLiteral("0"))
{
    CatalogueRow r;
    r.caption = name;
    r.subItems = QStringList{ew, pos, tenths, "0", "0", "http://www.lyngsat.com/x.html", "0"};
    return r;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On failure QVERIFY returns only from this void helper, so the write is skipped but the calling
// test goes on. The file is closed when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstGridFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Every test works in this one temporary folder, which is removed when the test object is
    // destroyed.
    QString folder() const { return m_dir.path(); }

private slots:
    // Runs before each test function, so each starts without a satellites.txt or satellites.csv
    // left by the one before.
    void init()
    {
        QFile::remove(gridPath(folder()));
        QFile::remove(csvPath(folder()));
    }

    // Checks the exact bytes the grid writer produces. The first line is "columns,rows", here 9
    // columns and 2 rows. Next comes one "cw column,width" line per column, then one
    // "column,0,caption" line per non-empty caption, then one "column,row,picture,text" line per
    // cell, with rows counted from 1. Every line ends in CR LF, so splitting on LF leaves a
    // trailing CR on each piece.
    void writerLines()
    {
        CatalogueModel m;
        CatalogueRow first = sat("Express AM33", "E", "96", "5");
        first.subItems[5] = "http://www.lyngsat.com/eam33.html";
        m.replaceRows({first, sat("Insat 3A,4B", "E", "93", "5")});
        const QByteArray bytes = writeGrid({m.columns(), m.rows()});
        const QList<QByteArray> lines = bytes.split('\n');
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(lines.at(0), QByteArray("9,2\r"));
        QCOMPARE(lines.at(1), QByteArray("cw 0,250\r"));
        QCOMPARE(lines.at(5), QByteArray("cw 4,0\r"));
        QCOMPARE(lines.at(9), QByteArray("cw 8,50\r"));
        QCOMPARE(lines.at(10), QByteArray("0,0,Name\r"));
        QCOMPARE(lines.at(11), QByteArray("1,0,E\\W\r"));
        // The fourth caption is a single blank, and unlike an empty caption it still gets a line.
        QCOMPARE(lines.at(13), QByteArray("3,0, \r"));
        QCOMPARE(lines.at(17), QByteArray("7,0,Transponders\r"));
        // No caption line for the empty ninth caption.
        QCOMPARE(lines.at(18), QByteArray("0,1,-1,Express AM33\r"));
        QCOMPARE(lines.at(24), QByteArray("6,1,-1,http://www.lyngsat.com/eam33.html\r"));
        // The comma in the name is written unquoted in the grid file; the round-trip tests show it
        // still reads back whole.
        QVERIFY(bytes.contains("\r\n0,2,-1,Insat 3A,4B\r\n"));
    }

    // Tags are matched in any case. <br> and <Hr> become CR LF, and text between <z> and </z> is
    // dropped along with the tags. Any other tag is removed but its contents kept, and a '<' that
    // starts no tag stays.
    void tagStripping_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "Hot Bird 6/8/9" << "Hot Bird 6/8/9";
        QTest::newRow("br any case") << "a<br>b<Hr>c" << "a\r\nb\r\nc";
        QTest::newRow("z dropped") << "a<z>hidden</z>b<Z>x</Z>c" << "abc";
        QTest::newRow("other tags") << "<b>Astra</b> 1<font color=red>KR</font>" << "Astra 1KR";
        QTest::newRow("lone <") << "1 < 2" << "1 < 2";
    }
    void tagStripping()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(stripTags(in), out);
    }

    void roundTripKeepsRowsCaptionsWidthsAndClearsTicks()
    {
        CatalogueModel m;
        m.replaceRows({sat("Thor 3, 5", "W", "0", "8"), sat("Astra 1", "E", "19", "2"), sat("Hot Bird", "E", "13")});
        m.setAllTicked(true);
        m.setColumnWidth(6, 321);
        m.setColumnCaption(8, "Notes");
        // An empty string from saveCatalogue means success; any other text is the error message.
        QCOMPARE(saveCatalogue(m, folder()), QString());

        CatalogueModel back;
        QCOMPARE(loadCatalogue(back, folder()), QString());
        QCOMPARE(back.count(), 3);
        // The display set-up's order: east by position, then west.
        QCOMPARE(back.caption(0), QString("Hot Bird"));
        QCOMPARE(back.caption(1), QString("Astra 1"));
        QCOMPARE(back.caption(2), QString("Thor 3, 5"));
        // Thor comes last as the only west row, and its seven sub-items come back unchanged
        // despite the comma in its name.
        QCOMPARE(back.row(2).subItems.mid(0, 7), m.row(0).subItems);
        QCOMPARE(back.row(2).subItems.size(), 9); // loaded rows have 9 sub-items, the last two empty
        QCOMPARE(back.columnWidth(6), 321);
        // Column 4 reads back as width 0, matching the "cw 4,0" line the writer emits for it.
        QCOMPARE(back.columnWidth(4), 0);
        QCOMPARE(back.columns().at(8).caption, QString("Notes"));
        QCOMPARE(back.columns().at(3).caption, QString(" "));
        // Ticks are not stored in the file, so every loaded row comes back unticked although all
        // were ticked before saving.
        for (int i = 0; i < back.count(); ++i)
            QVERIFY(!back.ticked(i));
    }

    // CSV fields are joined with plain commas and no quoting, so the name's comma turns into an
    // extra field there. The grid file keeps the name whole. A built-in row's seven sub-items plus
    // its name make eight fields.
    void commaInNameSplitsOnlyInCsv()
    {
        CatalogueModel m;
        m.replaceRows({sat("Insat 3A,4B", "E", "93", "5")});
        QCOMPARE(saveCatalogue(m, folder()), QString());
        const QByteArray csv = readAll(csvPath(folder()));
        QCOMPARE(csv, QByteArray("Name,E\\W,Pos, , , ,Transponders,Transponders,\r\n"
                                 "Insat 3A,4B,E,93,5,0,0,http://www.lyngsat.com/x.html,0\r\n"));
        CatalogueModel back;
        QCOMPARE(loadCatalogue(back, folder()), QString());
        QCOMPARE(back.caption(0), QString("Insat 3A,4B"));
        // A loaded row (9 sub-items) exports 10 fields ending in ",,".
        QCOMPARE(saveCatalogue(back, folder()), QString());
        // After loading, the row has nine sub-items, so the export has ten fields and ends in two
        // empty ones.
        QVERIFY(readAll(csvPath(folder())).endsWith(",0,,\r\n"));
    }

    // Inside a cell, CR is written as a tab and LF as a backspace, which keeps each cell on one
    // line. On load the text is cut at the first CR, so "Two\r\nlines" returns as "Two", while a
    // lone LF survives.
    void lineBreakInCellComesBackAsFirstLine()
    {
        CatalogueModel m;
        CatalogueRow r = sat("Two\r\nlines", "E", "1");
        r.subItems[5] = "only\nLF";
        m.replaceRows({r});
        QCOMPARE(saveCatalogue(m, folder()), QString());
        const QByteArray txt = readAll(gridPath(folder()));
        QVERIFY(txt.contains("0,1,-1,Two\t\blines\r\n"));
        QVERIFY(txt.contains("6,1,-1,only\bLF\r\n"));
        CatalogueModel back;
        QCOMPARE(loadCatalogue(back, folder()), QString());
        QCOMPARE(back.caption(0), QString("Two"));
        QCOMPARE(back.subItem(0, 5), QString("only\nLF")); // only a CR ends the kept part
    }

    // A grid file without rows cannot be loaded again, so an empty catalogue is never written over one.
    void emptyCatalogueIsNotSaved()
    {
        // An existing file with one declared row holding "kept", which must stay untouched.
        writeFile(gridPath(folder()), "9,1\r\n0,1,-1,kept\r\n");
        writeFile(csvPath(folder()), "old export\r\n");
        CatalogueModel empty;
        empty.clearRows();
        // The save returns emptyCatalogueText() as its error, and neither file is rewritten.
        QCOMPARE(saveCatalogue(empty, folder()), emptyCatalogueText());
        QCOMPARE(readAll(gridPath(folder())), QByteArray("9,1\r\n0,1,-1,kept\r\n"));
        QCOMPARE(readAll(csvPath(folder())), QByteArray("old export\r\n"));
    }

    // Each of these first lines is refused: empty, no comma, not numeric, zero columns, negative
    // rows, or a row count past any catalogue's size.
    void refusedFirstLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("empty first line") << QByteArray("\r\n0,1,-1,x\r\n");
        QTest::newRow("zero columns") << QByteArray("0,5\r\n");
        QTest::newRow("not numbers") << QByteArray("nine,five\r\n");
        QTest::newRow("no comma") << QByteArray("9\r\n");
        QTest::newRow("negative") << QByteArray("9,-5\r\n");
        QTest::newRow("beyond any catalogue") << QByteArray("9,2000000000\r\n");
    }
    void refusedFirstLines()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!readGrid(bytes).ok);
    }

    void moreRowsDeclaredThanFilled()
    {
        // Declares 4 rows but fills only rows 1 and 2, with positions 5 and 3 in column 2.
        writeFile(gridPath(folder()), "9,4\r\n0,1,-1,a\r\n2,1,-1,5\r\n0,2,-1,b\r\n2,2,-1,3\r\n");
        CatalogueModel m;
        QCOMPARE(loadCatalogue(m, folder()), QString());
        // 4 declared + the spare row, less the spare row: two filled rows and two empty ones.
        QCOMPARE(m.count(), 4);
        QStringList names;
        for (int i = 0; i < m.count(); ++i)
            names << m.caption(i);
        // Sorting makes the check independent of display order, since the loaded rows are arranged
        // by position.
        names.sort();
        QCOMPARE(names, (QStringList{"", "", "a", "b"}));
    }

    // Cells are skipped when their column is at or past the declared count, when their row is past
    // the declared count, or when a field is negative or unparsable. Malformed lines are skipped
    // as well. With 1 declared row, readGrid still returns 2 rows: the spare one comes back all
    // empty.
    void cellsOutsideTheGridAreIgnored()
    {
        const GridRead g = readGrid("2,1\r\ncw 7,99\r\ncw 1,40\r\n5,1,-1,far right\r\n1,9,-1,far down\r\n-1,1,-1,x\r\n"
                                    "1,1,-1,in\r\n0,1,7,name\r\n1,0,Cap\r\nbroken line\r\ncw x,1\r\n0,x,-1,y\r\n");
        QVERIFY(g.ok);
        QCOMPARE(g.rows.size(), 2);
        QCOMPARE(g.rows[0].caption, QString("name"));
        QCOMPARE(g.rows[0].captionPicture, 7);
        QCOMPARE(g.rows[0].subItems, (QStringList{"in", ""}));
        QCOMPARE(g.rows[1].subItems, (QStringList{"", ""}));
        // A column with no usable cw line gets width -1. "cw 7,99" lies outside the two columns
        // and "cw x,1" does not parse.
        QCOMPARE(g.widths, (QVector<int>{-1, 40}));
        QCOMPARE(g.captions, (QStringList{"", "Cap"}));
    }

    void loadAcceptsLfAndCrLineEnds()
    {
        // LF-only and CR-only files read the same way as CR LF files.
        const GridRead lf = readGrid("2,1\n0,1,-1,a\n1,1,-1,b\n");
        const GridRead cr = readGrid("2,1\r0,1,-1,a\r1,1,-1,b\r");
        QCOMPARE(lf.rows[0].caption, QString("a"));
        QCOMPARE(cr.rows[0].subItems[0], QString("b"));
    }

    // A row added with appendRow gets caption picture 0, while a built-in row from replaceRows
    // gets -1. The picture is written only in the caption cell; the added row's sub-item cell
    // carries -1.
    void picturesSurviveTheRoundTrip()
    {
        CatalogueModel m;
        m.replaceRows({sat("built in", "E", "1")});
        m.appendRow("added", {"E", "2"});
        const QByteArray bytes = writeGrid({m.columns(), m.rows()});
        QVERIFY(bytes.contains("0,1,-1,built in\r\n"));
        QVERIFY(bytes.contains("0,2,0,added\r\n"));
        QVERIFY(bytes.contains("1,2,-1,E\r\n"));
        const GridRead g = readGrid(bytes);
        QCOMPARE(g.rows[1].captionPicture, 0);
    }

    // A missing satellites.txt gives this message and sets the flag, so a caller can tell it apart
    // from other load errors.
    void loadWithoutFileIsANote()
    {
        CatalogueModel m;
        bool notFound = false;
        QCOMPARE(loadCatalogue(m, folder(), &notFound), QString("File not found. Please save it first."));
        QVERIFY(notFound);
    }

    // The message names satellites.txt, and no CSV is written when the grid file cannot be
    // created.
    void saveIntoMissingFolderCannotCreate()
    {
        CatalogueModel m;
        m.replaceRows({sat("a", "E", "1")});
        const QString missing = folder() + "/no/such/folder";
        QCOMPARE(saveCatalogue(m, missing), QString("Cannot create file ") + missing + "/satellites.txt");
        QVERIFY(!QFile::exists(missing + "/satellites.csv"));
    }

    void failedSaveLeavesTheOldFileWhole()
    {
        // A save that fails part-way (here: the file size limit stops the write) never truncates
        // the old satellites.txt.
        CatalogueModel small;
        small.replaceRows({sat("a", "E", "1")});
        QCOMPARE(saveCatalogue(small, folder()), QString());
        const QByteArray before = readAll(gridPath(folder()));

        CatalogueModel big;
        QVector<CatalogueRow> rows;
        for (int i = 0; i < 2000; ++i)
            rows.append(sat(QString("Satellite %1").arg(i), "E", QString::number(i % 180)));
        big.replaceRows(rows);
        QString error;
        {
            // FileSizeLimit caps file size only inside this block. The 2000 rows overflow 8192
            // bytes, and the cap is lifted before the old file is read back.
            const FileSizeLimit limit(8192);
            QVERIFY(limit.active());
            error = saveCatalogue(big, folder());
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(gridPath(folder())), before);
        // Only satellites.txt and satellites.csv remain from the first save.
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2); // no temporary file left behind
    }

    // A row keeps one sub-item per declared column up to the catalogue's own nine; a wider file's row holds
    // its sub-items up to its last cell. Cells spread over far-apart columns of many rows would take far
    // more memory than the file: such a file is refused as corrupt.
    void wideFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("firstRowSubItems");
        // The cell in column 4 fills subItems[3], so the row holds exactly four sub-items up to
        // its last cell.
        QTest::newRow("12 columns, cell in column 4") << QByteArray("12,2\r\n0,1,-1,a\r\n4,1,-1,d\r\n") << true
                                                      << QStringList{"", "", "", "d"};
        QTest::newRow("12 columns, no cell") << QByteArray("12,2\r\n0,1,-1,a\r\n") << true << QStringList{};
        // This declares 256 columns and 100000 rows, and puts a cell in column 255 of 3000 rows.
        // That would need 3000 × 255 = 765000 sub-items from a file of only tens of kilobytes, so
        // readGrid refuses it.
        QByteArray spread("256,100000\r\n");
        for (int r = 1; r <= 3000; ++r)
            spread += "255," + QByteArray::number(r) + ",-1,x\r\n";
        QTest::newRow("last column of 3000 rows") << spread << false << QStringList{};
    }

    void wideFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QStringList, firstRowSubItems);
        const GridRead g = readGrid(bytes);
        QCOMPARE(g.ok, ok);
        if (ok)
            QCOMPARE(g.rows.first().subItems, firstRowSubItems);
    }

    // Only regular files under the size cap are read: a device, a FIFO or a huge file is an error, at once.
    void onlyRegularFilesOfSaneSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("symlink to /dev/zero") << "zero" << "Not a regular file: ";
        QTest::newRow("fifo") << "fifo" << "Not a regular file: ";
        QTest::newRow("folder") << "folder" << "Not a regular file: ";
        // 67108864 is 64 × 1024 × 1024, so a 65 MB file is over the cap.
        QTest::newRow("65 MB") << "huge" << "File too large (more than 67108864 bytes): ";
    }

    void onlyRegularFilesOfSaneSize()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString path = gridPath(folder());
        // The symlink resolves to a character device, which would yield zeros without end if read.
        if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "fifo") {
            // A FIFO with no writer blocks a plain open for reading, so such a path must be turned
            // away without waiting.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(65 * 1024 * 1024)); // sparse: takes no disk
        }
        CatalogueModel m;
        m.replaceRows({sat("kept", "E", "1")});
        // The error is the prefix followed by the path, and the model keeps its earlier rows when
        // the load fails.
        QCOMPARE(loadCatalogue(m, folder()), error + path);
        QCOMPARE(m.caption(0), QString("kept"));
        QStringList lines{"kept"};
        // xmldoc::load applies the same checks and leaves its output list unchanged on error.
        QCOMPARE(xmldoc::load(path, &lines), error + path);
        QCOMPARE(lines, QStringList{"kept"});
        // Removes the path according to its kind, so the next test's init, which only deletes
        // files, starts clean.
        if (kind == "folder")
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // A name from a page with control characters: blanks in the row, so the file keeps it whole.
    void controlCharactersInAPageNameBecomeBlanks()
    {
        CatalogueModel m;
        // appendRow turns tab, backspace, \x01 and DEL into blanks in both the name and the
        // sub-items. Tab and backspace would otherwise be read as the encoded CR and LF of a cell.
        m.appendRow("Astra\t1\bK\x01L\x7f", {"E", "19", "2", "0", "0", "http://127.0.0.1/a\tb.html", "0"});
        QCOMPARE(m.caption(0), QString("Astra 1 K L "));
        QCOMPARE(m.subItem(0, 5), QString("http://127.0.0.1/a b.html"));
        QCOMPARE(saveCatalogue(m, folder()), QString());
        CatalogueModel back;
        QCOMPARE(loadCatalogue(back, folder()), QString());
        // The name reads back whole, because no character in it is taken for an encoded line break
        // any more.
        QCOMPARE(back.caption(0), QString("Astra 1 K L "));
    }
};

QTEST_GUILESS_MAIN(TstGridFile)
#include "tst_grid_file.moc"
