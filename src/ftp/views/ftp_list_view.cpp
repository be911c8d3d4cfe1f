/*
 * Shows one remote folder's entries through two item views over a single model and selection, and
 * a stacked layout switches between them by view style. A listing comes either from a TMFtp client
 * through its listener tables or from a RemoteBrowser's listingDone signal, and each sets
 * m_useBrowser to say which source RefreshView reads, so the source that finished last is shown.
 * RefreshView copies that source's lists, filters the files by the masks in Filter, sorts by
 * SortType and hands the lists to the model; large folders are sorted on a worker thread. Every
 * refresh and every clear bumps m_generation, and a background result is applied only while its
 * generation is still current.
 */
#include "ftp_list_view.h"
#include "file_drop.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "listing_compare.h"
#include "remote_browser.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QStackedLayout>
#include <QTreeView>

TMFtpListView::TMFtpListView(QWidget *parent) : QWidget(parent)
{
    m_model = new FtpListModel(this);
    m_selection = new QItemSelectionModel(m_model, this);
    m_iconView = new QListView(this);
    m_detailView = new QTreeView(this);
    m_iconView->setObjectName(QStringLiteral("iconView"));
    m_detailView->setObjectName(QStringLiteral("detailView"));
    m_detailView->setRootIsDecorated(false);
    m_detailView->setUniformRowHeights(true);
    m_detailView->setAllColumnsShowFocus(true);
    // Both views get the same setup, so switching styles keeps the selection, the open behaviour
    // and the context menu the same.
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_detailView)}) {
        v->setModel(m_model);
        v->setSelectionModel(m_selection);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setAcceptDrops(false);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QAbstractItemView::clicked, this, &TMFtpListView::clicked);
        connect(v, &QAbstractItemView::doubleClicked, this, &TMFtpListView::doubleClicked);
        // A single click only selects; a double click or Enter opens (whatever the desktop's
        // single-click setting says, so every view style behaves the same).
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
            if (i.isValid())
                emit opened(i.row());
        });
        // The filter catches Enter on either view, but eventFilter acts only on the one currently
        // shown.
        v->installEventFilter(this);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &at) {
            // The request is passed on in this widget's coordinates, and only when this widget
            // itself asks for custom menus, so a caller that sets another policy gets no signal.
            if (contextMenuPolicy() == Qt::CustomContextMenu)
                emit customContextMenuRequested(v->viewport()->mapTo(this, at));
        });
    }
    // One width per model column, Name through Description; the array's eight entries match
    // ColumnCount.
    const int widths[] = {128, 84, 108, 108, 80, 80, 80, 128};
    for (int c = 0; c < FtpListModel::ColumnCount; ++c)
        m_detailView->setColumnWidth(c, widths[c]);
    m_iconView->setUniformItemSizes(true);
    m_iconView->setResizeMode(QListView::Adjust); // icons auto-arranged
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_iconView);
    m_stack->addWidget(m_detailView);
    SetViewStyle(vsIcon);
    setFocusProxy(m_iconView);
}

// Detaches from the client's listener tables, whose listing callback captures this view.
TMFtpListView::~TMFtpListView() { removeListeners(); }

QAbstractItemView *TMFtpListView::currentView() const
{
    return m_viewStyle == vsReport ? static_cast<QAbstractItemView *>(m_detailView) : m_iconView;
}

void TMFtpListView::SetAccept(bool on)
{
    m_accept = on;
    setAcceptDrops(on);
}

void TMFtpListView::SetWebStyle(bool on)
{
    m_webStyle = on;
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_detailView)}) {
        v->setMouseTracking(on);
        v->viewport()->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void TMFtpListView::SetViewStyle(TViewStyle style)
{
    m_viewStyle = style;
    switch (style) {
    case vsIcon:
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setIconSize(QSize(32, 32));
        m_iconView->setGridSize(QSize(96, 64));
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setWrapping(true);
        break;
    case vsSmallIcon:
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize(150, 22));
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setWrapping(true);
        break;
    case vsList:
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize());
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setWrapping(true);
        break;
    case vsReport:
        break;
    }
    // setViewMode changes the list view's movement, so Static is set after it to keep icons from
    // being dragged around; the details style leaves the hidden icon view as it is.
    if (style != vsReport)
        m_iconView->setMovement(QListView::Static);
    // The focus proxy follows the shown view, so focusing this widget lands on the view that gets
    // the keys.
    m_stack->setCurrentWidget(currentView());
    setFocusProxy(currentView());
    emit viewStyleChanged(style);
}

