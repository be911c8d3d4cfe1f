// Telnet tab: a plain line console on the receiver's Telnet service.
#include "telnet_tab.h"
#include "form1.h"
#include "setup_tab.h"
#include "ui_form1.h"

#include "output_assembly.h"
#include "telnet_client.h"
#include "telnet_login.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Hands each key typed into a widget to a handler, and lets the widget have it as usual.
class KeyPressWatcher : public QObject
{
public:
    KeyPressWatcher(QObject *parent, std::function<void(QChar)> handler) : QObject(parent), m_handler(std::move(handler)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                m_handler(QLatin1Char('\r'));
            else if (!key->text().isEmpty())
                m_handler(key->text().front());
        }
        return false;
    }

private:
    std::function<void(QChar)> m_handler;
};

// An LF kept inside a line is shown as a break within that line, so that one block stays one line.
QString paneText(const QByteArray &piece)
{
    QString text = output::lineText(piece);
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

} // namespace

TelnetTab::TelnetTab(TForm1 &shell, SetupTab &setup)
    : QObject(&shell), m_shell(shell), m_setup(setup), ui(shell.form())
{
    TelnetClient1 = new TTelnetClient(this);
    TelnetClient1->setObjectName(QStringLiteral("TelnetClient1"));
    m_telnetLogin = std::make_unique<TelnetLogin>();

    // The pane is a log: no undo history, and the oldest lines go once the limit is reached.
    ui->memo2->setUndoRedoEnabled(false);
    ui->memo2->setMaximumBlockCount(output::kMaxLines);

    connect(ui->btnConnect, &QPushButton::clicked, this, &TelnetTab::btnConnectClick);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TelnetTab::btnDisconnectClick);
    connect(ui->BitBtn7, &QPushButton::clicked, this, &TelnetTab::BitBtn7Click);
    connect(ui->BitBtn8, &QPushButton::clicked, this, &TelnetTab::BitBtn8Click);
    ui->edtSendCommand->installEventFilter(
        new KeyPressWatcher(ui->edtSendCommand, [this](QChar key) { edtSendCommandKeyPress(key); }));
    connect(TelnetClient1, &TTelnetClient::connectionEstablished, this, &TelnetTab::TelnetClient1Connected);
    connect(TelnetClient1, &TTelnetClient::connectFinished, this, &TelnetTab::TelnetClient1Connect);
    connect(TelnetClient1, &TTelnetClient::dataAvailable, this, &TelnetTab::TelnetClient1DataAvailable);
    connect(TelnetClient1, &TTelnetClient::errorOccurred, this, [this](const QString &text) { m_shell.desktop.showError(text); });
}

TelnetTab::~TelnetTab() = default;

void TelnetTab::btnConnectClick()
{
    ui->btnConnect->setEnabled(false);
    ui->btnDisconnect->setEnabled(true);
    ui->GroupBox5->setEnabled(true);
    TelnetClient1->setHost(m_setup.receiverAddress());
    TelnetClient1->setPort(m_setup.telnetPort());
    TelnetClient1->connectToServer();
}

void TelnetTab::btnDisconnectClick()
{
    ui->btnConnect->setEnabled(true);
    ui->btnDisconnect->setEnabled(false);
    m_telnetLogin->stop();
    TelnetClient1->disconnectFromServer();
}

void TelnetTab::TelnetClient1Connected()
{
    m_shell.setStatusPanel(2, QStringLiteral("Connected"));
    // The login and the password are typed when the receiver asks for them.
    m_telnetLogin->start();
}

void TelnetTab::TelnetClient1Connect() { m_shell.setStatusPanel(2, QStringLiteral("Connect")); }

void TelnetTab::TelnetClient1DataAvailable(TTelnetClient *, const QByteArray &Buffer)
{
    const QList<QByteArray> pieces = output::segments(Buffer);
    QTextDocument *doc = ui->memo2->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(paneText(pieces.first()));
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        end.insertBlock();
        end.insertText(paneText(pieces[i]));
    }
    end.endEditBlock();
    if (pieces.size() > 1) {
        // The caret goes to the start of the line just completed, which is scrolled into view.
        ui->memo2->setTextCursor(QTextCursor(doc->lastBlock().previous()));
        ui->memo2->ensureCursorVisible();
    }
    if (const auto prompt = m_telnetLogin->feed(Buffer))
        SendTelnetLine(*prompt == TelnetLogin::Prompt::Login ? m_setup.login() : m_setup.password());
}

void TelnetTab::SendTelnetLine(const QString &text)
{
    typeTelnetLine(*TelnetClient1, text);
    ui->edtSendCommand->clear();
    ui->edtSendCommand->setFocus();
}

void TelnetTab::edtSendCommandKeyPress(QChar Key)
{
    if (TelnetClient1->isConnected() && Key == QLatin1Char('\r')) {
        // Once the user runs a command of their own, a password prompt belongs to it (su, passwd,
        // ssh to another host): the stored password is never typed there. A bare Enter runs nothing.
        if (!ui->edtSendCommand->text().isEmpty())
            m_telnetLogin->stop();
        SendTelnetLine(ui->edtSendCommand->text());
    }
}

void TelnetTab::BitBtn7Click()
{
    if (TelnetClient1->isConnected()) {
        m_telnetLogin->stop();
        SendTelnetLine(QStringLiteral("reboot"));
    }
}

void TelnetTab::BitBtn8Click()
{
    if (TelnetClient1->isConnected()) {
        m_telnetLogin->stop();
        SendTelnetLine(QStringLiteral("killall enigma2"));
    }
}
