// The window's one-click commands with the receiver; thin: the receiver exchange does the work.
#include "receiver_commands.h"

#include "form1.h"
#include "ftp.h"
#include "ftp_messenger.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
#include "remote_browser.h"
#include "remote_editor.h"
#include "receiver_connection.h"
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "settings_store.h"
#include "setup_tab.h"
#include "receiver_connection.h"
#include "ssh_receiver_command.h"
#include "telnet_restart.h"
#include "transponders_tab.h"
#include "web_interface.h"
#include "ui_form1.h"

#include <QMessageBox>

ReceiverCommands::ReceiverCommands(TForm1 &shell) : QObject(&shell), m_shell(shell)
{
    // The exchange works on the Ftp tab's own client, so over FTP a login made here is the same
    // session the Ftp tab lists and later saves through.
    m_exchange = new ReceiverExchange(shell.ftp()->client(), shell.workingFolder(), this);
    // Default upload question: a modal box whose default button follows cancelIsDefault; only an
    // explicit Yes returns true, so closing the box counts as a refusal.
    confirmUpload = [this](const QString &question, bool cancelIsDefault) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Upload to Dreambox"), question,
                        QMessageBox::Yes | QMessageBox::Cancel, &m_shell);
        box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    };
    m_web = new ReceiverWebInterface(this);
    m_telnet = new TelnetRestart(this);
    m_sshRestart = new SshReceiverCommand(this);
    // Makes one yes/no question per title; the inner lambda keeps its own copy of the title, so it
    // still works after the constructor returns.
    const auto yesNo = [this](const QString &title) {
        return [this, title](const QString &question) {
            return QMessageBox::question(&m_shell, title, question) == QMessageBox::Yes;
        };
    };
    confirmRestart = yesNo(QStringLiteral("Restart the receiver's GUI"));
    confirmTelnetRestart = yesNo(QStringLiteral("Restart Enigma"));
    // Default override question: Cancel is the only standard button, next to the two replace
    // buttons; closing the box, Escape or Cancel all give OverrideChoice::Cancel.
    askOverride = [this](const QStringList &files) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Upload to Dreambox"),
                        QStringLiteral("The receiver reads %1 instead of the file in %2. Replace both (each "
                                       "with its own backup), or only the one in %2?")
                            .arg(files.join(QStringLiteral(", ")), m_exchange->xmlFolder),
                        QMessageBox::Cancel, &m_shell);
        QAbstractButton *both = box.addButton(QStringLiteral("Replace both"), QMessageBox::AcceptRole);
        QAbstractButton *only = box.addButton(QStringLiteral("Only ") + m_exchange->xmlFolder, QMessageBox::AcceptRole);
        box.exec();
        return int(box.clickedButton() == both   ? ReceiverExchange::OverrideChoice::ReplaceBoth
                   : box.clickedButton() == only ? ReceiverExchange::OverrideChoice::OnlySettingsFolder
                                                 : ReceiverExchange::OverrideChoice::Cancel);
    };
    // Asked when the web interface presents a certificate that is not the trusted one; only Yes
    // accepts it.
    m_web->acceptCertificate = [this](const QString &host, const QString &fingerprint) {
        return QMessageBox::question(&m_shell, QStringLiteral("Receiver's certificate"),
                                     QStringLiteral("The web interface at %1 shows a certificate of its own, "
                                                    "with the SHA-256 fingerprint\n%2.\nAccept it for this "
                                                    "receiver?")
                                         .arg(host, fingerprint))
               == QMessageBox::Yes;
    };
    // Saves an accepted certificate as "HOST FINGERPRINT" under "webcert", which settingsLogin
    // reads back. A failed write is only reported; the certificate is still accepted for the
    // current request.
    m_web->certificateAccepted = [this](const QString &host, const QString &fingerprint) {
        QString error;
        if (!SettingsStore().write(QStringLiteral("webcert"), host + QLatin1Char(' ') + fingerprint, &error))
            m_shell.desktop.showError(error);
    };
    // These adapters call the public members when the question comes, not when they are built, so
    // a test that replaces confirmUpload or askOverride after construction still reaches the
    // exchange.
    m_exchange->askOverride = [this](const QStringList &files) {
        return ReceiverExchange::OverrideChoice(askOverride(files));
    };
    m_exchange->askUpload = [this](const receiver_files::UploadSummary &summary) {
        return confirmUpload(summary.text(), summary.cancelByDefault());
    };
    connect(m_exchange, &ReceiverExchange::xmlStored, this, &ReceiverCommands::MFtp1XmlStored);
    connect(m_exchange, &ReceiverExchange::uploadCancelled, this, [this] {
        m_shell.setStatusPanel(0, QStringLiteral("Upload cancelled; nothing on the receiver changed."));
    });
    // A login that failed says so at once, whoever asked for it (Connect, Get, Upload, Edit card sharing).
    connect(m_exchange, &ReceiverExchange::loginFailed, this, [this](const QString &message) {
        // The window may have no connection object; when it has one, noteResult lets a refused SSH
        // login drop a passphrase kept for this run.
        if (m_shell.connection())
            m_shell.connection()->noteResult(m_exchange->lastLoginFailure());
        m_shell.setStatusPanel(0, message);
        m_shell.setTabStatus(TForm1::FtpPage, 0, message);
        // Remembered so that the next finished signal clears this exact text and nothing newer.
        m_loginFailureShown = message;
        m_shell.desktop.showError(message);
    });
    // A later login that served its requests: the Ftp tab no longer says the login failed (over FTP its
    // listing says where the session is; over SSH the exchange's own session lists nothing there).
    connect(m_exchange, &ReceiverExchange::finished, this, [this] {
        // Clears the Ftp tab's status only if it still shows this failure; a message set since
        // then is kept.
        if (!m_loginFailureShown.isEmpty() && m_shell.tabStatus(TForm1::FtpPage, 0) == m_loginFailureShown)
            m_shell.setTabStatus(TForm1::FtpPage, 0, QString());
        m_loginFailureShown.clear();
    });
    connect(m_telnet, &TelnetRestart::finished, this, [this](bool ok, const QString &message) {
        if (ok) {
            m_shell.setStatusPanel(0, QStringLiteral("Restart sent through Telnet"));
            m_shell.desktop.showMessage(QStringLiteral("\"%1\" was sent; the receiver's GUI starts again.")
                                            .arg(TelnetRestart::command()));
        }
        else
            m_shell.desktop.showError(message);
    });
    connect(m_sshRestart, &SshReceiverCommand::finished, this,
            [this](bool ok, const QString &message, const RemoteResult &result) {
                // The SSH result goes to the connection as a login result does, so a refused login
                // forgets the kept passphrase.
                m_shell.connection()->noteResult(result);
                if (!ok)
                    return m_shell.desktop.showError(message);
                m_shell.setStatusPanel(0, QStringLiteral("Restart sent through SSH"));
                m_shell.desktop.showMessage(QStringLiteral("\"%1\" was sent; the receiver's GUI starts again.")
                                                .arg(TelnetRestart::command()));
            });
    // Over FTP the Ftp tab's log shows the exchange's commands and replies; over SSH its own session's lines.
    connect(m_exchange, &ReceiverExchange::sessionLog, this, [this](SessionLogKind kind, const QString &line) {
        // Maps the exchange's log kinds onto the messenger's; any kind not listed is shown as an
        // error line.
        const MessengerLineKind shown = kind == SessionLogKind::Command  ? MessengerLineKind::Command
                                        : kind == SessionLogKind::Reply  ? MessengerLineKind::Reply
                                        : kind == SessionLogKind::Status ? MessengerLineKind::Status
                                                                         : MessengerLineKind::Error;
        m_shell.form()->MFtpMessenger1->AddLine(line, shown);
    });
    connect(m_exchange, &ReceiverExchange::xmlReceived, this, &ReceiverCommands::MFtp1XmlReceived);
    connect(m_exchange, &ReceiverExchange::cardSharingReceived, this, &ReceiverCommands::MFtp1CardSharingReceived);
    connect(m_exchange, &ReceiverExchange::requestFailed, this,
            [this](const QString &message) { m_shell.desktop.showError(message); });

    Ui::TForm1 *ui = shell.form();
    connect(ui->BitBtn9, &QToolButton::clicked, this, &ReceiverCommands::BitBtn9Click);
    connect(ui->BitBtn17, &QPushButton::clicked, this, &ReceiverCommands::BitBtn17Click);
    connect(ui->BitBtn18, &QPushButton::clicked, this, &ReceiverCommands::BitBtn18Click);
}

