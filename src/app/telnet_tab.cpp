// Telnet tab: a line console on the receiver's Telnet service, or on an SSH shell when SSH is chosen.
#include "telnet_tab.h"
#include "form1.h"
#include "receiver_connection.h"
#include "setup_tab.h"
#include "ui_form1.h"

#include "command_history.h"
#include "output_assembly.h"
#include "pane_feed.h"
#include "ssh_shell.h"
#include "telnet_client.h"
#include "telnet_login.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Hands each key typed into a widget to a handler, and lets the widget have it as usual; Up and Down go
// to a handler of their own, which may take them.
class KeyPressWatcher : public QObject
{
public:
    KeyPressWatcher(QObject *parent, std::function<void(QChar)> handler, std::function<bool(int)> arrows)
        : QObject(parent), m_handler(std::move(handler)), m_arrows(std::move(arrows))
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
                return m_arrows(key->key());
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                m_handler(QLatin1Char('\r'));
            else if (!key->text().isEmpty())
                m_handler(key->text().front());
        }
        return false;
    }

private:
    std::function<void(QChar)> m_handler;
    std::function<bool(int)> m_arrows;
};

// A line typed after a password prompt is a password, which the history does not keep.
bool endsWithPasswordPrompt(const QByteArray &tail)
{
    return tail.trimmed().toLower().endsWith("password:");
}

} // namespace

TelnetTab::TelnetTab(TForm1 &shell, SetupTab &setup)
    : QObject(&shell), m_shell(shell), m_setup(setup), ui(shell.form()), m_telnetLogin(std::make_unique<TelnetLogin>()),
      m_paneFeed(std::make_unique<output::PaneFeed>()), m_history(std::make_unique<CommandHistory>())
{
    TelnetClient1 = new TTelnetClient(this);
    TelnetClient1->setObjectName(QStringLiteral("TelnetClient1"));

    // The pane is a log: no undo history, and the oldest lines go once the limit is reached. Columns of
    // ls and ps line up only in a fixed-width font.
    ui->memo2->setUndoRedoEnabled(false);
    ui->memo2->setMaximumBlockCount(output::kMaxLines);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::Monospace);
    ui->memo2->setFont(fixed);

    m_paneTimer.setSingleShot(true);
    connect(&m_paneTimer, &QTimer::timeout, this, &TelnetTab::updatePane);
    m_sincePaneUpdate.start();

    connect(ui->btnConnect, &QPushButton::clicked, this, &TelnetTab::btnConnectClick);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TelnetTab::btnDisconnectClick);
    connect(ui->BitBtn7, &QPushButton::clicked, this, &TelnetTab::BitBtn7Click);
    connect(ui->BitBtn8, &QPushButton::clicked, this, &TelnetTab::BitBtn8Click);
    connect(ui->btnClear, &QPushButton::clicked, ui->memo2, &QPlainTextEdit::clear);
    ui->edtSendCommand->installEventFilter(new KeyPressWatcher(
        ui->edtSendCommand, [this](QChar key) { edtSendCommandKeyPress(key); },
        [this](int key) { return edtSendCommandHistoryKey(key); }));
    connect(TelnetClient1, &TTelnetClient::connectionEstablished, this, &TelnetTab::TelnetClient1Connected);
    connect(TelnetClient1, &TTelnetClient::connectFinished, this, &TelnetTab::TelnetClient1Connect);
    connect(TelnetClient1, &TTelnetClient::dataAvailable, this, &TelnetTab::TelnetClient1DataAvailable);
    connect(TelnetClient1, &TTelnetClient::errorOccurred, this, &TelnetTab::onConnectionError);
    connect(TelnetClient1, &TTelnetClient::disconnected, this, &TelnetTab::onConnectionEnded);
}

TelnetTab::~TelnetTab() = default;

void TelnetTab::btnConnectClick()
{
    ui->btnConnect->setEnabled(false);
    ui->btnDisconnect->setEnabled(true);
    ui->GroupBox5->setEnabled(true);
    if (m_shell.connection()->isSsh())
        return connectSsh();
    TelnetClient1->setHost(m_setup.receiverAddress());
    TelnetClient1->setPort(m_setup.telnetPort());
    m_phase = Phase::Connecting;
    TelnetClient1->connectToServer();
}

void TelnetTab::btnDisconnectClick()
{
    m_phase = Phase::Idle;
    m_telnetLogin->stop();
    TelnetClient1->disconnectFromServer();
    dropSsh();
    showDisconnected(QStringLiteral("Disconnected"));
}

// The state that Disconnect leaves: Connect works again at once, the command buttons wait for a connection.
void TelnetTab::showDisconnected(const QString &statusText)
{
    ui->btnConnect->setEnabled(true);
    ui->btnDisconnect->setEnabled(false);
    ui->GroupBox5->setEnabled(false);
    m_shell.setTabStatus(TForm1::TelnetPage, 2, statusText);
}