bool TMFtpListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == currentView()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Enter opens; with a modifier the key goes on to the view.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = currentView()->currentIndex();
            if (current.isValid()) {
                // When nothing is selected, the current row is selected first, so SelectedFiles
                // and SelectedDirectories name the row being opened.
                if (selectedRows().isEmpty())
                    m_selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                emit opened(current.row());
            }
            // Consumed even with no current row, so the view never handles Enter itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMFtpListView::removeListeners()
{
    if (!m_client)
        return;
    if (m_infoSlot > 0)
        m_client->RemoveInfoListener(m_infoSlot);
    if (m_listingSlot > 0)
        m_client->RemoveNotifyListener(ntListingDone, m_listingSlot);
    // Slots go back to -1, so a second call removes nothing.
    m_infoSlot = m_listingSlot = -1;
}

void TMFtpListView::SetClient(TMFtp *client)
{
    if (client == m_client)
        return;
    // The old client's listeners are removed before m_client is replaced, because removeListeners
    // works on m_client.
    removeListeners();
    m_client = client;
    if (!client) {
        // The bump voids any sort still running for the old client's folder.
        ++m_generation;
        m_model->clear();
        return;
    }
    // The client outlives the view's interest only while both exist; a destroyed client is forgotten.
    connect(client, &QObject::destroyed, this, [this, client] {
        // An earlier client's destroyed connection is never disconnected; this check keeps its
        // destruction from clearing a newer client.
        if (m_client == client) {
            m_client = nullptr;
            m_infoSlot = m_listingSlot = -1;
        }
    });
    m_infoSlot = client->AddInfoListener([](TMFtp *, FtpInfo, const QString &) {});
    // A listing from the client makes the client the shown source again, even after the browser
    // has listed.
    m_listingSlot = client->AddNotifyListener(ntListingDone, [this](TMFtp *) {
        m_useBrowser = false;
        RefreshView();
    });
    // A client that already holds a listing is shown at once instead of waiting for its next one.
    if (client->Directories().Count() + client->Files().Count() > 0)
        RefreshView();
}

void TMFtpListView::SetBrowser(RemoteBrowser *browser)
{
    // Only the connections from the old browser to this view are dropped.
    if (m_browser)
        m_browser->disconnect(this);
    m_browser = browser;
    // The new browser is not shown until it emits listingDone.
    m_useBrowser = false;
    if (!browser)
        return;
    connect(browser, &RemoteBrowser::listingDone, this, [this] {
        m_useBrowser = true;
        RefreshView();
    });
}

// Maps the sort choice to a listing column; stNone gives -1, which RefreshView takes as keeping
// the listing's order.
int TMFtpListView::sortColumn(TMFtpSortBase sort)
{
    switch (sort) {
    case stAttrib: return colAttributes;
    case stDateTime: return colDate;
    case stSize: return colSize;
    case stSymbolLink: return colLinkTarget;
    case stDescription: return colDescription;
    case stName: return colName;
    case stOwner: return colOwner;
    case stGroup: return colGroup;
    case stFileType: return colFileType;
    case stNone: break;
    }
    return -1;
}

