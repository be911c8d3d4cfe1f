// Ftp tab: the tool bar's icons, the remote list's context menu and the panes' first sizes.
#include "ftp_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_panel.h"
#include "receiver_connection.h"
#include "remote_browser.h"
#include "remote_editor.h"
#include "settings_store.h"

#include <QHeaderView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>

#include <QActionGroup>
#include <QMenu>
#include <QStyle>

namespace {
QIcon transferPicture(bool down)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = down ? QColor(20, 120, 40) : QColor(30, 80, 170);
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.drawPolyline(QPolygonF({QPointF(1.5, 10), QPointF(1.5, 14.5), QPointF(14.5, 14.5), QPointF(14.5, 10)}));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(6.5, down ? 1 : 6, 3, 6));
    const qreal tip = down ? 12 : 1, base = down ? 7 : 6;
    p.drawPolygon(QPolygonF({QPointF(3, base), QPointF(13, base), QPointF(8, tip)}));
    return QIcon(pm);
}
} // namespace

FtpTab::FtpTab(TForm1 &shell) : QObject(&shell), m_shell(shell), ui(shell.form())
{
    MFtp1 = new TMFtp(this);
    MFtp1->setObjectName(QStringLiteral("MFtp1"));
    // How long a reply may take and a data connection may stay silent before the session ends.
    const SettingsStore store;
    MFtp1->ReplyLimitMs = store.ftpReplyLimitMs();
    MFtp1->DataSilenceLimitMs = store.ftpDataSilenceLimitMs();
    m_browser = new RemoteBrowser(this);
    decorate();
    FtpPanelControls c;
    c.window = &shell;
    c.client = MFtp1;
    c.browser = m_browser;
    c.tree = ui->MFtpTreeView1;
    c.list = ui->MFtpListView1;
    c.messenger = ui->MFtpMessenger1;
    c.disconnect = ui->ToolButton2;
    c.download = ui->ToolButton4;
    c.upload = ui->ToolButton5;
    c.editFile = ui->BitBtn10;
    c.createDirectory = ui->ToolButton11;
    c.remove = ui->ToolButton6;
    c.permissions = ui->BitBtn12;
    c.parent = ui->ToolButton8;
    c.refresh = ui->ToolButton13;
    c.stop = ui->ToolButton10;
    c.save = ui->BitBtn11;
    c.pathBar = ui->edtPath;
    c.progress = ui->ProgressBar1;
    c.popup = PopupMenu1;
    c.memo = ui->Memo3;
    c.label = ui->Label7;
    c.workingFolder = [this] { return m_shell.workingFolder(); };
    m_panel = new FtpPanel(c, this);
    m_panel->dialogs.showMessage = [this](const QString &text) { m_shell.desktop.showMessage(text); };
    m_panel->dialogs.showError = [this](const QString &text) { m_shell.desktop.showError(text); };
    connect(m_panel, &FtpPanel::statusText, this,
            [this](const QString &text) { m_shell.setTabStatus(TForm1::FtpPage, 0, text); });
    connect(ui->MFtpListView1, &TMFtpListView::refreshed, this, &FtpTab::showFolderStatus);
    // A refused login may have used a wrong passphrase: the connection asks for it again next time.
    connect(m_browser, &RemoteBrowser::loginFailed, this, [this](const RemoteResult &r) {
        if (m_shell.connection())
            m_shell.connection()->noteResult(r);
    });
    rememberListLayout();
    followEditor();
}

void FtpTab::followEditor()
{
    // Label7 keeps the editor's local copy for the editor itself; the person sees the file on the
    // receiver with a "*" while its text differs from what was opened or saved, and Save only then.
    ui->Label7->hide();
    const auto show = [this] {
        const RemoteEditor &editor = m_panel->editor();
        const bool changed = editor.HasUnsavedChanges();
        ui->lblEditorFile->setText(editor.RemotePath().isEmpty() ? QStringLiteral("-")
                                                                 : editor.RemotePath() + (changed ? QStringLiteral(" *") : QString()));
        ui->BitBtn11->setEnabled(changed);
    };
    auto *pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0); // again once the editor has taken a loaded text as its baseline
    connect(pending, &QTimer::timeout, this, show);
    connect(ui->Memo3, &QPlainTextEdit::textChanged, this, show);
    connect(ui->Memo3, &QPlainTextEdit::textChanged, pending, qOverload<>(&QTimer::start));
    // A new text comes with textChanged; a save confirmed (the baseline moves) and the end of each
    // operation are told by the client.
    for (int kind : {ntFileStored, ntFtpReady})
        MFtp1->AddNotifyListener(kind, [pending](TMFtp *) { pending->start(); });
    connect(m_browser, &RemoteBrowser::ready, pending, qOverload<>(&QTimer::start));
    pending->start();
}

void FtpTab::showFolderStatus()
{
    const FtpListModel *model = ui->MFtpListView1->model();
    const int folders = model->directoryCount();
    const int files = model->rowCount() - folders - (model->hasParentRow() ? 1 : 0);
    m_shell.setTabStatus(TForm1::FtpPage, 0,
                         QStringLiteral("%1: %2 folder(s), %3 file(s)").arg(m_panel->currentFolder()).arg(folders).arg(files));
}

