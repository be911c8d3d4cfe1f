// The catalogue in the main window: start-up, the buttons, header clicks, the mouse and the colours.
#include "catalogue_files.h"
#include "catalogue_model.h"
#include "catalogue_view.h"
#include "form1.h"
#include "ui_form1.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

// Each test builds a full TForm1 whose dialogs and link opening are replaced by callbacks. Its
// settings and working folder live under one temporary directory.
class TstCatalogueWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // These collect the texts the form would have shown in error and message boxes, and init
    // empties them before every test.
    QStringList m_errors;
    QStringList m_messages;

    QString workdir() const { return m_home.filePath(QStringLiteral("work")); }

    // The desktop callbacks are set before FormCreate, so errors raised during start-up land in
    // m_errors. The savedEmptyCatalogue test depends on this.
    std::unique_ptr<TForm1> start()
    {
        auto f = std::make_unique<TForm1>(QStringList{"sarvento", "--workdir", workdir()});
        f->desktop.showError = [this](const QString &t) { m_errors << t; };
        f->desktop.showMessage = [this](const QString &t) { m_messages << t; };
        f->desktop.openAddress = [](const QString &) {};
        f->FormCreate();
        return f;
    }

    // The catalogue is read through the list view's model. qobject_cast gives null if that model
    // is of another type.
    static CatalogueModel *model(TForm1 *f) { return qobject_cast<CatalogueModel *>(f->form()->ListView1->model()); }

    static bool allTicked(const CatalogueModel *m, bool on)
    {
        for (int i = 0; i < m->count(); ++i)
            if (m->ticked(i) != on)
                return false;
        return true;
    }

    // A failed QVERIFY here records the failure and returns from this helper only. The calling
    // test carries on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A shown window with a short catalogue, so that there is room below the last row.
    std::unique_ptr<TForm1> shownWithRows(const QStringList &names)
    {
        // The built-in rows are dropped and replaced by one east row at position 1 per name, all
        // unticked.
        auto f = start();
        CatalogueModel *m = model(f.get());
        m->clearRows();
        for (const QString &n : names)
            m->appendRow(n, {"E", "1", "0", "0", "0", "http://www.lyngsat.com/" + n + ".html", "0"});
        f->show();
        // Returns null if the window is never exposed, and every caller checks for that with
        // QVERIFY(f).
        if (!QTest::qWaitForWindowExposed(f.get()))
            return nullptr;
        return f;
    }

    // Gives the centre in viewport coordinates, which is what mouse events sent to the view's
    // viewport expect.
    static QPoint cellCentre(TForm1 *f, int row, int column)
    {
        QTreeView *v = f->form()->ListView1;
        return v->visualRect(v->model()->index(row, column)).center();
    }

    static QStringList names(const CatalogueModel *m)
    {
        QStringList out;
        for (int i = 0; i < m->count(); ++i)
            out << m->caption(i);
        return out;
    }

