/*
 * Runs the main window shell. The constructor builds the three status bar labels and the desktop
 * hooks, sets up the top panel, minimum sizes and menu connections, then creates the tab objects,
 * each handed the window. FormCreate must follow construction: it sets the folders and language
 * and runs the start-up steps, stopping at the first error. Status texts are kept per page in
 * m_tabStatus, and the bar's labels copy those of the tab on screen, refreshed on each tab change.
 * closeEvent holds the close back while transponder work or the remote editor's text is unsaved.
 */
#include "form1.h"
#include "ui_form1.h"

#include "about_box.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
#include "remote_editor.h"
#include "receiver_commands.h"
#include "receiver_connection.h"
#include "receiver_settings_dialog.h"
#include "setup_tab.h"
#include "telnet_tab.h"
#include "transponders_tab.h"

#include "platform.h"
#include "translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cerrno>

namespace {

// Underlines a picture button's caption while the pointer is over it.
class HoverUnderline : public QObject
{
public:
    using QObject::QObject;
    // Always returns false, so the event still reaches the button; only Enter and Leave change its
    // font.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            auto *w = static_cast<QWidget *>(watched);
            QFont f = w->font();
            f.setUnderline(event->type() == QEvent::Enter);
            w->setFont(f);
        }
        return false;
    }
};

// The heart is symmetric about x 49: one cubic curve runs from the bottom point (49, 44) up to the
// notch at (49, 14) and a mirrored one runs back.
QPixmap heartPicture()
{
    QPixmap pm(98, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heart;
    heart.moveTo(49, 44);
    heart.cubicTo(10, 22, 24, 0, 49, 14);
    heart.cubicTo(74, 0, 88, 22, 49, 44);
    p.fillPath(heart, QColor(200, 30, 60));
    return pm;
}

QPixmap dishPicture()
{
    QPixmap pm(98, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 110), 3));
    p.setBrush(QColor(200, 200, 225));
    // Angles are in sixteenths of a degree: a start of 30 degrees and a span of 180 give a half
    // disc tilted by 30 degrees.
    p.drawChord(QRectF(22, 2, 44, 44), 30 * 16, 180 * 16);
    p.drawLine(QPointF(44, 24), QPointF(66, 10));
    p.drawLine(QPointF(40, 30), QPointF(36, 46));
    p.drawLine(QPointF(28, 46), QPointF(50, 46));
    return pm;
}

} // namespace

TForm1::TForm1(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_arguments(arguments)
{
    ui->setupUi(this);
    // Panels of 350, 150 and 50 pixels; as in a native status bar, the last one reaches to the right edge,
    // so that its texts ("Downloading html", a byte count) can be read.
    const int widths[3] = {350, 150, 50};
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The first two panels have fixed widths; the third gets stretch factor 1 below, so it
        // takes the remaining width.
        if (i < 2)
            m_statusPanels[i]->setFixedWidth(widths[i]);
        else
            m_statusPanels[i]->setMinimumWidth(widths[i]);
        ui->StatusBar1->addWidget(m_statusPanels[i], i < 2 ? 0 : 1);
    }
    ui->StatusBar1->setFixedHeight(19 + 4);
    ui->StatusBar1->setSizeGripEnabled(true);

    desktop.openAddress = [](const QString &address) { QDesktopServices::openUrl(QUrl(address)); };
    // Message texts go through the language file's [ResourceStrings] on their way to the screen.
    desktop.showMessage = [this](const QString &text) {
        QMessageBox::information(this, QApplication::applicationDisplayName(), Translation::instance().message(text));
    };
    desktop.showError = [this](const QString &text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), Translation::instance().message(text));
    };

    desktop.showAbout = [this](const QString &richText) { about::show(this, richText); };
    desktop.askSaveChanges = [this](const QString &text) {
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                        Translation::instance().message(text), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                        this);
        box.setDefaultButton(QMessageBox::Save);
        // Any other result, such as closing the box with Escape, counts as Cancel.
        switch (box.exec()) {
        case QMessageBox::Save: return Desktop::Answer::Save;
        case QMessageBox::Discard: return Desktop::Answer::Discard;
        default: return Desktop::Answer::Cancel;
        }
    };

    desktop.askYesNo = [this](const QString &title, const QString &question) {
        // No is the default button, so pressing Enter without choosing gives false.
        return QMessageBox::question(this, title, Translation::instance().message(question),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };

    decorateTopPanel();
    keepFixedPanelsWhole();
    connectShell();
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::showTabStatus);
    m_tabStatus[TelnetPage][2] = QStringLiteral("Disconnected");
    m_tabStatus[FtpPage][0] = QStringLiteral("Not connected");
    m_tabStatus[SetupPage][0] = QStringLiteral("Each setting is stored as soon as it changes");
    placeWindow();
    m_setup = new SetupTab(*this);
    m_connection = new ReceiverConnection(*this);
    m_transponders = new TranspondersTab(*this);
    // The Setup tab is created before the Telnet tab, which is handed a reference to it.
    m_telnet = new TelnetTab(*this, *m_setup);
    m_ftp = new FtpTab(*this);
    m_receiver = new ReceiverCommands(*this);
    installReceiverMenu(*this);
}