// The card-sharing list's place on the receiver, inside the exchange's keys folder.
QString ReceiverCommands::cardSharingRemotePath() const
{
    return remoteJoin(m_exchange->keysFolder, QStringLiteral("newcamd.list"));
}

// Builds the login from the Setup tab on every call, so each command uses the settings as they are
// now. It also copies the same address, login and ports into the exchange, the web interface and
// the Telnet restart, which is why offerReloadAndRestart calls it even though it drops the result.
ReceiverLogin ReceiverCommands::settingsLogin()
{
    const SetupTab *setup = m_shell.setup();
    ReceiverLogin login;
    login.host = setup->receiverAddress();
    // ftpPort is used only over FTP; the SSH branch below replaces it with the endpoint's port.
    login.port = ftpPort;
    login.user = setup->login();
    login.password = setup->password();
    login.account = setup->bouquetFolder();
    if (ReceiverConnection *connection = sshConnection()) {
        // Over SSH the exchange opens an SFTP session of its own for the requests; the Ftp tab keeps its own.
        login.remote = connection->endpoint();
        login.port = login.remote.port;
        // Each request gets a new file access from the connection, so the exchange's SFTP session
        // is separate from the Ftp tab's.
        login.remoteFiles = [connection] { return connection->makeFiles(); };
    } else {
        // Every login starts a new session: the Ftp tab drops the rows of the last session's folder now.
        m_shell.ftp()->panel().SessionStarting();
        m_shell.ftp()->client().Passive = setup->passiveFtp();
    }
    m_exchange->xmlFolder = setup->xmlFolder();
    m_exchange->setWorkingFolder(m_shell.workingFolder()); // known once the start-up steps ran
    m_exchange->bouquetFolder = setup->bouquetFolder();
    m_web->host = m_telnet->host = login.host;
    m_web->port = setup->webPort();
    m_web->https = setup->webHttps();
    // The certificate accepted once for this receiver: "webcert" holds "HOST FINGERPRINT".
    QString error;
    // A missing or unreadable "webcert" becomes an empty string, which splits into one element and
    // so trusts nothing. For example "receiver AA:BB" trusts "AA:BB" only while the Setup tab's
    // address is "receiver"; a value with any other number of spaces is not trusted either. Read
    // errors are ignored.
    const QStringList accepted = SettingsStore().read(QStringLiteral("webcert"), &error).value_or(QString())
                                     .split(QLatin1Char(' '));
    m_web->trustedFingerprint = accepted.size() == 2 && accepted[0] == login.host ? accepted[1] : QString();
    m_web->user = m_telnet->user = login.user;
    m_web->password = m_telnet->password = login.password;
    m_telnet->port = setup->telnetPort();
    return login;
}