void TMFtpListView::RefreshView()
{
    // The selection is cleared before the rows change, because its row numbers would afterwards
    // name other entries.
    m_selection->clearSelection();
    // The browser counts only while it still exists, since m_browser is a QPointer and turns null
    // when the browser is destroyed.
    const bool browser = m_useBrowser && m_browser;
    if (!browser && !m_client) {
        ++m_generation;
        m_model->clear();
        return;
    }
    TMFtpFileInfoList directories = browser ? m_browser->directories() : m_client->Directories();
    TMFtpFileInfoList files;
    const TMFtpFileInfoList &clientFiles = browser ? m_browser->files() : m_client->Files();
    if (Filter.isEmpty()) {
        files = clientFiles;
    } else {
        // A file that matches several masks is listed once.
        for (const QString &mask : std::as_const(Filter)) {
            // Events are processed once per mask, so the window keeps painting during a long
            // filter.
            QCoreApplication::processEvents();
            for (int i = 0; i < clientFiles.Count(); ++i) {
                const QString name = clientFiles.Text(colName, i);
                if (files.IndexOfName(name) < 0 && MatchesMask(mask, name))
                    files.AddInfo(clientFiles.GetInfo(i));
            }
        }
    }
    const int column = sortColumn(SortType);
    // Any folder other than "/" gets a parent row at the top.
    const bool parentRow = (browser ? m_browser->currentFolder() : m_client->CurrentDirectory()) != QLatin1String("/");
    // The generation is taken before any branch, so even the synchronous paths void a background
    // sort from an earlier refresh.
    const quint64 generation = ++m_generation;
    // The link-target column has no sort of its own; it keeps the listing's order.
    if (column < 0 || column == colLinkTarget) {
        m_model->setEntries(directories, files, parentRow);
        emit refreshed();
        return;
    }
    // Example: 3000 folders and 1500 files make 4500 entries, at least kSortInBackground (4000),
    // so they go to the worker; 3000 and 900 are sorted here.
    if (directories.Count() + files.Count() < kSortInBackground) {
        directories.Sort(column, Ascending);
        files.Sort(column, Ascending);
        m_model->setEntries(directories, files, parentRow);
        emit refreshed();
        return;
    }
    // A large folder is sorted on a worker thread, so that the window stays responsive; the old folder's
    // rows go at once (no name of another folder can be picked meanwhile), and a newer refresh makes an
    // older result void.
    m_model->clear();
    // Every started job restores this cursor once when its result comes back, whether or not the
    // result is applied, so overlapping jobs leave the override stack balanced.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Ascending is copied now, so changing it while the job runs does not change this result.
    const bool ascending = Ascending;
    QPointer<TMFtpListView> self(this);
    // The lists are captured by value and sorted as the job's own copies; the view is reached only
    // through the QPointer, and only after returning to qApp's thread.
    QThreadPool::globalInstance()->start([self, generation, directories, files, column, ascending, parentRow]() mutable {
        directories.Sort(column, ascending);
        files.Sort(column, ascending);
        // Queued to qApp, so the result is applied in the event loop of qApp's thread rather than
        // on the worker.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, directories = std::move(directories), files = std::move(files), parentRow] {
                QApplication::restoreOverrideCursor();
                // Dropped when the view was destroyed, or when a newer refresh or Clear has bumped
                // the generation since.
                if (!self || self->m_generation != generation)
                    return;
                // Cleared again before the rows appear, as the synchronous path does.
                self->m_selection->clearSelection();
                self->m_model->setEntries(directories, files, parentRow);
                emit self->refreshed();
            },
            Qt::QueuedConnection);
    });
}

void TMFtpListView::Clear()
{
    // A background sort result that arrives after this bump is dropped.
    ++m_generation;
    m_selection->clearSelection();
    m_model->clear();
}

QList<int> TMFtpListView::selectedRows() const
{
    QList<int> rows;
    // Example: one row selected in the details view gives several indexes, one per selected cell;
    // sorting and std::unique reduce them to a single entry for that row.
    for (const QModelIndex &i : m_selection->selectedIndexes())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

const QStringList &TMFtpListView::SelectedFiles()
{
    // The list is a member refilled on every call, so a reference kept from an earlier call
    // changes with the next one.
    m_selectedFiles.clear();
    for (int row : selectedRows())
        if (!m_model->isFolder(row))
            m_selectedFiles << m_model->caption(row);
    return m_selectedFiles;
}

const QStringList &TMFtpListView::SelectedDirectories()
{
    m_selectedDirectories.clear();
    for (int row : selectedRows())
        if (m_model->isFolder(row))
            m_selectedDirectories << m_model->caption(row);
    return m_selectedDirectories;
}

void TMFtpListView::dropFiles(const QStringList &paths)
{
    // Stored before the callback runs, so OnFileDropped can read the paths through DroppedFiles.
    m_dropped = paths;
    if (OnFileDropped)
        OnFileDropped(this);
}

void TMFtpListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (filedrop::offersFiles(m_accept, event->mimeData()))
        event->acceptProposedAction();
}

void TMFtpListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (filedrop::offersFiles(m_accept, event->mimeData()))
        event->acceptProposedAction();
}

void TMFtpListView::dropEvent(QDropEvent *event)
{
    if (!m_accept)
        return;
    const QStringList paths = filedrop::localFiles(event->mimeData());
    // The drop is accepted even when it carries no local paths; only a non-empty list reaches
    // dropFiles.
    event->acceptProposedAction();
    if (!paths.isEmpty())
        dropFiles(paths);
}
