// Ftp tab: the tool bar's icons, the remote list's context menu and the panes' first sizes.
#include "ftp_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "ftp.h"
#include "ftp_panel.h"
#include "remote_editor.h"
#include "settings_store.h"

#include <QProgressBar>
#include <QSpinBox>

#include <QActionGroup>
#include <QMenu>
#include <QStyle>

FtpTab::FtpTab(TForm1 &shell) : QObject(&shell), m_shell(shell), ui(shell.form())
{
    MFtp1 = new TMFtp(this);
    MFtp1->setObjectName(QStringLiteral("MFtp1"));
    // How long a reply may take and a data connection may stay silent before the session ends.
    const SettingsStore store;
    MFtp1->ReplyLimitMs = store.ftpReplyLimitMs();
    MFtp1->DataSilenceLimitMs = store.ftpDataSilenceLimitMs();
    decorate();
    FtpPanelControls c;
    c.window = &shell;
    c.client = MFtp1;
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
    c.spinGroup = ui->SpinEdit2;
    c.spinOthers = ui->SpinEdit3;
    c.spinOwner = ui->SpinEdit1;
    c.progress = ui->ProgressBar1;
    c.popup = PopupMenu1;
    c.memo = ui->Memo3;
    c.label = ui->Label7;
    c.workingFolder = [this] { return m_shell.workingFolder(); };
    m_panel = new FtpPanel(c, this);
    m_panel->dialogs.showMessage = [this](const QString &text) { m_shell.desktop.showMessage(text); };
    m_panel->dialogs.showError = [this](const QString &text) { m_shell.desktop.showError(text); };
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

void FtpTab::showProgress() { ui->ProgressBar1->show(); }

TMFtp &FtpTab::client() { return *MFtp1; }

void FtpTab::refreshRemoteViews()
{
    if (MFtp1->LoggedIn() && !MFtp1->Busy())
        MFtp1->Refresh();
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
        {ui->ToolButton4, QStyle::SP_ArrowDown},        {ui->ToolButton5, QStyle::SP_ArrowUp},
        {ui->BitBtn10, QStyle::SP_FileDialogDetailedView}, {ui->ToolButton11, QStyle::SP_FileDialogNewFolder},
        {ui->ToolButton6, QStyle::SP_TrashIcon},        {ui->BitBtn12, QStyle::SP_FileDialogInfoView},
        {ui->ToolButton8, QStyle::SP_FileDialogToParent}, {ui->ToolButton13, QStyle::SP_BrowserReload},
        {ui->ToolButton10, QStyle::SP_BrowserStop},
    };
    for (const auto &i : icons)
        i.button->setIcon(m_shell.style()->standardIcon(i.icon));
    ui->BitBtn12->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QSpinBox *spin : {ui->SpinEdit2, ui->SpinEdit3, ui->SpinEdit1})
        spin->setMaximumWidth(44);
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
    connect(ui->MFtpListView1, &QWidget::customContextMenuRequested, PopupMenu1,
            [this](const QPoint &at) { PopupMenu1->popup(ui->MFtpListView1->mapToGlobal(at)); });

    ui->Splitter1->setSizes({185, 600});
    ui->leftPane->setSizes({300, 193});
    ui->Splitter2->setSizes({297, 200});
}

void FtpTab::setEditorFile(const QString &localPath) { ui->Label7->setText(localPath); }