// The receiver closed the connection (after "reboot" or "exit", say).
void TelnetTab::onConnectionEnded()
{
    if (m_phase != Phase::Connected)
        return;
    m_phase = Phase::Idle;
    m_telnetLogin->stop();
    m_paneFeed->flushHeldBytes(); // nothing will complete a character now
    schedulePaneUpdate();
    showDisconnected(QStringLiteral("Disconnected"));
}

// A refused or timed-out connect, or a connection that broke.
void TelnetTab::onConnectionError(const QString &text)
{
    if (m_phase == Phase::Idle)
        return;
    const bool wasConnected = m_phase == Phase::Connected;
    m_phase = Phase::Idle;
    m_telnetLogin->stop();
    TelnetClient1->disconnectFromServer();
    showDisconnected(wasConnected ? QStringLiteral("Disconnected") : text);
    // Which receiver and port: a refused connection most often means a wrong address or port in Setup.
    const QString where = QStringLiteral("%1:%2").arg(TelnetClient1->host()).arg(TelnetClient1->port());
    m_shell.desktop.showError(wasConnected ? QStringLiteral("The Telnet connection to %1 broke: %2").arg(where, text)
                                           : QStringLiteral("Cannot connect to %1 (Telnet): %2").arg(where, text));
}

void TelnetTab::TelnetClient1Connected()
{
    m_phase = Phase::Connected;
    m_shell.setTabStatus(TForm1::TelnetPage, 2, QStringLiteral("Connected"));
    // The login and the password are typed when the receiver asks for them.
    m_telnetLogin->start();
}

void TelnetTab::TelnetClient1Connect() { m_shell.setTabStatus(TForm1::TelnetPage, 2, QStringLiteral("Connect")); }

// The shell over SSH: the pane as for Telnet. The pseudo-terminal's size follows the pane, so that
// ls and ps fill its width.
void TelnetTab::connectSsh()
{
    ReceiverConnection *connection = m_shell.connection();
    const RemoteEndpoint endpoint = connection->endpoint();
    m_sshWhere = QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
    dropSsh();
    m_ssh = new SshShell(this);
    connection->prepareSession(*m_ssh->session());
    connect(m_ssh, &SshShell::started, this, [this] {
        m_phase = Phase::Connected;
        m_shell.setTabStatus(TForm1::TelnetPage, 2, QStringLiteral("Connected"));
    });
    connect(m_ssh, &SshShell::output, this, &TelnetTab::feedPane);
    connect(m_ssh, &SshShell::finished, this, [this](const RemoteResult &result, int) { onSshFinished(result); });
    m_phase = Phase::Connecting;
    m_shell.setTabStatus(TForm1::TelnetPage, 2, QStringLiteral("Connect"));
    const QFontMetrics metrics(ui->memo2->font());
    const int columns = std::clamp(ui->memo2->viewport()->width() / std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), 80, 400);
    const int rows = std::clamp(ui->memo2->viewport()->height() / std::max(1, metrics.lineSpacing()), 24, 200);
    m_ssh->start(endpoint, "dumb", columns, rows);
}

// The shell ended: the user's exit, Disconnect, a refusal or a broken connection.
void TelnetTab::onSshFinished(const RemoteResult &result)
{
    m_shell.connection()->noteResult(result);
    const Phase phase = m_phase;
    m_phase = Phase::Idle;
    dropSsh();
    if (phase == Phase::Idle)
        return; // Disconnect was pressed
    m_paneFeed->flushHeldBytes();
    schedulePaneUpdate();
    if (result.ok()) {
        showDisconnected(QStringLiteral("Disconnected"));
        return;
    }
    const QString text = result.message.isEmpty() ? remoteErrorText(result.error) : result.message;
    const bool wasConnected = phase == Phase::Connected;
    showDisconnected(wasConnected ? QStringLiteral("Disconnected") : remoteErrorText(result.error));
    m_shell.desktop.showError(wasConnected ? QStringLiteral("The SSH connection to %1 broke: %2").arg(m_sshWhere, text)
                                           : QStringLiteral("Cannot connect to %1 (SSH): %2").arg(m_sshWhere, text));
}

void TelnetTab::dropSsh()
{
    if (!m_ssh)
        return;
    SshShell *shell = m_ssh;
    m_ssh = nullptr;
    shell->disconnect(this);
    shell->stop();
    shell->deleteLater(); // it may be the sender of the signal being handled
}

bool TelnetTab::isConnected() const
{
    if (m_ssh)
        return m_phase == Phase::Connected && m_ssh->isRunning();
    return TelnetClient1->isConnected();
}

QString TelnetTab::consoleHost() const
{
    return m_ssh ? m_sshWhere.section(QLatin1Char(':'), 0, 0) : TelnetClient1->host();
}

void TelnetTab::feedPane(const QByteArray &bytes)
{
    m_paneFeed->feed(bytes);
    m_fedSinceUpdate = true;
    schedulePaneUpdate();
    const qsizetype end = std::max(bytes.lastIndexOf('\r'), bytes.lastIndexOf('\n'));
    m_lastLineTail = (end >= 0 ? bytes.sliced(end + 1) : m_lastLineTail + bytes).right(64);
}

