#pragma once
// The satellite catalogue: rows of a caption and sub-items, each with a tick, and the columns they
// show in. Row i is always the i-th row in display order; the view shows it through Qt's model/view.
#include "catalogue_columns.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVector>

struct CatalogueRow {
    QString caption;        // the satellite name
    QStringList subItems;   // E\W, Pos, tenths, "0", "0", listing page, second page, ...
    bool ticked = false;
    int captionPicture = -1;  // the picture index the grid file stores with the caption
    QList<int> subPictures;   // per sub-item; missing entries are -1

    int subPicture(int k) const { return k < subPictures.size() ? subPictures.at(k) : -1; }
};

struct CatalogueColumn {
    QString caption;
    int width = 0;
};

class CatalogueModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CatalogueModel(QObject *parent = nullptr);

    // Row access for the files and the scrapers.
    int count() const { return int(m_rows.size()); }
    const CatalogueRow &row(int i) const { return m_rows.at(i); }
    QString caption(int i) const { return m_rows.at(i).caption; }
    QString subItem(int i, int k) const { return m_rows.at(i).subItems.value(k); }
    // The text shown in a column: the caption for column 0, else sub-item column - 1 or empty.
    QString cellText(int i, int column) const;
    bool ticked(int i) const { return m_rows.at(i).ticked; }
    void setTicked(int i, bool on);
    void setAllTicked(bool on);
    void clearRows();
    // A row the program makes (index and page scrapers): picture index 0 with its caption; control
    // characters in its texts become blanks.
    void appendRow(const QString &caption, const QStringList &subItems);
    void removeLastRow();
    void replaceRows(const QVector<CatalogueRow> &rows);
    const QVector<CatalogueRow> &rows() const { return m_rows; }
    // Removes the given rows (any order, duplicates and rows out of range are ignored).
    void removeRowsAt(QList<int> rows);
    // Takes row `from` out and puts it in at index `to`; to == count() - 1 puts it at the end.
    void moveRowTo(int from, int to);

    // Columns: the table of catalogue_columns.h until a loaded file changes captions and widths.
    const QVector<CatalogueColumn> &columns() const { return m_columns; }
    int columnWidth(int column) const { return m_columns.value(column).width; }
    void setColumnWidth(int column, int width);
    void setColumnCaption(int column, const QString &caption);
    void ensureColumns(int count); // columns are added, never removed

    // Sorting. A header click sorts by that column; clicking the sorted column again reverses the
    // direction, another column keeps it. sortRows sorts in the current direction.
    void sortByColumn(int column);
    void sortRows(int column);
    // The display set-up: by "Pos", then stably by "E\W", in the current direction.
    void displaySetup();
    int sortedColumn() const { return m_sortedColumn; }
    bool ascending() const { return m_ascending; }
    static SortKind sortKind(int column) { return catalogue::ListView1GetFormat(column); } // the column table's kind

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void columnWidthChanged(int column, int width);
    void sortChanged(int column, bool ascending);

private:
    QVector<CatalogueRow> m_rows;
    QVector<CatalogueColumn> m_columns;
    int m_sortedColumn = -1;
    bool m_ascending = true;
};
