#include "catalogue_view.h"

#include "catalogue_model.h"
#include "cell_style.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QTreeView>

namespace {

QColor colourOf(quint32 rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }

constexpr int kTextMargin = 3;

// The table's own captions are terse ("E\W", blanks, an empty last one); the header shows readable ones
// instead, and a tip says what the column holds. Captions a loaded file brought stay as they are.
struct ShownCaption {
    const char *stored;
    const char *shown;
    const char *tip;
};
constexpr ShownCaption kShownCaptions[] = {
    {"Name", "Name", "The satellite's name; tick the satellites to parse into satellites.xml"},
    {"E\\W", "E/W", "East or west"},
    {"Pos", "Pos", "Orbital position, whole degrees"},
    {" ", "Tenths", "Orbital position, tenths of a degree"},
    {" ", "", ""},
    {" ", "", ""},
    {"Transponders", "Transponders page", "The satellite's page on the listing site"},
    {"Transponders", "Second site", "The satellite's page on a second listing site"},
    {"", "Note", "Free for notes"},
};

} // namespace

QString CatalogueHeader::shownCaption(int column, const QString &stored)
{
    if (column >= 0 && column < int(std::size(kShownCaptions)) && stored == QLatin1String(kShownCaptions[column].stored))
        return QString::fromLatin1(kShownCaptions[column].shown);
    return stored;
}

QString CatalogueHeader::captionTip(int column, const QString &stored)
{
    if (column >= 0 && column < int(std::size(kShownCaptions)) && stored == QLatin1String(kShownCaptions[column].stored))
        return QString::fromLatin1(kShownCaptions[column].tip);
    return stored;
}

// ---- delegate ----

void CatalogueDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const catalogue::CellStyle style = catalogue::ListView1DrawItemProp(index.column(), index.data().toString());
    if (style.nameFont) {
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSizeF(option->font.pointSizeF() > 0 ? option->font.pointSizeF() : 8);
        f.setBold(true);
        option->font = f;
        option->fontMetrics = QFontMetrics(f);
    }
    if (style.hasText)
        option->palette.setColor(QPalette::Text, colourOf(style.text));
    if (style.hasBackground)
        option->backgroundBrush = colourOf(style.background);
}

void CatalogueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Only the Name cell and the cell of the column clicked last show the selection colours.
    if (index.column() != 0 && index.column() != lastClickedColumn)
        opt.state &= ~QStyle::State_Selected;
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver); // no hot-tracking of rows
    // The row behind may have been painted in the selection colour: every cell lays its own ground.
    painter->fillRect(opt.rect, opt.palette.brush(QPalette::Base));
    QStyledItemDelegate::paint(painter, opt, index);
    // Grid lines.
    painter->save();
    painter->setPen(QColor(0xD8, 0xD8, 0xD8));
    painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    painter->restore();
}

QSize CatalogueDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

bool CatalogueDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = index.data().toString();
    // The room for the text: the cell less the tick box (Name column) and the margins.
    const QWidget *widget = view;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    if (!text.isEmpty() && opt.fontMetrics.horizontalAdvance(text) + 2 * kTextMargin > textRect.width()) {
        QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        return true;
    }
    QToolTip::hideText();
    return true;
}

bool CatalogueDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (ignoreCheckRelease && event->type() == QEvent::MouseButtonRelease)
        return false;
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- header ----

CatalogueHeader::CatalogueHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    setSortIndicator(-1, Qt::AscendingOrder); // nothing sorted yet
    setFixedHeight(CatalogueDelegate::kRowHeight); // as high as a row, borders included
    setMouseTracking(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CatalogueHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    opt.sortIndicator = QStyleOptionHeader::None;
    if (logicalIndex == m_hovered)
        opt.state |= QStyle::State_MouseOver;
    const QString text = shownCaption(logicalIndex, opt.text);
    opt.text.clear();
    // The style may leave a clip behind; keep it to the style's own drawing.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    if (logicalIndex == m_hovered) { // the column under the pointer stands out, in a tint of the highlight
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlpha(60);
        painter->fillRect(rect.adjusted(1, 1, -1, -1), tint);
    }

    QRect label = rect.adjusted(4, 0, -2, 0);
    if (sortIndicatorSection() == logicalIndex) {
        // The arrow stands at the left of the caption: up for ascending, down for descending.
        const int cy = rect.center().y();
        const int x = label.left();
        QPolygonF arrow;
        if (sortIndicatorOrder() == Qt::AscendingOrder)
            arrow << QPointF(x, cy + 2.5) << QPointF(x + 7, cy + 2.5) << QPointF(x + 3.5, cy - 2.5);
        else
            arrow << QPointF(x, cy - 2.5) << QPointF(x + 7, cy - 2.5) << QPointF(x + 3.5, cy + 2.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette().color(QPalette::ButtonText), 1));
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(arrow);
        painter->restore();
        label.setLeft(label.left() + 10);
    }
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setClipRect(rect);
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

