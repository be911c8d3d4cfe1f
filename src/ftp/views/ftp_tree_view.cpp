/*
 * Keeps a tree of remote folders for each logged-in site, fed by whichever session is shown: a
 * TMFtp client through its listener tables, or a RemoteBrowser through its signals. Each login
 * runs siteSetUp, which finds or creates the site's root node and fills it from cached listings.
 * Each directory change or finished listing runs directoryChanged or listingDone, which walk
 * makePath to the current folder and merge the live folder names into the tree. Clicking or
 * expanding a node rebuilds its address with NodePath and opens it through openPath. m_siteRoot
 * and m_current point into the model, so forget must run before any of their rows are removed.
 */
#include "ftp_tree_view.h"
#include "file_drop.h"
#include "ftp.h"
#include "listing_cache.h"
#include "remote_browser.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStyle>

namespace {
// Item data flag that tells FolderModel to show an expand mark before a node has any rows; links
// get false.
constexpr int HasChildrenRole = Qt::UserRole + 1;
// Each preload pass starts from this many folders, and every folder it adds uses one up.
constexpr int kMaxPreloadNodes = 20000;             // bounds a preload over a huge or looping cache

// Shows the expand mark on folders that were never listed but may hold folders.
class FolderModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    bool hasChildren(const QModelIndex &parent) const override
    {
        // The invisible top level keeps the base answer, so only real nodes can claim children
        // they do not have yet.
        if (!parent.isValid())
            return QStandardItemModel::hasChildren(parent);
        return QStandardItemModel::hasChildren(parent) || parent.data(HasChildrenRole).toBool();
    }
};
} // namespace

QString FtpSiteKey(const QString &server, quint16 port, const QString &user, const QString &password)
{
    QString key = QStringLiteral("ftp://");
    const QString lower = user.toLower();
    if (lower != QLatin1String("anonymous") && lower != QLatin1String("ftp"))
        key += user + QLatin1Char(':') + password + QLatin1Char('@');
    key += server;
    if (port != 21)
        key += QLatin1Char(':') + QString::number(port);
    return key;
}

// Keys and nodes are parallel lists, so one index addresses both.
void TMFtpSiteInfo::AddSite(const QString &key, QStandardItem *node)
{
    m_keys << key;
    m_nodes << node;
}

void TMFtpSiteInfo::ClearSites()
{
    // forget clears the view's pointers before it removes each root row, so m_siteRoot and
    // m_current never point at a deleted item.
    for (QStandardItem *node : std::as_const(m_nodes))
        m_owner.forget(node);
    m_keys.clear();
    m_nodes.clear();
}

// Drops only the entry; the node is left in the model. siteSetUp calls this for an entry whose
// root row is already gone.
void TMFtpSiteInfo::RemoveSite(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    m_keys.removeAt(index);
    m_nodes.removeAt(index);
}

// m_sites holds a reference to this view, which is why it is built from *this in the initializer
// list.
TMFtpTreeView::TMFtpTreeView(QWidget *parent) : QTreeView(parent), m_model(new FolderModel(this)), m_sites(*this)
{
    setModel(m_model);
    setHeaderHidden(true);
    setRootIsDecorated(false); // no root lines
    setSortingEnabled(false);
    setEditTriggers(NoEditTriggers);
    m_openFolder = style()->standardIcon(QStyle::SP_DirOpenIcon);
    m_closedFolder = style()->standardIcon(QStyle::SP_DirClosedIcon);
    m_siteIcon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    // WebStyle is read on each click, so changing it takes effect without reconnecting.
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &i) { if (WebStyle) navigate(i); });
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) { if (!WebStyle) navigate(i); });
    connect(this, &QTreeView::expanded, this, &TMFtpTreeView::onExpanded);
    // Remembers a user collapse so that the next listing does not expand the node again and
    // onExpanded does not move the selection.
    connect(this, &QTreeView::collapsed, this, [this] { m_collapsed = true; });
    SetAccept(true);
}

TMFtpTreeView::~TMFtpTreeView() { removeListeners(); }

// Both the view and its viewport are set, because drag events arrive at the viewport.
void TMFtpTreeView::SetAccept(bool on)
{
    m_accept = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
}

// A slot of -1 means no listener is registered, so a second call removes nothing.
void TMFtpTreeView::removeListeners()
{
    if (!m_client)
        return;
    if (m_infoSlot > 0)
        m_client->RemoveInfoListener(m_infoSlot);
    if (m_changedSlot > 0)
        m_client->RemoveNotifyListener(ntDirectoryChanged, m_changedSlot);
    if (m_listingSlot > 0)
        m_client->RemoveNotifyListener(ntListingDone, m_listingSlot);
    // Resets the slot numbers after each removal so that a later SetClient or the destructor does
    // not remove the same ids twice.
    m_infoSlot = m_changedSlot = m_listingSlot = -1;
}