// Null both when the window has no connection and when FTP is chosen.
ReceiverConnection *ReceiverCommands::sshConnection() const
{
    ReceiverConnection *connection = m_shell.connection();
    return connection && connection->isSsh() ? connection : nullptr;
}

// Over SSH the Ftp tab connects its own SFTP session; the exchange opens one only for its requests.
void ReceiverCommands::BitBtn9Click()
{
    // Over SSH the Connect button is handed to the Ftp tab, which opens and keeps its own SFTP
    // session.
    if (sshConnection())
        return m_shell.ftp()->connectWithSettings();
    m_exchange->logIn(settingsLogin());
}

// The result arrives later through xmlReceived, which fills the xml pane.
void ReceiverCommands::BitBtn17Click() { m_exchange->getXml(settingsLogin()); }

// The question comes once the receiver's copy is backed up (ReceiverExchange::askUpload), so it can
// compare the text with what the receiver has.
void ReceiverCommands::BitBtn18Click()
{
    // The pane's text is taken now. A false return means the upload could not start and is
    // reported here; otherwise the question, cancel and stored notices come later as signals.
    const QStringList lines = m_shell.transponders()->xmlPaneLines();
    QString error;
    if (!m_exchange->putXml(settingsLogin(), lines, &error))
        m_shell.desktop.showError(error);
}

void ReceiverCommands::Editcardsharing1Click()
{
    m_shell.form()->PageControl1->setCurrentIndex(2);
    // The editor's edited text is settled first: the list arrives in the same pane.
    m_shell.ftp()->panel().editor().SettleUnsaved([this] {
        const ReceiverLogin login = settingsLogin();
        // The local scratch file depends on host, port, user and remote path, and must be set
        // before editCardSharing so the download goes there.
        m_exchange->cardSharingPath = m_shell.ftp()->panel().editor().ScratchPathFor(
            login.host, login.port, login.user, cardSharingRemotePath());
        m_exchange->editCardSharing(login);
    });
}

