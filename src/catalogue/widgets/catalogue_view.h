#pragma once
// The catalogue list's looks and mouse handling on a QTreeView: the drawing rules per cell, the
// selection colours only in the Name cell and the column clicked last, hints for clipped cells,
// the sort arrow at the left of the caption, movable headers, 16-pixel rows, and moving a row by
// pressing on it and releasing over another row.
#include <QHeaderView>
#include <QObject>
#include <QStyledItemDelegate>

class CatalogueModel;
class QTreeView;

class CatalogueDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 16;

    int lastClickedColumn = -1;    // besides the Name cell, the selected row's cell that shows the selection
    bool ignoreCheckRelease = false; // a release that moves a row does not toggle a tick box

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class CatalogueHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit CatalogueHeader(QWidget *parent = nullptr);
    // The caption shown for a column's stored caption, and its tool tip.
    static QString shownCaption(int column, const QString &stored);
    static QString captionTip(int column, const QString &stored);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_hovered = -1;
};

// Puts the pieces on a view and keeps the header and the model's columns in step.
class CatalogueView : public QObject
{
    Q_OBJECT
public:
    CatalogueView(QTreeView *view, CatalogueModel *model);

    CatalogueDelegate *delegate() const { return m_delegate; }
    CatalogueHeader *header() const { return m_header; }
    // The row under a point of the viewport: -1 above the first row, count() below the last.
    int rowAt(int y) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void rowMoved(int from, int to);

public:
    // The column that takes the room a wider window gives: the listing page's address.
    static constexpr int kStretchColumn = 6;
    void stretchColumns();

private:
    void applyColumnWidths();
    void finishMove(int from, int releasedRow);

    QTreeView *m_view;
    QWidget *m_viewport = nullptr; // compared only, never called through: see the constructor
    CatalogueModel *m_model;
    CatalogueDelegate *m_delegate;
    CatalogueHeader *m_header;
    int m_pressedRow = -1;
    bool m_forwarding = false;
    bool m_stretching = false;
    int m_stretchBase = -1;
};
