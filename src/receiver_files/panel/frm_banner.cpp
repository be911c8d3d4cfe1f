/*
 * Builds a fixed-size, non-modal, always-on-top dialog with a read-only, unwrapped monospace text
 * pane and a Close button. ShowLines fills the pane and shows the dialog. Close only hides it, so
 * the same instance can be shown again.
 */
#include "frm_banner.h"

#include <QPlainTextEdit>
#include <QPushButton>

TfrmBanner::TfrmBanner(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBanner"));
    setWindowTitle(QStringLiteral("FTP"));
    setModal(false);
    setFixedSize(424, 278);
    move(223, 149);
    Banner = new QPlainTextEdit(this);
    Banner->setObjectName(QStringLiteral("Banner"));
    Banner->setGeometry(8, 8, 409, 233);
    Banner->setReadOnly(true);
    Banner->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"), 8);
    mono.setStyleHint(QFont::Monospace);
    Banner->setFont(mono);
    QPalette p = Banner->palette();
    // The pane's base colour is the window's inactive background colour rather than the default
    // base colour.
    p.setColor(QPalette::Base, palette().color(QPalette::Inactive, QPalette::Window));
    Banner->setPalette(p);
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(344, 248, 75, 25);
    Button1->setDefault(true); // Enter; Esc closes a dialog anyway
    connect(Button1, &QPushButton::clicked, this, &TfrmBanner::Button1Click);
}

// Hides rather than closes, so the dialog and its text stay for the next ShowLines.
void TfrmBanner::Button1Click() { hide(); }

void TfrmBanner::ShowLines(const QStringList &lines)
{
    // A server may send a long greeting; the dialog keeps a readable amount of it.
    constexpr qsizetype kMaxChars = 64 * 1024;
    // Lines are joined with LF and cut to 64 KiB characters. For example, three lines of 30
    // characters give 92 characters, which are kept whole.
    Banner->setPlainText(lines.join(QLatin1Char('\n')).left(kMaxChars));
    show();
    raise();
}

QString TfrmBanner::Text() const { return Banner->toPlainText(); }
