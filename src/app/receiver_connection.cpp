// The receiver's connection as the Setup tab chooses it, and the window's questions about SSH host keys
// and key passphrases.
#include "receiver_connection.h"

#include "form1.h"
#include "ftp_remote_files.h"
#include "host_key_texts.h"
#include "platform.h"
#include "private_key_file.h"
#include "receiver_commands.h"
#include "settings_store.h"
#include "setup_tab.h"
#include "sftp_remote_files.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// The default questions open window dialogs; the two host-key questions are non-blocking and
// answer through their callback.
ReceiverConnection::ReceiverConnection(TForm1 &shell) : QObject(&shell), m_shell(shell)
{
    askHostKey = [this](const HostKeyQuestionInfo &info, std::function<void(bool)> answer) {
        showHostKeyQuestion(info, std::move(answer));
    };
    askChangedHostKey = [this](const HostKeyQuestionInfo &info, const QList<HostKey> &stored,
                               std::function<void(bool)> answer) { showChangedHostKey(info, stored, std::move(answer)); };
    // Cancel gives nullopt. OK with an empty field gives an empty string, which endpoint() then
    // keeps as the passphrase for this run.
    askPassphrase = [this](const QString &keyFile) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            &m_shell, QApplication::applicationDisplayName(),
            QStringLiteral("Passphrase of the SSH key %1\n(kept in memory until the program ends):").arg(keyFile),
            QLineEdit::Password, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
}

// Read from the Setup tab on every call, so a changed choice takes effect at once without
// rebuilding anything.
ReceiverProtocol ReceiverConnection::protocol() const
{
    return m_shell.setup()->sshChosen() ? ReceiverProtocol::Ssh : ReceiverProtocol::FtpTelnet;
}

// Built fresh on each call. The reply and data-silence limits come from the settings store for
// both protocols.
RemoteEndpoint ReceiverConnection::endpoint() const
{
    const SetupTab *setup = m_shell.setup();
    const SettingsStore store;
    RemoteEndpoint e;
    e.host = setup->receiverAddress();
    e.user = setup->login();
    e.password = setup->password();
    e.passive = setup->passiveFtp();
    e.replyTimeoutMs = store.ftpReplyLimitMs();
    e.dataTimeoutMs = store.ftpDataSilenceLimitMs();
    if (protocol() == ReceiverProtocol::FtpTelnet) {
        // The FTP port comes from the receiver commands (a test may point it at its own server),
        // or 21 while the window has none.
        e.port = m_shell.receiver() ? m_shell.receiver()->ftpPort : 21;
        return e;
    }
    e.port = setup->sshPort();
    e.privateKeyFile = setup->sshKeyFile();
    if (e.privateKeyFile.isEmpty())
        return e;
    // The kept passphrase is used only for the key file it was given for; choosing another key
    // file in Setup asks again.
    if (m_passphraseKey == e.privateKeyFile) {
        e.keyPassphrase = m_passphrase;
        return e;
    }
    // An unreadable key is left to the login, which names the file in its refusal.
    if (ssh::privateKeyState(e.privateKeyFile) != ssh::PrivateKeyState::Encrypted || !askPassphrase)
        return e;
    // On cancel nothing is kept, so the next endpoint() asks again.
    if (const std::optional<QString> pass = askPassphrase(e.privateKeyFile)) {
        m_passphraseKey = e.privateKeyFile;
        m_passphrase = *pass;
        e.keyPassphrase = *pass;
    }
    return e;
}

// Returns a new object on each call, which the caller owns; FTP access needs no host-key setup.
std::unique_ptr<RemoteFiles> ReceiverConnection::makeFiles()
{
    if (protocol() == ReceiverProtocol::FtpTelnet)
        return std::make_unique<FtpRemoteFiles>();
    auto files = std::make_unique<SftpRemoteFiles>();
    files->setKnownHostsFile(platform::knownHostsFile());
    files->setHostKeyQuestion(askHostKey);
    files->setChangedKeyQuestion(askChangedHostKey);
    return files;
}

void ReceiverConnection::prepareSession(SshSession &session)
{
    session.setKnownHostsFile(platform::knownHostsFile());
    session.setHostKeyQuestion(askHostKey);
    session.setChangedKeyQuestion(askChangedHostKey);
}

// Only a refused login drops the kept passphrase; other errors keep it. The text is overwritten
// with spaces before it is cleared, and the cleared key name makes the next endpoint() ask again.
void ReceiverConnection::noteResult(const RemoteResult &result)
{
    if (result.error == RemoteError::LoginRefused) {
        m_passphrase.fill(QLatin1Char(' '));
        m_passphrase.clear();
        m_passphraseKey.clear();
    }
}

namespace {
// A box wide enough for a fingerprint on one line; window-modal, but it does not block: the session waits
// for the answer.
QMessageBox *hostKeyBox(QWidget *parent, QMessageBox::Icon icon, const QString &name, const QString &title,
                        const QString &text)
{
    // Heap-allocated and deleted when it closes. The object name lets tests find the box, and the
    // label's minimum width of 500 pixels keeps a fingerprint on one line.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 500px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
} // namespace

// open() returns at once. The answer comes from finished: true only for Yes, while No, Escape or
// closing the box all give false.
void ReceiverConnection::showHostKeyQuestion(const HostKeyQuestionInfo &info, std::function<void(bool)> answer)
{
    QMessageBox *box = hostKeyBox(&m_shell, QMessageBox::Question, QStringLiteral("hostKeyQuestion"),
                                  QStringLiteral("Unknown SSH host key"), ssh::hostKeyQuestionText(info));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [box, answer](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

// The refusal, with a way to accept the new key deliberately: a second question showing both
// fingerprints, No by default.
void ReceiverConnection::showChangedHostKey(const HostKeyQuestionInfo &info, const QList<HostKey> &stored,
                                            std::function<void(bool)> answer)
{
    // Each stored key becomes "TYPE FINGERPRINT" for the texts of both boxes.
    QStringList old;
    for (const HostKey &k : stored)
        old << k.type + QLatin1Char(' ') + k.fingerprint();
    QMessageBox *box = hostKeyBox(&m_shell, QMessageBox::Warning, QStringLiteral("hostKeyChanged"),
                                  QStringLiteral("SSH host key changed"), ssh::hostKeyChangedText(info, old));
    // Refuse is both the default and the Escape button, so Enter or Escape never accepts a changed
    // key.
    QPushButton *accept = box->addButton(QStringLiteral("Accept new key..."), QMessageBox::AcceptRole);
    QPushButton *refuse = box->addButton(QStringLiteral("Refuse"), QMessageBox::RejectRole);
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    // info and old are copied into the lambda because the box outlives this call. Any button but
    // Accept answers false at once; Accept opens a second box, and only Yes there answers true.
    connect(box, &QMessageBox::finished, this, [this, box, accept, info, old, answer](int) {
        if (box->clickedButton() != accept)
            return answer(false);
        QMessageBox *confirm = hostKeyBox(&m_shell, QMessageBox::Question, QStringLiteral("hostKeyReplace"),
                                          QStringLiteral("Replace the SSH host key"), ssh::hostKeyReplaceText(info, old));
        confirm->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        confirm->setDefaultButton(QMessageBox::No);
        connect(confirm, &QMessageBox::finished, this, [confirm, answer](int) {
            answer(confirm->clickedButton() == confirm->button(QMessageBox::Yes));
        });
        confirm->open();
    });
    box->open();
}