void ReceiverCommands::offerReloadAndRestart()
{
    // Called only for its side effects on the web interface and Telnet settings; the returned
    // login is not used.
    settingsLogin(); // the web interface's address and login
    // Runs the same reload and restart offer as after an upload, with the same status text.
    MFtp1XmlStored();
}

void ReceiverCommands::MFtp1XmlReceived(const QStringList &lines)
{
    m_shell.transponders()->setXmlPaneLines(lines);
    m_shell.setStatusPanel(0, QStringLiteral("Got satellites.xml from %1 (%2 lines)")
                                  .arg(m_shell.setup()->receiverAddress()).arg(lines.size()));
}

void ReceiverCommands::MFtp1CardSharingReceived(const QString &localPath)
{
    // The editor takes the downloaded file as its local copy of the receiver's card-sharing list.
    m_shell.ftp()->panel().editor().AdoptLocalCopy(cardSharingRemotePath(), localPath);
    // Save stores through the Ftp tab's session: over FTP the exchange's login was that session; over SSH
    // the tab connects its own, as Connect would.
    if (sshConnection() && !m_shell.ftp()->browser().isConnected())
        m_shell.ftp()->connectWithSettings();
}

// The receiver reads satellites.xml anew: the transponders of known satellites at once, new satellites
// only after its GUI restarts.
QString ReceiverCommands::storedText() const
{
    // Lists every backup the exchange made in its last upload; with none, the text says the
    // receiver had nothing to keep.
    const QStringList backups = m_exchange->lastBackupPaths();
    if (backups.isEmpty())
        return QStringLiteral("satellites.xml uploaded; the receiver had none to keep.");
    return QStringLiteral("satellites.xml uploaded; the receiver's former copy is kept in ") + backups.join(QStringLiteral(", "));
}

void ReceiverCommands::MFtp1XmlStored()
{
    m_shell.setStatusPanel(0, storedText());
    // Asks the web interface to reload. Ok shows the upload text with the reply, StateFalse is
    // shown as "Reload failed", and any other kind shows its message as it is.
    m_web->reloadServices([this](const WebResult &r) {
        if (r.kind == WebResult::Ok)
            m_shell.desktop.showMessage(storedText() + QStringLiteral(".\n") + r.message);
        else
            m_shell.desktop.showError(r.kind == WebResult::StateFalse ? QStringLiteral("Reload failed: ") + r.message
                                                                       : r.message);
        // An unreachable web interface skips the restart question and offers the Telnet or SSH
        // restart instead.
        if (r.kind == WebResult::NotReachable)
            return restartThroughTelnet();
        // Reached after Ok and after any other failure that is not NotReachable: the restart
        // question is still asked.
        if (confirmRestart(QStringLiteral("New satellites appear on the receiver only after its GUI restarts. "
                                          "Restart it now?")))
            restartGui();
    });
}

void ReceiverCommands::restartGui()
{
    // Only NotReachable falls back to Telnet or SSH; any other failure is reported and nothing
    // else is tried.
    m_web->restartGui([this](const WebResult &r) {
        if (r.kind == WebResult::NotReachable)
            return restartThroughTelnet();
        if (r.kind != WebResult::Ok)
            m_shell.desktop.showError(r.message);
        else
            m_shell.setStatusPanel(0, QStringLiteral("Restart requested: the receiver's GUI starts again"));
    });
}

void ReceiverCommands::restartThroughTelnet()
{
    // Used without a null check; the question and the path taken depend on its protocol.
    ReceiverConnection *connection = m_shell.connection();
    const bool ssh = connection->isSsh();
    // The question names SSH or Telnet, but the command sent is TelnetRestart::command() in both
    // cases.
    if (!confirmTelnetRestart(QStringLiteral("The receiver's web interface is not reachable. Restart its GUI through "
                                             "%1 (\"%2\") instead?")
                                  .arg(ssh ? QStringLiteral("SSH") : QStringLiteral("Telnet"), TelnetRestart::command())))
        return;
    // Over FTP the Telnet restart uses the host, login and port that settingsLogin copied into it.
    if (!ssh)
        return m_telnet->start();
    // endpoint() may ask for a key passphrase here. The prepared session uses the connection's
    // known-hosts file and host-key questions.
    m_sshRestart->endpoint = connection->endpoint();
    m_sshRestart->prepareSession = [connection](SshSession &session) { connection->prepareSession(session); };
    m_sshRestart->start(TelnetRestart::command());
}