private slots:
    void initTestCase()
    {
        // Pointing XDG_CONFIG_HOME at the temporary directory keeps the settings the program reads
        // and writes out of the user's real configuration.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        QDir().mkpath(workdir());
    }

    void init()
    {
        m_errors.clear();
        m_messages.clear();
        // With no saved grid or csv file, each start falls back to the 905 built-in rows.
        QFile::remove(catalogue::gridPath(workdir()));
        QFile::remove(catalogue::csvPath(workdir()));
    }

    void firstStartShows905TickedRows()
    {
        auto f = start();
        QVERIFY(m_errors.isEmpty());
        const CatalogueModel *m = model(f.get());
        QCOMPARE(m->count(), 905);
        QVERIFY(allTicked(m, true));
        QVERIFY(f->form()->CheckBox3->isChecked());
        // Label8 shows the row count as text.
        QCOMPARE(f->form()->Label8->text(), QString("905"));
        // East by position first, then the caption rows, then west by position.
        QCOMPARE(m->caption(0), QString("Rascom 1"));
        // subItem(row, 0) is the hemisphere cell, so the last row being "W" shows the west block
        // ends the list.
        QCOMPARE(m->subItem(m->count() - 1, 0), QString("W"));
        QCOMPARE(m->sortedColumn(), 1);
        // The model's sorted column and the header's sort indicator must agree after start-up.
        QCOMPARE(f->form()->ListView1->header()->sortIndicatorSection(), 1);
    }

    void startWithSatellitesTxtShowsItsRows()
    {
        // A grid file with a "Name" heading cell and three satellites, Thor's caption containing a
        // comma, plus a "cw 0,200" line. The test expects column 0 to come out 200 wide.
        writeFile(catalogue::gridPath(workdir()),
                  "9,3\r\ncw 0,200\r\n0,0,Name\r\n0,1,-1,Hot Bird 6/8/9\r\n1,1,-1,E\r\n2,1,-1,13\r\n"
                  "0,2,-1,Thor 3, 5\r\n1,2,-1,W\r\n2,2,-1,0\r\n0,3,-1,Astra 1\r\n1,3,-1,E\r\n2,3,-1,19\r\n");
        auto f = start();
        QVERIFY(m_errors.isEmpty());
        const CatalogueModel *m = model(f.get());
        // The loaded rows are arranged east then west: Hot Bird (E 13), Astra (E 19), then Thor (W
        // 0). Thor's caption keeps its comma whole.
        QCOMPARE(names(m), (QStringList{"Hot Bird 6/8/9", "Astra 1", "Thor 3, 5"}));
        QVERIFY(allTicked(m, true));
        QCOMPARE(f->form()->Label8->text(), QString("3"));
        QCOMPARE(f->form()->ListView1->header()->sectionSize(0), 200);
    }

    void savedEmptyCatalogueIsRefusedButStartupGoesOn()
    {
        {
            // The program itself never writes such a file: Save of an empty list says so and writes nothing.
            auto f = start();
            f->form()->BitBtn5->click(); // Clear satellites
            f->form()->BitBtn14->click(); // Save satellites
            // Save of an empty list reports exactly one error and writes no grid file.
            QCOMPARE(m_errors, QStringList{catalogue::emptyCatalogueText()});
            QVERIFY(!QFile::exists(catalogue::gridPath(workdir())));
            // Closing: Save fails the same way and the window stays; Discard closes.
            f->desktop.askSaveChanges = [](const QString &) { return TForm1::Desktop::Answer::Save; };
            // close() returns false because the Save answer led to a save that was refused.
            QVERIFY(!f->close());
            // The refused save on closing adds a second error.
            QCOMPARE(m_errors.size(), 2);
            QVERIFY(!QFile::exists(catalogue::gridPath(workdir())));
            f->desktop.askSaveChanges = [](const QString &) { return TForm1::Desktop::Answer::Discard; };
            QVERIFY(f->close());
            m_errors.clear();
        }
        writeFile(catalogue::gridPath(workdir()), "9,0\r\n"); // as older versions saved an empty list
        const QString xmlPath = workdir() + QStringLiteral("/satellites.xml");
        // An empty receiver file in the working folder, whose loading into Memo1 shows that
        // start-up went on past the refused grid file.
        writeFile(xmlPath, "<?xml version=\"1.0\" ?>\n<satellites>\n</satellites>\n");
        auto f = start();
        // Removed straight after start-up, because init in this class does not remove it.
        QFile::remove(xmlPath);
        // The one start-up error names the refused grid file.
        QCOMPARE(m_errors, QStringList{catalogue::corruptFileText(catalogue::gridPath(workdir()))});
        const CatalogueModel *m = model(f.get());
        QCOMPARE(m->count(), 905); // the built-in rows less the last one, not the spare 906th
        QVERIFY(allTicked(m, true));
        QCOMPARE(f->form()->Label8->text(), QString("905"));
        // The later steps ran too: the xml pane shows the receiver's file, not an empty pane.
        QCOMPARE(f->form()->Memo1->toPlainText(), QString("<?xml version=\"1.0\" ?>\n<satellites>\n</satellites>"));
    }

    void selectAllUnticksAndTicksRowsAddedSince()
    {
        auto f = start();
        CatalogueModel *m = model(f.get());
        // CheckBox3 starts checked, so this first click unticks every row.
        f->form()->CheckBox3->click();
        QVERIFY(allTicked(m, false));
        // appendRow accepts fewer sub-items than a full row.
        m->appendRow("New", {"E", "1"});
        f->form()->CheckBox3->click();
        QVERIFY(allTicked(m, true));
        QCOMPARE(f->form()->Label8->text(), QString("905")); // ticking does not touch the label
    }

    void clearThenDeleteLeavesEmptyList()
    {
        auto f = start();
        // BitBtn5 (Clear) empties the list and sets Label8 to "0".
        f->form()->BitBtn5->click();
        QCOMPARE(f->form()->Label8->text(), QString("0"));
        // Delete with nothing selected still leaves an empty list and a label of "0".
        f->form()->BitBtn19->click();
        QCOMPARE(model(f.get())->count(), 0);
        QCOMPARE(f->form()->Label8->text(), QString("0"));
    }

    void deleteRemovesSelectedRowsOnly()
    {
        auto f = start();
        CatalogueModel *m = model(f.get());
        const QString second = m->caption(1), fourth = m->caption(3);
        QItemSelectionModel *sel = f->form()->ListView1->selectionModel();
        // The Rows flag selects whole rows 0 and 2 at once.
        sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f->form()->BitBtn19->click();
        // Two of the 905 rows go, and the former rows 1 and 3 move up to 0 and 1 with their ticks.
        QCOMPARE(m->count(), 903);
        QCOMPARE(m->caption(0), second);
        QCOMPARE(m->caption(1), fourth);
        QVERIFY(m->ticked(0));
        QCOMPARE(f->form()->Label8->text(), QString("903"));
    }

    void saveAndLoadButtons()
    {
        auto f = start();
        CatalogueModel *m = model(f.get());
        // BitBtn13 (Load) with nothing saved shows only this message and leaves the 905 rows.
        f->form()->BitBtn13->click(); // nothing saved yet
        QCOMPARE(m_messages, QStringList{"File not found. Please save it first."});
        QCOMPARE(m->count(), 905);

        // BitBtn14 (Save) writes the csv file beside the grid file.
        f->form()->BitBtn14->click();
        QVERIFY(QFile::exists(catalogue::csvPath(workdir())));
        const QStringList before = names(m);
        f->form()->BitBtn5->click();
        f->form()->BitBtn13->click();
        QVERIFY(m_errors.isEmpty());
        // Clear followed by Load brings back the same captions in the same order.
        QCOMPARE(names(m), before);
        QVERIFY(allTicked(m, false)); // loading does not tick
        QCOMPARE(f->form()->Label8->text(), QString("905"));

        // A refused file leaves the catalogue and the label alone.
        writeFile(catalogue::gridPath(workdir()), "9,0\r\n");
        // Clear sets the label to "0". The appended row and the refused load below leave it at
        // "0", even though one row is shown.
        f->form()->BitBtn5->click();
        m->appendRow("only", {"E", "1"});
        // Load reads the grid file just written. Being refused, it reports one error and keeps the
        // single row "only".
        f->form()->BitBtn13->click();
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(names(m), QStringList{"only"});
        QCOMPARE(f->form()->Label8->text(), QString("0"));
    }

    void headerClicksSortAndReverse()
    {
        auto f = shownWithRows({"a", "b", "c"});
        QVERIFY(f);
        CatalogueModel *m = model(f.get());
        // Widening column 4 shifts the visible sections, and the click point below is taken from
        // section 2's position as laid out after that.
        m->setColumnWidth(4, 30); // make a hidden numeric column clickable
        const QStringList pos{"105", "2", "13"};
        // rows() gives a copy that is edited and handed back. subItems[1] is the position column,
        // column 2.
        QVector<CatalogueRow> rows = m->rows();
        for (int i = 0; i < 3; ++i)
            rows[i].subItems[1] = pos[i];
        m->replaceRows(rows);
        QHeaderView *header = f->form()->ListView1->header();
        // The point is 10 px inside section 2, halfway down the header, in header-viewport
        // coordinates.
        const QPoint at(header->sectionViewportPosition(2) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        // The first click sorts numerically ascending and moves the sort indicator to section 2.
        QCOMPARE((QStringList{m->subItem(0, 1), m->subItem(1, 1), m->subItem(2, 1)}), (QStringList{"2", "13", "105"}));
        QCOMPARE(header->sortIndicatorSection(), 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE((QStringList{m->subItem(0, 1), m->subItem(1, 1), m->subItem(2, 1)}), (QStringList{"105", "13", "2"}));
        // A second click on the same section reverses both the rows and the indicator.
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void headerDragMovesAnyColumnWithoutSorting()
    {
        auto f = shownWithRows({"b", "a", "c"});
        QVERIFY(f);
        QHeaderView *header = f->form()->ListView1->header();
        QWidget *hv = header->viewport();
        const int y = header->height() / 2;
        // The "Name" column, dragged past the middle of "Transponders" (the hidden columns between have no width).
        const int from = header->sectionViewportPosition(0) + 20;
        // The drop point is 10 px before the right edge of column 6, past its middle.
        const int to = header->sectionViewportPosition(6) + header->sectionSize(6) - 10;
        // Each event carries both local and global positions and is delivered straight away
        // through sendEvent, so the header sees a press, a run of moves and a release.
        const auto send = [hv](QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(x, y), hv->mapToGlobal(QPointF(x, y)), button, buttons, {});
            QCoreApplication::sendEvent(hv, &e);
        };
        send(QEvent::MouseButtonPress, from, y, Qt::LeftButton, Qt::LeftButton);
        // The drag is sent as many 5 px moves with the left button held, as a real drag produces,
        // instead of one jump.
        for (int x = from + 5; x <= to; x += 5)
            send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, y, Qt::LeftButton, Qt::NoButton);
        // The logical section 0 no longer has visual index 0, so the column moved.
        QVERIFY(header->visualIndex(0) > 0);
        // The rows were given as b, a, c and are still in that order.
        QCOMPARE(names(model(f.get())), (QStringList{"b", "a", "c"})); // a drag is no click: nothing sorted
    }

    void headerHighlightsTheColumnUnderThePointer()
    {
        auto f = shownWithRows({"a"});
        QVERIFY(f);
        QHeaderView *header = f->form()->ListView1->header();
        QWidget *hv = header->viewport();
        const int y = header->height() / 2;
        // The point is 20 px inside the right edge of section 6, where the pointer hovers.
        const QPoint over(header->sectionViewportPosition(6) + header->sectionSize(6) - 20, y);
        QMouseEvent move(QEvent::MouseMove, QPointF(over), hv->mapToGlobal(QPointF(over)), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(hv, &move);
        // The header is grabbed after the move, so the image shows the hover state.
        const QImage image = header->grab().toImage();
        const QColor hovered = image.pixelColor(over);
        // A point 4 px inside the right edge of section 2, a section the pointer is not over.
        const QColor other = image.pixelColor(header->sectionViewportPosition(2) + header->sectionSize(2) - 4, y);
        // A person must see it: the hovered caption's ground differs clearly from the others.
        const int difference = qAbs(hovered.red() - other.red()) + qAbs(hovered.green() - other.green())
                               + qAbs(hovered.blue() - other.blue());
        // The hovered and other pixels must differ by at least 30 summed over red, green and blue.
        // The message prints both colours when they do not.
        QVERIFY2(difference >= 30, qPrintable(hovered.name() + " against " + other.name()));
    }

    void mouseMovesRow_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to"); // -1: below the last row
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("focused");
        QTest::newRow("down") << 0 << 2 << "bcad" << 2;
        QTest::newRow("up") << 3 << 1 << "adbc" << 1;
        // Dropping below the last row moves row 1 (b) to the end, giving acdb, and the current row
        // follows it to index 3.
        QTest::newRow("below the last row") << 1 << -1 << "acdb" << 3;
        QTest::newRow("same row") << 2 << 2 << "abcd" << 2;
    }
    void mouseMovesRow()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        QFETCH(int, focused);
        auto f = shownWithRows({"a", "b", "c", "d"});
        QVERIFY(f);
        QTreeView *view = f->form()->ListView1;
        QWidget *viewport = view->viewport();
        const QPoint pressAt = cellCentre(f.get(), from, 2);
        // With 16-pixel rows, 40 px under the centre of the last row is empty list space. The
        // QVERIFY makes sure the point is still inside the viewport.
        QPoint releaseAt = to >= 0 ? cellCentre(f.get(), to, 2) : cellCentre(f.get(), 3, 2) + QPoint(0, 40);
        QVERIFY(viewport->rect().contains(releaseAt));
        QTest::mousePress(viewport, Qt::LeftButton, {}, pressAt);
        QTest::mouseMove(viewport, releaseAt);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, releaseAt);
        QCOMPARE(names(model(f.get())).join(QString()), order);
        // After a move, the current index is the moved row's new position.
        QCOMPARE(view->currentIndex().row(), focused);
    }

    void releaseOnATickBoxMovesWithoutTicking()
    {
        auto f = shownWithRows({"a", "b", "c"});
        QVERIFY(f);
        CatalogueModel *m = model(f.get());
        QTreeView *view = f->form()->ListView1;
        const QRect target = view->visualRect(m->index(2, 0));
        // The point is 10 px from the left of row 2's name cell.
        const QPoint onTick(target.left() + 10, target.center().y()); // the tick box sits at the left
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cellCentre(f.get(), 0, 0));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, onTick);
        // Pressing on row 0 and releasing over row 2's tick box moves a to index 2, and no tick
        // changes.
        QCOMPARE(names(m), (QStringList{"b", "c", "a"}));
        QVERIFY(!m->ticked(0) && !m->ticked(1) && !m->ticked(2));
        // A click on a tick box on its own row toggles it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTick);
        // Index 2 now holds a, and clicking its tick box on its own row ticks it.
        QVERIFY(m->ticked(2));
    }

    void selectionColoursOnlyInNameAndClickedColumn()
    {
        auto f = shownWithRows({"a", "b"});
        QVERIFY(f);
        CatalogueModel *m = model(f.get());
        QVector<CatalogueRow> rows = m->rows();
        // subItems[4] is column 5, so row 0 gets the "-1" that the cell style paints white on red.
        rows[0].subItems[4] = "-1";
        m->replaceRows(rows);
        // Column 5 starts 0 wide and is widened so its colour can be sampled.
        m->setColumnWidth(5, 40);
        QTreeView *view = f->form()->ListView1;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(f.get(), 0, 2));
        QVERIFY(view->selectionModel()->isRowSelected(0, {}));
        // Pending events run first, so the grab shows the selection.
        QApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage();
        auto colourAt = [&](int row, int column) {
            const QRect r = view->visualRect(m->index(row, column));
            // Each cell is sampled 3 px inside its right edge at mid-height, and alpha is masked
            // off so the value can be compared with a plain RGB number.
            return shot.pixelColor(r.right() - 3, r.center().y()).rgb() & 0xFFFFFF;
        };
        const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
        // Each channel may differ from the palette highlight by less than 12.
        auto highlighted = [&](QRgb c) { // the style may shade its selection a little
            return qAbs(qRed(c) - highlight.red()) < 12 && qAbs(qGreen(c) - highlight.green()) < 12
                   && qAbs(qBlue(c) - highlight.blue()) < 12;
        };
        QVERIFY(highlighted(colourAt(0, 0)));  // the Name cell
        QVERIFY(highlighted(colourAt(0, 2)));  // the column clicked last
        QVERIFY(!highlighted(colourAt(0, 6))); // other cells keep their colours
        QVERIFY(!highlighted(colourAt(0, 3)));
        QCOMPARE(colourAt(0, 8), QRgb(0xA6CAF0));             // sky blue
        QCOMPARE(colourAt(0, 5), QRgb(0xFF0000));             // a negative sixth column: red
        // Row 1's column 5 holds "0", so it keeps the sky-blue ground.
        QCOMPARE(colourAt(1, 5), QRgb(0xA6CAF0));
    }

    void clippedCellsShowTheirTextAsHint()
    {
        const QString longName = "Astra 1F/1G/1H/1KR/1L/1M & Eurobird 1 & Eutelsat W2M & Hot Bird 6/8/9 & more";
        auto f = shownWithRows({longName, "Astra"});
        QVERIFY(f);
        QTreeView *view = f->form()->ListView1;
        // Any open tooltip is hidden first, with up to 2 s for it to go, so one cell's hint is
        // never read as another's. Then a ToolTip help event is sent at the cell centre.
        auto hintAt = [&](int row) -> QString {
            QToolTip::hideText();
            QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
            const QPoint at = cellCentre(f.get(), row, 0);
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The long name is clipped in its column, so its hint is the full caption.
        QCOMPARE(hintAt(0), longName);
        QCOMPARE(hintAt(1), QString()); // a text that fits shows no hint
    }

    void hiddenColumnsRowAndHeaderHeight()
    {
        auto f = shownWithRows({"a"});
        QVERIFY(f);
        QTreeView *view = f->form()->ListView1;
        // Columns 4, 5 and 7 are 0 wide and so hidden. Column 6, the page column, is as wide as
        // the name column.
        const QList<int> widths{250, 30, 30, 30, 0, 0, 250, 0, 50};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(view->header()->sectionSize(c), widths[c]);
        QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 16);
        QCOMPARE(view->header()->height(), 16);
        // Sections are movable, which the header-drag test relies on.
        QVERIFY(view->header()->sectionsMovable());
    }
};

QTEST_MAIN(TstCatalogueWindow)
#include "tst_catalogue_window.moc"