void FtpTab::rememberListLayout()
{
    // The view chosen in the context menu and the column widths of the details view are kept between runs.
    TMFtpListView *list = ui->MFtpListView1;
    const SettingsStore store;
    const int view = store.integer(SettingsStore::kFtpView, vsIcon, vsReport, vsIcon);
    if (QAction *item = PopupMenu1->actions().value(view))
        m_panel->LargeIcons1Click(item);
    const QList<int> widths = store.integers(SettingsStore::kFtpColumns, 0, 2000);
    QHeaderView *header = list->detailView()->header();
    if (widths.size() == FtpListModel::ColumnCount)
        for (int c = 0; c < widths.size(); ++c)
            header->resizeSection(c, widths[c]);
    connect(list, &TMFtpListView::viewStyleChanged, this, [](TViewStyle style) {
        QString error;
        SettingsStore().write(QString::fromLatin1(SettingsStore::kFtpView), QString::number(int(style)), &error);
    });
    // Widths are written once the user stops dragging, not on every pixel.
    auto *pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(500);
    connect(header, &QHeaderView::sectionResized, pending, qOverload<>(&QTimer::start));
    connect(pending, &QTimer::timeout, this, [header] {
        QStringList widths;
        for (int c = 0; c < header->count(); ++c)
            widths << QString::number(header->sectionSize(c));
        QString error;
        SettingsStore().write(QString::fromLatin1(SettingsStore::kFtpColumns), widths.join(QLatin1Char(' ')), &error);
    });
    m_panel->dialogs.confirm = [this](const QString &title, const QString &question) {
        return m_shell.desktop.askYesNo(title, question);
    };
    m_panel->dialogs.askSaveChanges = [this](const QString &text) {
        switch (m_shell.desktop.askSaveChanges(text)) {
        case TForm1::Desktop::Answer::Save: return SaveAnswer::Save;
        case TForm1::Desktop::Answer::Discard: return SaveAnswer::Discard;
        default: return SaveAnswer::Cancel;
        }
    };
}

bool FtpTab::editRemoteFile(const QString &remoteName) { return m_panel->editor().OpenRemoteFile(remoteName); }

void FtpTab::showProgress() { m_panel->startProgress(); }

TMFtp &FtpTab::client() { return *MFtp1; }

void FtpTab::refreshRemoteViews()
{
    if (m_panel->overBrowser()) {
        if (m_browser->isConnected() && !m_browser->isBusy())
            m_browser->refresh();
    } else if (MFtp1->LoggedIn() && !MFtp1->Busy()) {
        MFtp1->Refresh();
    }
}

void FtpTab::connectOverSsh(std::unique_ptr<RemoteFiles> files, const RemoteEndpoint &endpoint)
{
    m_panel->connectBrowser(std::move(files), endpoint);
}

void FtpTab::connectWithSettings()
{
    ReceiverConnection *link = m_shell.connection();
    connectOverSsh(link->makeFiles(), link->endpoint());
}

QString FtpTab::editorText() const { return ui->Memo3->toPlainText(); }

void FtpTab::setEditorText(const QString &text) { ui->Memo3->setPlainText(text); }

void FtpTab::decorate()
{
    const struct {
        QToolButton *button;
        QStyle::StandardPixmap icon;
    } icons[] = {
        {ui->BitBtn9, QStyle::SP_DriveNetIcon},        {ui->ToolButton2, QStyle::SP_DialogCloseButton},
        {ui->BitBtn10, QStyle::SP_FileDialogDetailedView}, {ui->ToolButton11, QStyle::SP_FileDialogNewFolder},
        {ui->ToolButton6, QStyle::SP_TrashIcon},        {ui->BitBtn12, QStyle::SP_FileDialogInfoView},
        {ui->ToolButton8, QStyle::SP_FileDialogToParent}, {ui->ToolButton13, QStyle::SP_BrowserReload},
        {ui->ToolButton10, QStyle::SP_BrowserStop},
    };
    for (const auto &i : icons)
        i.button->setIcon(m_shell.style()->standardIcon(i.icon));
    // Download and Upload have pictures of their own: an arrow into and out of a tray, so that Upload
    // no longer looks like Parent Directory.
    ui->ToolButton4->setIcon(transferPicture(true));
    ui->ToolButton5->setIcon(transferPicture(false));
    // The remote list's view menu: one radio group of four views, then Copy Location.
    PopupMenu1 = new QMenu(&m_shell);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto *views = new QActionGroup(PopupMenu1);
    const char *const viewCaptions[] = {"Lar&ge Icons", "S&mall Icons", "&List", "&Details"};
    const char *const viewNames[] = {"LargeIcons1", "SmallIcons1", "List1", "Details1"};
    for (int tag = 0; tag < 4; ++tag) {
        QAction *a = PopupMenu1->addAction(QString::fromLatin1(viewCaptions[tag]));
        a->setObjectName(QString::fromLatin1(viewNames[tag]));
        a->setCheckable(true);
        a->setChecked(tag == 0);
        a->setData(tag);
        views->addAction(a);
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("&Copy Location"))->setObjectName(QStringLiteral("CopyLocation1"));
    PopupMenu1->addAction(QStringLiteral("&Rename..."))->setObjectName(QStringLiteral("Rename1"));
    connect(ui->MFtpListView1, &QWidget::customContextMenuRequested, PopupMenu1,
            [this](const QPoint &at) { PopupMenu1->popup(ui->MFtpListView1->mapToGlobal(at)); });

    ui->Splitter1->setSizes({185, 600});
    // A wider window goes mostly to the list and the editor, a quarter of it to the tree and the log.
    ui->Splitter1->setStretchFactor(0, 1);
    ui->Splitter1->setStretchFactor(1, 3);
    ui->leftPane->setSizes({300, 193});
    ui->Splitter2->setSizes({297, 200});
}

void FtpTab::setEditorFile(const QString &localPath) { ui->Label7->setText(localPath); }