TForm1::~TForm1() = default;

// The panels whose buttons sit at fixed places keep their buttons in view: the window's minimum size
// is no smaller than what they need, so no control is cut off at the minimum size.
void TForm1::keepFixedPanelsWhole()
{
    // The needed area is the union of the direct children's rectangles; right() + 1 is the width
    // up to their right edge. Example: a child at x 10, 100 wide has right() 109, so the minimum
    // width becomes 110 + 8 = 118, unless it was already larger.
    for (QWidget *panel : std::initializer_list<QWidget *>{ui->Panel1, ui->Panel3, ui->Panel2, ui->telnetTopPanel, ui->TabSheet4}) {
        QRect needed;
        for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            needed |= child->geometry();
        const int margin = 8;
        panel->setMinimumWidth(std::max(panel->minimumWidth(), needed.right() + 1 + margin));
        if (panel == ui->TabSheet4) // a page without a layout must keep its contents' height too
            panel->setMinimumHeight(std::max(panel->minimumHeight(), needed.bottom() + 1 + margin));
    }
}

void TForm1::decorateTopPanel()
{
    ui->mxTPButton123->setIcon(heartPicture());
    ui->mxTPButton1->setIcon(dishPicture());
    // The casts give the list a single element type.
    for (QWidget *b : {static_cast<QWidget *>(ui->mxTPButton123), static_cast<QWidget *>(ui->mxTPButton1)}) {
        b->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid navy; background-color: silver; color: blue; }"
            "QToolButton:focus { background-color: rgb(176, 172, 216); }"
            "QToolButton:pressed { background-color: rgb(159, 135, 199); }"));
        // The filter is parented to the button, so it is deleted together with the button.
        b->installEventFilter(new HoverUnderline(b));
    }
}

