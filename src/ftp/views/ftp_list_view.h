#pragma once
// TMFtpListView: the current remote folder of a TMFtp client. It follows the client through the
// client's listener tables (never its published events) and rebuilds its rows when a listing is done;
// a RemoteBrowser (a session over SFTP) the same way. The one whose listing came last is shown.
// Four view styles: large icons, small icons, list (a QListView) and details (a QTreeView with columns);
// both views share one model and one selection.
#include "ftp_file_info_list.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class RemoteBrowser;
class TMFtp;
class FtpListModel;
class QListView;
class QTreeView;
class QStackedLayout;
class QItemSelectionModel;
class QAbstractItemView;

enum TMFtpSortBase { stNone, stAttrib, stDateTime, stDescription, stName, stSize, stSymbolLink, stOwner, stGroup, stFileType };
enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

class TMFtpListView : public QWidget
{
    Q_OBJECT
public:
    explicit TMFtpListView(QWidget *parent = nullptr);
    ~TMFtpListView() override;

    bool Accept() const { return m_accept; }
    void SetAccept(bool on);
    bool Ascending = true;
    QStringList Filter;
    TMFtpSortBase SortType = stName;
    bool WebStyle() const { return m_webStyle; }
    void SetWebStyle(bool on);
    TViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TViewStyle style);
    std::function<void(TMFtpListView *)> OnFileDropped;

    TMFtp *Client() const { return m_client; }
    void SetClient(TMFtp *client);
    void SetBrowser(RemoteBrowser *browser);

    // Captions of the selected rows not shown as folders, in row order.
    const QStringList &SelectedFiles();
    // Captions of the selected rows shown as folders (the parent row included), in row order.
    const QStringList &SelectedDirectories();
    const QStringList &DroppedFiles() const { return m_dropped; }
    void RefreshView();

    FtpListModel *model() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }
    // The view that shows the current style.
    QAbstractItemView *currentView() const;
    // The details view (its header holds the column widths).
    QTreeView *detailView() const { return m_detailView; }
    // Takes local paths as if dropped from the desktop (for the drop event and for tests).
    void dropFiles(const QStringList &paths);

    // Folders with at least this many entries are sorted on a worker thread.
    static constexpr int kSortInBackground = 4000;
    // Empties the rows (the session ended); a sort still running is dropped.
    void Clear();

signals:
    // The rows are final (filtered and sorted) after a RefreshView.
    void refreshed();
    void clicked();
    void doubleClicked();
    // A row was opened: double-clicked or Enter pressed on it, in any view style.
    void opened(int row);
    void viewStyleChanged(TViewStyle style);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void removeListeners();
    static int sortColumn(TMFtpSortBase sort);
    // The selected rows in row order, whichever columns the view selects (an icon view selects only
    // the name column, so a row counts when any of its cells is selected).
    QList<int> selectedRows() const;

    TMFtp *m_client = nullptr;
    QPointer<RemoteBrowser> m_browser; // null once the browser is gone
    bool m_useBrowser = false;
    quint64 m_generation = 0;
    int m_infoSlot = -1, m_listingSlot = -1;
    bool m_accept = false, m_webStyle = false;
    TViewStyle m_viewStyle = vsIcon;
    FtpListModel *m_model;
    QItemSelectionModel *m_selection;
    QListView *m_iconView;
    QTreeView *m_detailView;
    QStackedLayout *m_stack;
    QStringList m_dropped, m_selectedFiles, m_selectedDirectories;
};
