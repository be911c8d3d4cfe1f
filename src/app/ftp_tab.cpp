// Ftp tab: the tool bar's icons, the remote list's context menu and the panes' first sizes.
#include "ftp_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include <QActionGroup>
#include <QMenu>
#include <QStyle>

FtpTab::FtpTab(TForm1 &shell) : QObject(&shell), m_shell(shell), ui(shell.form()) { decorate(); }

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
    // The remote list's view menu: one radio group of four views, then Copy Location.
    PopupMenu1 = new QMenu(&m_shell);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto *views = new QActionGroup(PopupMenu1);
    const char *const viewCaptions[] = {"Lar&ge Icons", "S&mall Icons", "&List", "&Details"};
    for (int tag = 0; tag < 4; ++tag) {
        QAction *a = PopupMenu1->addAction(QString::fromLatin1(viewCaptions[tag]));
        a->setCheckable(true);
        a->setChecked(tag == 0);
        a->setData(tag);
        views->addAction(a);
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("&Copy Location"))->setObjectName(QStringLiteral("CopyLocation1"));
    connect(ui->MFtpListView1, &QWidget::customContextMenuRequested, PopupMenu1,
            [this](const QPoint &at) { PopupMenu1->popup(ui->MFtpListView1->viewport()->mapToGlobal(at)); });

    ui->Splitter1->setSizes({185, 600});
    ui->leftPane->setSizes({300, 193});
    ui->Splitter2->setSizes({297, 200});
}