void TMFtpTreeView::SetClient(TMFtp *client)
{
    if (client == m_client)
        return;
    removeListeners();
    m_client = client;
    // With no client, every site root is dropped before the model is cleared, so no pointer into
    // the old tree survives.
    if (!client) {
        m_sites.ClearSites();
        m_model->clear();
        m_siteRoot = m_current = nullptr;
        return;
    }
    // The client is being destroyed, so its listeners are not removed; only the stored slot
    // numbers are reset.
    connect(client, &QObject::destroyed, this, [this, client] {
        if (m_client == client) {
            m_client = nullptr;
            m_infoSlot = m_changedSlot = m_listingSlot = -1;
        }
    });
    m_infoSlot = client->AddInfoListener([this](TMFtp *, FtpInfo info, const QString &) {
        // An FTP login makes the client's session the shown one, even if the browser logged in
        // earlier.
        if (info == ftpLoggedIn) {
            m_useBrowser = false;
            siteSetUp();
        }
    });
    m_changedSlot = client->AddNotifyListener(ntDirectoryChanged, [this](TMFtp *) {
        // Events from the session that is not shown are ignored.
        if (!onBrowser())
            directoryChanged();
    });
    m_listingSlot = client->AddNotifyListener(ntListingDone, [this](TMFtp *) {
        if (!onBrowser())
            listingDone();
    });
    // A client that already holds a listing is merged at once; listingDone does nothing until a
    // site root exists.
    if (client->Directories().Count() + client->Files().Count() > 0)
        listingDone();
}

void TMFtpTreeView::SetBrowser(RemoteBrowser *browser)
{
    // Cuts every connection from the old browser to this view before the new one is wired.
    if (m_browser)
        m_browser->disconnect(this);
    m_browser = browser;
    // The browser is not shown until it emits loggedIn.
    m_useBrowser = false;
    if (!browser)
        return;
    connect(browser, &RemoteBrowser::loggedIn, this, [this] {
        m_useBrowser = true;
        siteSetUp();
    });
    connect(browser, &RemoteBrowser::folderChanged, this, [this] {
        if (onBrowser())
            directoryChanged();
    });
    connect(browser, &RemoteBrowser::listingDone, this, [this] {
        if (onBrowser())
            listingDone();
    });
}

bool TMFtpTreeView::onBrowser() const { return m_useBrowser && m_browser; }

QString TMFtpTreeView::currentDirectory() const
{
    // Without a client or a browser, the current directory is empty.
    return onBrowser() ? m_browser->currentFolder() : m_client ? m_client->CurrentDirectory() : QString();
}

QString TMFtpTreeView::siteText() const
{
    return onBrowser() ? m_browser->siteText() : QStringLiteral("ftp://") + m_client->Server() + QLatin1Char('/');
}

bool TMFtpTreeView::sourceBusy() const
{
    // No session at all counts as busy, so navigation and expand-loading stay off.
    return onBrowser() ? m_browser->isBusy() : !m_client || m_client->Busy();
}

void TMFtpTreeView::openPath(const QString &nodePath)
{
    // An FTP session opens the node's full address as it is.
    if (!onBrowser())
        return m_client->OpenUrl(nodePath);
    // The node's address below the site's root text is the folder's path.
    const QString root = m_browser->siteText();
    const QString path = nodePath.startsWith(root) ? nodePath.mid(root.size() - 1) : QStringLiteral("/");
    m_browser->openFolder(path.isEmpty() ? QStringLiteral("/") : path);
}

// Both pointers are cleared before removeRow, because removeRow deletes the item and its children.
void TMFtpTreeView::forget(QStandardItem *node)
{
    if (!node)
        return;
    // The current nodes go with their site.
    for (QStandardItem *n = m_current; n; n = n->parent())
        if (n == node)
            m_current = nullptr;
    if (m_siteRoot == node)
        m_siteRoot = nullptr;
    const QModelIndex index = node->index();
    if (index.isValid())
        m_model->removeRow(index.row(), index.parent());
}

// The match is exact and case-sensitive, unlike the case-insensitive order that addFolder keeps.
QStandardItem *TMFtpTreeView::childNamed(QStandardItem *parent, const QString &name) const
{
    for (int r = 0; r < parent->rowCount(); ++r)
        if (parent->child(r)->text() == name)
            return parent->child(r);
    return nullptr;
}

// The node starts closed and, when hasChildren is set, shows an expand mark until it is listed.
QStandardItem *TMFtpTreeView::addFolder(QStandardItem *parent, const QString &name, bool hasChildren)
{
    auto *node = new QStandardItem(m_closedFolder, name);
    node->setData(hasChildren, HasChildrenRole);
    node->setEditable(false);
    // Sorted by text: insert in place rather than sorting the whole level each time.
    int row = 0;
    // Example: for rows "alpha" and "Delta", "beta" goes in at row 1. A name already present is
    // not checked here.
    while (row < parent->rowCount() && QString::compare(parent->child(row)->text(), name, Qt::CaseInsensitive) < 0)
        ++row;
    parent->insertRow(row, node);
    return node;
}