void TelnetTab::TelnetClient1DataAvailable(TTelnetClient *, const QByteArray &Buffer)
{
    feedPane(Buffer);
    if (const auto prompt = m_telnetLogin->feed(Buffer))
        SendTelnetLine(*prompt == TelnetLogin::Prompt::Login ? m_setup.login() : m_setup.password());
}

// At most one pane update per interval: a flood of output costs the window a few updates a second,
// whatever the number of reads.
void TelnetTab::schedulePaneUpdate()
{
    if (m_paneTimer.isActive())
        return;
    m_paneTimer.start(int(std::max<qint64>(0, kPaneIntervalMs - m_sincePaneUpdate.elapsed())));
}

void TelnetTab::updatePane()
{
    // The last bytes of a character split across reads wait for one update; then they are shown as they are.
    if (!m_fedSinceUpdate && m_paneFeed->holdsBytes())
        m_paneFeed->flushHeldBytes();
    m_fedSinceUpdate = false;
    QElapsedTimer spent;
    spent.start();
    do
        insertIntoPane(kPaneSliceChars, kPaneSliceLines);
    while (m_paneFeed->hasPending() && spent.elapsed() < kPaneUpdateBudgetMs);
    m_sincePaneUpdate.restart();
    if (m_paneFeed->hasPending() || m_paneFeed->holdsBytes())
        m_paneTimer.start(kPaneIntervalMs);
}

void TelnetTab::flushPane()
{
    m_paneTimer.stop();
    insertIntoPane(-1, -1);
    m_sincePaneUpdate.restart();
    if (m_paneFeed->holdsBytes())
        m_paneTimer.start(kPaneIntervalMs);
}

void TelnetTab::insertIntoPane(qsizetype maxChars, qsizetype maxLines)
{
    const output::PaneFeed::Batch batch = m_paneFeed->take(maxChars, maxLines);
    if (batch.isEmpty())
        return;
    QStringList blocks = batch.blocks;
    // An LF kept inside a line is shown as a break within that line, so that one block stays one line.
    for (QString &b : blocks)
        b.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    QTextDocument *doc = ui->memo2->document();
    if (batch.clearsPane)
        doc->clear();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    QString text = blocks.join(QChar(QChar::ParagraphSeparator));
    if (!batch.continuesLine && !doc->isEmpty())
        text.prepend(QChar(QChar::ParagraphSeparator));
    end.insertText(text);
    // The newest line, the prompt included, is in view: the caret goes to its start (the view does not
    // jump sideways to the end of a long line) and the pane scrolls to its bottom.
    ui->memo2->setTextCursor(QTextCursor(doc->lastBlock()));
    ui->memo2->ensureCursorVisible();
    ui->memo2->verticalScrollBar()->setValue(ui->memo2->verticalScrollBar()->maximum());
}

void TelnetTab::SendTelnetLine(const QString &text)
{
    // A pseudo-terminal takes a line end as the Enter key.
    if (m_ssh)
        m_ssh->send(text.toUtf8() + '\n');
    else
        typeTelnetLine(*TelnetClient1, text);
    ui->edtSendCommand->clear();
    ui->edtSendCommand->setFocus();
}

void TelnetTab::edtSendCommandKeyPress(QChar Key)
{
    if (isConnected() && Key == QLatin1Char('\r')) {
        const QString command = ui->edtSendCommand->text();
        // Once the user runs a command of their own, a password prompt belongs to it (su, passwd,
        // ssh to another host): the stored password is never typed there. A bare Enter runs nothing.
        if (!command.isEmpty())
            m_telnetLogin->stop();
        if (!endsWithPasswordPrompt(m_lastLineTail))
            m_history->add(command);
        else
            m_history->add(QString()); // the walk starts again from the newest
        SendTelnetLine(command);
    }
}

bool TelnetTab::edtSendCommandHistoryKey(int key)
{
    const std::optional<QString> text =
        key == Qt::Key_Up ? m_history->older(ui->edtSendCommand->text()) : m_history->newer();
    if (text)
        ui->edtSendCommand->setText(*text);
    return true;
}
// Both commands interrupt whatever the receiver records or shows: they ask first.
void TelnetTab::BitBtn7Click()
{
    if (isConnected()
        && m_shell.desktop.askYesNo(QStringLiteral("Full Reboot"),
                                    QStringLiteral("Reboot the receiver %1? Recordings and viewing stop until it "
                                                   "has started again.")
                                        .arg(consoleHost()))) {
        m_telnetLogin->stop();
        SendTelnetLine(QStringLiteral("reboot"));
    }
}

void TelnetTab::BitBtn8Click()
{
    if (isConnected()
        && m_shell.desktop.askYesNo(QStringLiteral("Restart Enigma"),
                                    QStringLiteral("Restart enigma2 on the receiver %1 (\"killall enigma2\")? "
                                                   "Recordings and viewing stop while it starts again.")
                                        .arg(consoleHost()))) {
        m_telnetLogin->stop();
        SendTelnetLine(QStringLiteral("killall enigma2"));
    }
}
