#include "catalogue_model.h"

namespace {
const char *const kCaptions[] = {"Name", "E\\W", "Pos", " ", " ", " ", "Transponders", "Transponders", ""};
constexpr int kColumns = 9;
} // namespace

CatalogueModel::CatalogueModel(QObject *parent) : QAbstractTableModel(parent) {}

void CatalogueModel::setTicked(int i, bool on)
{
    if (m_rows[i].ticked == on)
        return;
    m_rows[i].ticked = on;
    const QModelIndex idx = index(i, 0);
    emit dataChanged(idx, idx, {Qt::CheckStateRole});
}

void CatalogueModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CatalogueModel::appendRow(const QString &caption, const QStringList &subItems)
{
    beginInsertRows(QModelIndex(), count(), count());
    m_rows.append({caption, subItems, false});
    endInsertRows();
}

void CatalogueModel::removeLastRow()
{
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), count() - 1, count() - 1);
    m_rows.removeLast();
    endRemoveRows();
}

int CatalogueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }
int CatalogueModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const CatalogueRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? r.caption : r.subItems.value(index.column() - 1);
    if (role == Qt::CheckStateRole && index.column() == 0)
        return r.ticked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool CatalogueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0)
        return false;
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return QString::fromLatin1(kCaptions[section]);
    return {};
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