QString TMFtpTreeView::NodePath(QStandardItem *node) const
{
    if (!node)
        return {};
    QString path;
    QStandardItem *top = node;
    if (node == m_siteRoot)
        return node->text();
    path = node->text() + QLatin1Char('/');
    while (top->parent()) {
        top = top->parent();
        const QString t = top->text();
        path = (t.endsWith(QLatin1Char('/')) ? t : t + QLatin1Char('/')) + path;
    }
    // A top node whose text holds "://" is another site's root, and it becomes m_siteRoot.
    if (top != m_siteRoot) {
        if (top->text().contains(QLatin1String("://")))
            const_cast<TMFtpTreeView *>(this)->m_siteRoot = top;
        else
            return {};
    }
    return path;
}

void TMFtpTreeView::navigate(const QModelIndex &index)
{
    QStandardItem *node = m_model->itemFromIndex(index);
    // The node already shown is not reopened, and nothing opens while the session is busy.
    if (!node || node == m_current || sourceBusy())
        return;
    const QString path = NodePath(node);
    if (!path.isEmpty())
        openPath(path);
}

void TMFtpTreeView::onExpanded(const QModelIndex &index)
{
    // Expansions made by this view's own code run while the handler is disarmed, so they do not
    // start navigation.
    if (!m_expandArmed)
        return;
    QStandardItem *node = m_model->itemFromIndex(index);
    if (!node)
        return;
    if (!m_collapsed)
        setCurrentIndex(index);
    // Opens only an unlisted folder that may hold folders, so re-expanding a folder that is
    // already filled sends no request.
    if (node != m_current && node->data(HasChildrenRole).toBool() && node->rowCount() == 0 && !sourceBusy()) {
        const QString path = NodePath(node);
        if (!path.isEmpty())
            openPath(path);
    }
}

void TMFtpTreeView::selectCurrent()
{
    if (m_current)
        setCurrentIndex(m_current->index());
}

// path has no leading "/". Example: "a/b" walks to a and then b under the site root, creating any
// missing folder, and sets m_current to b.
void TMFtpTreeView::makePath(const QString &path)
{
    if (!m_siteRoot)
        return;
    QStandardItem *node = m_siteRoot;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        // "a/b/" stops at b. "a//b" and "" leave m_current unchanged, because the empty part comes
        // first or sits inside the path.
        if (part.isEmpty()) {
            // A trailing "/" ends the walk where it is; an empty part inside stops it unchanged.
            if (i == parts.size() - 1 && i > 0)
                break;
            return;
        }
        QStandardItem *child = childNamed(node, part);
        node = child ? child : addFolder(node, part, true);
    }
    m_current = node;
}

void TMFtpTreeView::siteSetUp()
{
    // The FTP key comes from FtpSiteKey, so two logins to the same server, port and user share a
    // root.
    const QString key = onBrowser() ? m_browser->siteKey()
                                    : FtpSiteKey(m_client->Server(), m_client->Port(), m_client->Username, m_client->Password);
    int found = m_sites.IndexOf(key);
    if (found >= 0) {
        QStandardItem *node = m_sites.Node(found);
        bool alive = false;
        // A known key counts only while its node is still a top-level row; otherwise the stale
        // entry is dropped and a new root is made.
        for (int r = 0; r < m_model->rowCount(); ++r)
            alive = alive || m_model->item(r) == node;
        if (alive) {
            m_siteRoot = node;
        } else {
            m_sites.RemoveSite(found);
            found = -1;
        }
    }
    if (found < 0) {
        auto *root = new QStandardItem(m_siteIcon, siteText());
        root->setData(true, HasChildrenRole);
        root->setEditable(false);
        m_model->appendRow(root);
        m_sites.AddSite(key, root);
        m_siteRoot = root;
        // The whole cache below "/" is read at once: a depth of -1 never reaches 0, so only the
        // budget limits it. The busy cursor covers that time.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_preloadBudget = kMaxPreloadNodes;
        preload(QStringLiteral("/"), -1);
        QApplication::restoreOverrideCursor();
    }
    // The view's own expansion and selection run disarmed; the handler is armed again only after
    // the collapse marker is reset.
    m_expandArmed = false;
    expand(m_siteRoot->index());
    m_current = m_siteRoot;
    const QString dir = currentDirectory();
    // dir.mid(1) drops the leading "/" that makePath does not expect.
    if (dir.size() > 1)
        makePath(dir.mid(1));
    selectCurrent();
    m_collapsed = false;
    m_expandArmed = true;
}