void TForm1::connectShell()
{
    connect(ui->Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(ui->ransponders1, &QAction::triggered, this, &TForm1::ransponders1Click);
    connect(ui->elnet1, &QAction::triggered, this, &TForm1::elnet1Click);
    connect(ui->Ftp1, &QAction::triggered, this, &TForm1::Ftp1Click);
    connect(ui->Setup1, &QAction::triggered, this, &TForm1::Setup1Click);
    connect(ui->Editcardsharing1, &QAction::triggered, this, &TForm1::Editcardsharing1Click);
    connect(ui->About1, &QAction::triggered, this, &TForm1::About1Click);
    connect(ui->Website1, &QAction::triggered, this, &TForm1::Website1Click);
    connect(ui->Email1, &QAction::triggered, this, &TForm1::Email1Click);
    connect(ui->mxTPButton123, &QToolButton::clicked, this, &TForm1::mxTPButton123Click);
    connect(ui->mxTPButton1, &QToolButton::clicked, this, &TForm1::mxTPButton1Click);
}

void TForm1::FormCreate()
{
    // Each step returns an error text; the first error is shown and the later steps are skipped,
    // but the window still opens with what was reached.
    ui->PageControl1->setCurrentIndex(0);
    m_programFolder = platform::programFolder();
    m_supportEmail = QStringLiteral(SARVENTO_SUPPORT_EMAIL);
    m_website = QStringLiteral(SARVENTO_WEBSITE);
    m_productName = QStringLiteral("Sarvento");
    if (!Translation::instance().useFolder(platform::languageFolder()).isEmpty())
        Translation::instance().apply(this, QStringLiteral("TForm1"));

    // Each step returns an empty text on success; the working folder comes first, then the
    // settings, the catalogue and the xml. The last step cannot fail.
    const std::function<QString()> steps[] = {
        [this] { return startupWorkingFolder(); },
        [this] { return m_setup->startupSettings(); },
        [this] { return m_transponders->startupCatalogue(); },
        [this] { return m_transponders->startupXml(); },
        [this] {
            m_transponders->refreshRowCount();
            return QString();
        },
    };
    for (const auto &step : steps) {
        const QString error = step();
        if (!error.isEmpty()) {
            desktop.showError(error);
            break;
        }
    }
    // Runs whether or not a step failed, so whatever was loaded at start-up counts as unchanged.
    m_transponders->markUnchanged();
}

// Closing (File > Exit or the title bar) asks first when the xml pane or the catalogue holds work that
// was never saved; nothing asks when nothing changed.
void TForm1::closeEvent(QCloseEvent *event)
{
    // std::exchange reads and clears the flag in one step, so the shortcut applies to one close
    // only; a later close asks again.
    if (std::exchange(m_closeSettled, false)) {
        event->accept(); // every question was answered on the way here
        return;
    }
    if (m_transponders->hasUnsavedChanges()) {
        const QString text = m_transponders->unsavedChangesText() + QStringLiteral("\nSave the changes before closing?");
        const Desktop::Answer answer = desktop.askSaveChanges(text);
        // Cancel, or a Save that fails, keeps the window open; Discard goes on to the editor
        // check.
        if (answer == Desktop::Answer::Cancel || (answer == Desktop::Answer::Save && !m_transponders->saveChanges())) {
            event->ignore();
            return;
        }
    }
    // The remote editor's text: saving it goes through the receiver, so the window closes once the
    // receiver confirmed it (or at once when the text is dropped).
    if (m_ftp->panel().editor().HasUnsavedChanges()) {
        event->ignore();
        // The close is queued, so it runs after the current event handling returns; the flag set
        // just before lets that second closeEvent accept without asking again.
        m_ftp->panel().editor().SettleUnsaved([this] {
            m_closeSettled = true;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
        return;
    }
    event->accept();
}

QString TForm1::startupWorkingFolder()
{
    m_workingFolder = platform::workingFolder(m_arguments);
    const QDir dir(m_workingFolder);
    if (dir.exists())
        return QString();
    // One level only: the parent must exist.
    errno = 0;
    // errno was cleared just before, so an errno left by an earlier call is not reported; a
    // failure that sets no errno falls back to the generic text.
    if (QDir().mkdir(m_workingFolder))
        return QString();
    const QString reason = errno ? qt_error_string(errno) : QStringLiteral("the folder cannot be created");
    // The message names the reason, then the folder with native separators in parentheses.
    return QStringLiteral("I/O error: ") + reason + QStringLiteral(" (") + QDir::toNativeSeparators(m_workingFolder)
           + QLatin1Char(')');
}

void TForm1::setTabStatus(Page page, int index, const QString &text)
{
    // Pages 0 to 3 and panels 0 to 2; anything else is ignored. The text is stored even for a tab
    // not on screen, so showTabStatus can show it after a switch.
    if (page < 0 || page > 3 || index < 0 || index >= 3)
        return;
    m_tabStatus[page][index] = text;
    if (ui->PageControl1->currentIndex() == page) {
        m_statusPanels[index]->setText(text);
        m_statusPanels[index]->setToolTip(text); // a panel is narrow: the whole text on hovering
    }
}

QString TForm1::tabStatus(Page page, int index) const
{
    // Out-of-range arguments give an empty text.
    return page >= 0 && page <= 3 && index >= 0 && index < 3 ? m_tabStatus[page][index] : QString();
}

// Reads the stored Transponders texts, not what the bar shows now.
QString TForm1::statusPanel(int index) const { return tabStatus(TranspondersPage, index); }

QString TForm1::shownStatusPanel(int index) const
{
    return index >= 0 && index < 3 ? m_statusPanels[index]->text() : QString();
}

void TForm1::showTabStatus()
{
    const int page = ui->PageControl1->currentIndex();
    for (int i = 0; i < 3; ++i) {
        // currentIndex() is -1 when the tab widget has no pages; the panels are then cleared.
        const QString text = page >= 0 && page <= 3 ? m_tabStatus[page][i] : QString();
        m_statusPanels[i]->setText(text);
        m_statusPanels[i]->setToolTip(text);
    }
}

void TForm1::Exit1Click() { close(); }
// The indices match Page: 0 Transponders, 1 Telnet, 2 FTP, 3 Setup.
void TForm1::ransponders1Click() { ui->PageControl1->setCurrentIndex(0); }
void TForm1::elnet1Click() { ui->PageControl1->setCurrentIndex(1); }
void TForm1::Ftp1Click() { ui->PageControl1->setCurrentIndex(2); }
void TForm1::Setup1Click() { ui->PageControl1->setCurrentIndex(3); }

void TForm1::Editcardsharing1Click()
{
    m_receiver->Editcardsharing1Click();
}

void TForm1::About1Click() { desktop.showAbout(aboutText()); }

QString TForm1::aboutText() const
{
    // The version and README address are worked out again at each call.
    return about::text(platform::fileVersionText(), about::readmeAddress(m_programFolder, m_website));
}

// The window opens where its layout places it, left 318 and top 121, when that leaves it whole on the
// screen; otherwise the window system places it.
void TForm1::placeWindow()
{
    const QPoint designed(318, 121);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The window moves only when its whole rectangle fits the primary screen's available area.
    // Example: an 810 by 698 window at (318, 121) reaches x 1127 and y 818.
    if (screen && screen->availableGeometry().contains(QRect(designed, size())))
        move(designed);
}
void TForm1::Website1Click() { desktop.openAddress(m_website); }
// The page names are appended directly to the website address.
void TForm1::mxTPButton123Click() { desktop.openAddress(m_website + QStringLiteral("/donation.php")); }
void TForm1::mxTPButton1Click() { desktop.openAddress(m_website + QStringLiteral("/skywarden.php")); }

QString TForm1::mailtoText(const QString &email, const QString &version)
{
    // The query is written already percent-encoded (%20 for spaces, %0d for line breaks); the
    // version is appended as given at the end of the body.
    return QStringLiteral("mailto:") + email
           + QStringLiteral("?subject=Sarvento%20support&body=Hi!%0dMy%20name%20is%20%0d%20Windows%20version%20:%20%0d%20"
                            "Program%20version%20:")
           + version;
}

void TForm1::Email1Click() { desktop.openAddress(mailtoText(m_supportEmail, platform::fileVersionText())); }
