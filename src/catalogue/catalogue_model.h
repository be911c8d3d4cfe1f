#pragma once
// The satellite catalogue: rows of a caption and sub-items, each with a tick.
// Row i is always the i-th row in display order; the view shows it through Qt's model/view.
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

struct CatalogueRow {
    QString caption;        // the satellite name
    QStringList subItems;   // E\W, Pos, tenths, "0", "0", listing page, second page, ...
    bool ticked = false;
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
    bool ticked(int i) const { return m_rows.at(i).ticked; }
    void setTicked(int i, bool on);
    void clearRows();
    void appendRow(const QString &caption, const QStringList &subItems);
    void removeLastRow();

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QVector<CatalogueRow> m_rows;
};