void TMFtpTreeView::directoryChanged()
{
    const QString dir = currentDirectory();
    if (dir.isEmpty() || !m_siteRoot)
        return;
    // "/" is the root itself; any other path is walked and created below it.
    if (dir == QLatin1String("/"))
        m_current = m_siteRoot;
    else
        makePath(dir.mid(1));
    selectCurrent();
}

void TMFtpTreeView::listingDone()
{
    if (!m_siteRoot)
        return;
    m_expandArmed = false;
    const QString dir = currentDirectory();
    // The walk starts again from the root, because the listing may belong to a folder that is not
    // in the tree yet.
    m_current = m_siteRoot;
    if (dir.size() > 1)
        makePath(dir.mid(1));
    // A fresh listing replaces the folder's children and refills them from the cache two levels
    // deep. A listing the FTP client took from its cache is only merged.
    if (onBrowser() || !m_client->ListingFromCache()) {
        m_current->removeRows(0, m_current->rowCount());
        m_preloadBudget = kMaxPreloadNodes;
        preload(dir, 2);
    }
    const TMFtpFileInfoList &dirs = onBrowser() ? m_browser->directories() : m_client->Directories();
    for (int i = 0; i < dirs.Count(); ++i) {
        const QString name = dirs.Text(colName, i);
        if (!name.isEmpty() && !childNamed(m_current, name))
            addFolder(m_current, name, dirs.Text(colLinkTarget, i).isEmpty());
    }
    // After a listing the flag is exact: a folder with no subfolders loses its expand mark.
    m_current->setData(m_current->rowCount() > 0, HasChildrenRole);
    if (m_current->rowCount() > 0 && !m_collapsed)
        expand(m_current->index());
    m_collapsed = false;
    // The path is walked again after the rows have been rebuilt, so m_current ends on the listed
    // folder's node.
    if (dir.size() > 1)
        makePath(dir.mid(1));
    selectCurrent();
    m_expandArmed = true;
}

void TMFtpTreeView::preload(const QString &pathIn, int depth)
{
    // Only FTP sessions keep listings on disk to fill the tree from.
    if (depth == 0 || !Preload || onBrowser() || !m_client || !m_siteRoot)
        return;
    QString path = pathIn;
    const QString prefix = QStringLiteral("ftp://") + m_client->Server();
    if (path.startsWith(prefix))
        path = path.mid(prefix.size());
    // The folder's node: the site root for "/", else its path made below the root.
    QStandardItem *node = m_siteRoot;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QStandardItem *child = childNamed(node, part);
        node = child ? child : addFolder(node, part, true);
    }
    // The cache's own reader: bounded in size, and a damaged file gives what it could read.
    TMFtpFileInfoList cached;
    LoadListFromCache(CacheFileName(m_client->Server(), m_client->Username, path.isEmpty() ? QStringLiteral("/") : path,
                                    true, m_client->Port()),
                      cached, 0);
    QStringList added;
    // Adding stops once the budget is spent, even in the middle of a listing; the recursion below
    // then adds nothing more.
    for (int k = 0; k < cached.Count() && m_preloadBudget > 0; ++k) {
        const QString name = cached.Text(colName, k);
        // Names that could not be one path component, and names already present, are skipped; they
        // are also not recursed into.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
            || name == QLatin1String(".") || childNamed(node, name))
            continue;
        addFolder(node, name, cached.Text(colLinkTarget, k).isEmpty());
        added << name;
        --m_preloadBudget;
    }
    if (node->rowCount() > 0)
        node->setData(true, HasChildrenRole);
    // Example: path "/a" and name "b" recurse into "/a/b" with one less depth. Only folders added
    // in this pass are descended into.
    const QString base = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString &name : std::as_const(added))
        preload((base.startsWith(QLatin1Char('/')) ? base : QLatin1Char('/') + base) + name, depth - 1);
}

void TMFtpTreeView::dropFiles(const QStringList &paths)
{
    // The paths are stored before the callback so that it can read them through DroppedFiles.
    m_dropped = paths;
    if (OnFileDropped)
        OnFileDropped(this);
}

void TMFtpTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // filedrop::offersFiles decides from the accept flag and the dragged data whether the drag is
    // taken.
    if (filedrop::offersFiles(m_accept, event->mimeData()))
        event->acceptProposedAction();
}

void TMFtpTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (filedrop::offersFiles(m_accept, event->mimeData()))
        event->acceptProposedAction();
}

void TMFtpTreeView::dropEvent(QDropEvent *event)
{
    if (!m_accept)
        return;
    const QStringList paths = filedrop::localFiles(event->mimeData());
    // The drop is accepted even when it holds no local files; the callback runs only for a
    // non-empty list.
    event->acceptProposedAction();
    if (!paths.isEmpty())
        dropFiles(paths);
}