bool CatalogueHeader::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int column = logicalIndexAt(help->pos());
        const QString tip = column < 0 ? QString()
                                       : captionTip(column, model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

void CatalogueHeader::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = logicalIndexAt(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void CatalogueHeader::leaveEvent(QEvent *event)
{
    m_hovered = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

// ---- the view ----

CatalogueView::CatalogueView(QTreeView *view, CatalogueModel *model)
    : QObject(view), m_view(view), m_model(model), m_delegate(new CatalogueDelegate(view)),
      m_header(new CatalogueHeader(view))
{
    view->setHeader(m_header);
    view->setModel(model);
    view->setItemDelegate(m_delegate);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(false); // a whole-row focus frame would tint cells the selection leaves alone
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setMouseTracking(false); // no hot-tracking of rows
    // The viewport outlives ~QTreeView (~QWidget deletes it) and still gets events while the view's base
    // destructors run, when the view is no longer a tree view: the filter knows the viewport by the
    // pointer kept here and calls on the view only for mouse presses and releases.
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
    view->installEventFilter(this); // its resizes: the page column takes the room the window gives
    m_header->setSectionsClickable(true); // the view turns it off when it takes the header
    m_header->setFirstSectionMovable(true); // a tree view keeps its first column in place; this list does not
    applyColumnWidths();

    connect(model, &CatalogueModel::columnWidthChanged, m_header, [this](int column, int width) {
        if (m_header->sectionSize(column) != width)
            m_header->resizeSection(column, width);
    });
    connect(model, &QAbstractItemModel::columnsInserted, this, &CatalogueView::applyColumnWidths);
    connect(m_header, &QHeaderView::sectionResized, model,
            [model](int column, int, int width) { model->setColumnWidth(column, width); });
    // A column the user widens by hand keeps that width as its least.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_stretching && column == kStretchColumn)
            m_stretchBase = width;
    });
    connect(model, &CatalogueModel::sortChanged, m_header, [this](int column, bool ascending) {
        m_header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
}

void CatalogueView::applyColumnWidths()
{
    // A shown column is at least as wide as its caption and the sort arrow beside it, so that no
    // header reads "Tent"; hidden columns (width 0) stay hidden.
    const QFontMetrics metrics(m_header->font());
    for (int c = 0; c < m_model->columns().size(); ++c) {
        int width = m_model->columnWidth(c);
        if (width > 0) {
            const QString caption = CatalogueHeader::shownCaption(c, m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            width = std::max(width, metrics.horizontalAdvance(caption) + 20);
        }
        m_header->resizeSection(c, width);
    }
}

int CatalogueView::rowAt(int y) const
{
    const int count = m_model->count();
    if (count == 0)
        return 0;
    const QRect first = m_view->visualRect(m_model->index(0, 0));
    // visualRect is empty for hidden columns only; column 0 is never hidden.
    const QModelIndex at = m_view->indexAt(QPoint(first.left() + 1, y));
    if (at.isValid())
        return at.row();
    const QRect last = m_view->visualRect(m_model->index(count - 1, 0));
    return y > last.bottom() ? count : -1;
}

void CatalogueView::stretchColumns()
{
    // The page column grows with the window and shrinks back to its own width, never below it.
    if (kStretchColumn >= m_model->columns().size() || m_header->isSectionHidden(kStretchColumn))
        return;
    if (m_stretchBase < 0)
        m_stretchBase = m_header->sectionSize(kStretchColumn);
    int others = 0;
    for (int c = 0; c < m_header->count(); ++c)
        if (c != kStretchColumn && !m_header->isSectionHidden(c))
            others += m_header->sectionSize(c);
    const int wanted = std::max(m_stretchBase, m_view->viewport()->width() - others);
    if (wanted != m_header->sectionSize(kStretchColumn)) {
        m_stretching = true;
        m_header->resizeSection(kStretchColumn, wanted);
        m_stretching = false;
    }
}

bool CatalogueView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize) {
        QMetaObject::invokeMethod(this, &CatalogueView::stretchColumns, Qt::QueuedConnection);
        return false;
    }
    if (watched != m_viewport || m_forwarding)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_view->indexAt(me->position().toPoint());
        if (me->button() == Qt::LeftButton) {
            m_pressedRow = index.isValid() ? index.row() : -1;
            if (index.isValid()) {
                m_delegate->lastClickedColumn = index.column();
                m_view->viewport()->update();
            }
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const int from = m_pressedRow;
        m_pressedRow = -1;
        const int released = rowAt(int(me->position().y()));
        const bool moves = from >= 0 && from < m_model->count() && released >= 0 && released != from
                           && !(released == m_model->count() && from == m_model->count() - 1);
        if (!moves)
            return false;
        // The list finishes its own click first (selection, no tick toggled), then the row moves.
        m_forwarding = true;
        m_delegate->ignoreCheckRelease = true;
        QCoreApplication::sendEvent(watched, event);
        m_delegate->ignoreCheckRelease = false;
        m_forwarding = false;
        finishMove(from, released);
        return true;
    }
    return false;
}

void CatalogueView::finishMove(int from, int releasedRow)
{
    // Released below the last row: the row goes to the end.
    const int to = qMin(releasedRow, m_model->count() - 1);
    m_model->moveRowTo(from, to);
    const QModelIndex moved = m_model->index(to, 0);
    m_view->selectionModel()->setCurrentIndex(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit rowMoved(from, to);
}
