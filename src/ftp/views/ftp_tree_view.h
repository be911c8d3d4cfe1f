#pragma once
// TMFtpTreeView: the remote folder tree of each site logged in to, one root node per site key. It
// follows a TMFtp client through the client's listener tables, fills itself from cached listings, and
// navigates with the client's OpenUrl when a node is clicked or expanded. It follows a RemoteBrowser
// (a session over SFTP) the same way; whichever of the two logged in last is the one it shows.
#include <QPointer>
#include <QStandardItemModel>
#include <QStringList>
#include <QTreeView>
#include <functional>

class RemoteBrowser;
class TMFtp;
class TMFtpFileInfoList;
class TMFtpTreeView;

// The site key of a session: "ftp://", user:password@ unless anonymous, the server, :port unless 21.
QString FtpSiteKey(const QString &server, quint16 port, const QString &user, const QString &password);

class TMFtpSiteInfo
{
public:
    explicit TMFtpSiteInfo(TMFtpTreeView &owner) : m_owner(owner) {}
    void AddSite(const QString &key, QStandardItem *node);
    // Deletes every listed root node from the tree and forgets them.
    void ClearSites();
    void RemoveSite(int index);
    int IndexOf(const QString &key) const { return int(m_keys.indexOf(key)); }
    QStandardItem *Node(int index) const { return m_nodes.value(index); }
    int Count() const { return int(m_keys.size()); }

private:
    TMFtpTreeView &m_owner;
    QStringList m_keys;
    QList<QStandardItem *> m_nodes;
};

class TMFtpTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TMFtpTreeView(QWidget *parent = nullptr);
    ~TMFtpTreeView() override;

    bool Accept() const { return m_accept; }
    void SetAccept(bool on);
    bool Preload = true;
    bool WebStyle = true; // a single click navigates; otherwise a double click
    std::function<void(TMFtpTreeView *)> OnFileDropped;
    const QStringList &DroppedFiles() const { return m_dropped; }
    TMFtpSiteInfo &Sites() { return m_sites; }

    TMFtp *Client() const { return m_client; }
    void SetClient(TMFtp *client);
    void SetBrowser(RemoteBrowser *browser);

    QStandardItemModel *nodes() const { return m_model; }
    QStandardItem *currentNode() const { return m_current; }
    // The address of a node: the site root's text, then each folder's name and "/".
    QString NodePath(QStandardItem *node) const;
    void dropFiles(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TMFtpSiteInfo;
    void removeListeners();
    void siteSetUp();
    void directoryChanged();
    void listingDone();
    void navigate(const QModelIndex &index);
    void onExpanded(const QModelIndex &index);
    void makePath(const QString &path);
    void preload(const QString &path, int depth);
    QStandardItem *addFolder(QStandardItem *parent, const QString &name, bool hasChildren);
    QStandardItem *childNamed(QStandardItem *parent, const QString &name) const;
    void selectCurrent();
    void forget(QStandardItem *node);
    // The session shown: the browser's once it logged in, the client's once that did.
    bool onBrowser() const;
    QString currentDirectory() const;
    QString siteText() const;
    bool sourceBusy() const;
    void openPath(const QString &nodePath);

    TMFtp *m_client = nullptr;
    QPointer<RemoteBrowser> m_browser; // null once the browser is gone
    bool m_useBrowser = false;
    int m_infoSlot = -1, m_changedSlot = -1, m_listingSlot = -1;
    bool m_accept = false;
    bool m_collapsed = false;   // the collapse marker
    bool m_expandArmed = true;  // the expanding handler is installed
    int m_preloadBudget = 0;    // folders a preload may still add
    QStandardItemModel *m_model;
    QStandardItem *m_siteRoot = nullptr;
    QStandardItem *m_current = nullptr;
    TMFtpSiteInfo m_sites;
    QStringList m_dropped;
    QIcon m_openFolder, m_closedFolder, m_siteIcon;
};
