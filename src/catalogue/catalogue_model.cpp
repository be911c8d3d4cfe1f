/*
 * A table model of catalogue rows (caption, sub-items, tick) and of columns (caption and width,
 * starting from kColumns). Every change is announced through Qt's begin/end calls or dataChanged,
 * so attached views and the tab's unsaved-change watcher see it. Tick changes carry only
 * CheckStateRole, which that watcher does not count as work. Sorting takes an order from
 * catalogue::sortedOrder, rebuilds the rows in it and carries persistent indexes to the rows' new
 * places. A second sort on the same column flips the direction, and displaySetup sorts by position
 * and then by hemisphere.
 */
#include "catalogue_model.h"

#include "catalogue_sort.h"

#include <algorithm>

CatalogueModel::CatalogueModel(QObject *parent) : QAbstractTableModel(parent)
{
    for (const auto &c : catalogue::kColumns)
        m_columns.append({QString::fromLatin1(c.caption), c.width});
}

QString CatalogueModel::cellText(int i, int column) const
{
    const CatalogueRow &r = m_rows.at(i);
    // A column past the row's sub-items reads as an empty text; the row index itself must be
    // valid.
    return column == 0 ? r.caption : r.subItems.value(column - 1);
}

void CatalogueModel::setTicked(int i, bool on)
{
    // An unchanged tick emits nothing.
    if (m_rows[i].ticked == on)
        return;
    m_rows[i].ticked = on;
    const QModelIndex idx = index(i, 0);
    emit dataChanged(idx, idx, {Qt::CheckStateRole});
}

void CatalogueModel::setAllTicked(bool on)
{
    // One dataChanged spans every row, even rows whose tick was already as asked.
    for (CatalogueRow &r : m_rows)
        r.ticked = on;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(count() - 1, 0), {Qt::CheckStateRole});
}

void CatalogueModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Texts from a page may hold control characters; a TAB or backspace would stand for a line break in the
// grid file and cut the cell at the next load.
static QString withoutControls(QString text)
{
    // For example "A\tB" becomes "A B".
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

void CatalogueModel::appendRow(const QString &caption, const QStringList &subItems)
{
    beginInsertRows(QModelIndex(), count(), count());
    CatalogueRow r;
    r.caption = withoutControls(caption);
    for (const QString &item : subItems)
        r.subItems << withoutControls(item);
    r.captionPicture = 0;
    m_rows.append(r);
    endInsertRows();
}

void CatalogueModel::removeLastRow()
{
    // An empty model is left alone.
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), count() - 1, count() - 1);
    m_rows.removeLast();
    endRemoveRows();
}

void CatalogueModel::replaceRows(const QVector<CatalogueRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void CatalogueModel::removeRowsAt(QList<int> rows)
{
    // Sorting and dropping duplicates first: for [5, 2, 5, 9] with 6 rows, row 9 is skipped, then
    // row 5 and row 2 are removed, once each.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, so the indices still to remove stay valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int r = *it;
        if (r < 0 || r >= count())
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        m_rows.removeAt(r);
        endRemoveRows();
    }
}

void CatalogueModel::moveRowTo(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt names the destination as the row before which the moved row lands, counted before the move.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
}

void CatalogueModel::setColumnWidth(int column, int width)
{
    // An out-of-range column or an unchanged width emits nothing.
    if (column < 0 || column >= m_columns.size() || m_columns[column].width == width)
        return;
    m_columns[column].width = width;
    emit columnWidthChanged(column, width);
}

void CatalogueModel::setColumnCaption(int column, const QString &caption)
{
    if (column < 0 || column >= m_columns.size() || m_columns[column].caption == caption)
        return;
    m_columns[column].caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void CatalogueModel::ensureColumns(int wanted)
{
    // The column list never shrinks; the added entries are default-constructed until the caller
    // sets captions and widths.
    if (wanted <= m_columns.size())
        return;
    beginInsertColumns(QModelIndex(), int(m_columns.size()), wanted - 1);
    m_columns.resize(wanted);
    endInsertColumns();
}

void CatalogueModel::sortByColumn(int column)
{
    // A different column keeps the current direction.
    if (column == m_sortedColumn)
        m_ascending = !m_ascending;
    sortRows(column);
}

void CatalogueModel::sortRows(int column)
{
    // A negative column leaves the rows and the sorted column unchanged.
    if (column < 0)
        return;
    QList<QString> cells;
    cells.reserve(count());
    for (int i = 0; i < count(); ++i)
        cells.append(cellText(i, column));
    const QList<int> order = catalogue::sortedOrder(cells, sortKind(column), m_ascending);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<CatalogueRow> sorted;
    sorted.reserve(count());
    // newPlace maps each old row number to its new one, so selections and the current row follow
    // their rows after the sort.
    QList<int> newPlace(count());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(m_rows.at(order[i]));
        newPlace[order[i]] = i;
    }
    m_rows = sorted;
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &idx : before)
        after.append(index(newPlace.value(idx.row()), idx.column()));
    changePersistentIndexList(before, after);
    // The column sorted last is remembered, so after displaySetup a click on the hemisphere column
    // flips its direction.
    m_sortedColumn = column;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit sortChanged(m_sortedColumn, m_ascending);
}

void CatalogueModel::displaySetup()
{
    // The hemisphere sort is the one that decides the main order; position order holds within each
    // hemisphere only as far as sortedOrder keeps equal cells in their order.
    sortRows(catalogue::kPosColumn);
    sortRows(catalogue::kHemisphereColumn);
}

int CatalogueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }
int CatalogueModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty value for every role.
    if (!index.isValid() || index.row() >= count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return m_rows.at(index.row()).ticked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

bool CatalogueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only column 0's tick can be set; any value other than Qt::Checked unticks it.
    if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= count())
        return false;
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section).caption;
    return {};
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex &index) const
{
    // No cell is editable: texts change only through the model's own methods.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
