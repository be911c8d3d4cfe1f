// The window's one-click commands with the receiver; thin: the receiver exchange does the work.
#include "receiver_commands.h"

#include "form1.h"
#include "ftp_tab.h"
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "setup_tab.h"
#include "transponders_tab.h"
#include "ui_form1.h"

#include <QMessageBox>

ReceiverCommands::ReceiverCommands(TForm1 &shell) : QObject(&shell), m_shell(shell)
{
    m_exchange = new ReceiverExchange(shell.ftp()->client(), shell.workingFolder(), this);
    confirmUpload = [this](const QString &question) {
        return QMessageBox::question(&m_shell, QStringLiteral("Upload to Dreambox"), question)
               == QMessageBox::Yes;
    };
    connect(m_exchange, &ReceiverExchange::xmlReceived, this, &ReceiverCommands::MFtp1XmlReceived);
    connect(m_exchange, &ReceiverExchange::cardSharingReceived, this, &ReceiverCommands::MFtp1CardSharingReceived);
    connect(m_exchange, &ReceiverExchange::requestFailed, this,
            [this](const QString &message) { m_shell.desktop.showError(message); });

    Ui::TForm1 *ui = shell.form();
    connect(ui->BitBtn9, &QToolButton::clicked, this, &ReceiverCommands::BitBtn9Click);
    connect(ui->BitBtn17, &QPushButton::clicked, this, &ReceiverCommands::BitBtn17Click);
    connect(ui->BitBtn18, &QPushButton::clicked, this, &ReceiverCommands::BitBtn18Click);
}

ReceiverLogin ReceiverCommands::settingsLogin()
{
    const SetupTab *setup = m_shell.setup();
    ReceiverLogin login;
    login.host = setup->receiverAddress();
    login.port = ftpPort;
    login.user = setup->login();
    login.password = setup->password();
    login.account = setup->bouquetFolder();
    m_exchange->xmlFolder = setup->xmlFolder();
    m_exchange->setWorkingFolder(m_shell.workingFolder()); // known once the start-up steps ran
    return login;
}

void ReceiverCommands::BitBtn9Click() { m_exchange->logIn(settingsLogin()); }

void ReceiverCommands::BitBtn17Click() { m_exchange->getXml(settingsLogin()); }

void ReceiverCommands::BitBtn18Click()
{
    const QStringList lines = m_shell.transponders()->xmlPaneLines();
    // An empty or broken satellites.xml leaves the receiver without satellites: ask first.
    const receiver_files::XmlCheck check = receiver_files::checkSatellitesXml(lines.join(QLatin1Char('\n')));
    if (check != receiver_files::XmlCheck::Ok
        && !confirmUpload(receiver_files::xmlCheckMessage(check) + QStringLiteral("\n\nUpload it anyway?")))
        return;
    QString error;
    if (!m_exchange->putXml(settingsLogin(), lines, &error))
        m_shell.desktop.showError(error);
}

void ReceiverCommands::Editcardsharing1Click()
{
    m_shell.form()->PageControl1->setCurrentIndex(2);
    m_exchange->editCardSharing(settingsLogin());
}

void ReceiverCommands::MFtp1XmlReceived(const QStringList &lines) { m_shell.transponders()->setXmlPaneLines(lines); }

void ReceiverCommands::MFtp1CardSharingReceived(const QString &localPath)
{
    QStringList lines;
    QString error;
    if (!receiver_files::readLines(localPath, &lines, &error)) {
        m_shell.desktop.showError(error);
        return;
    }
    m_shell.ftp()->setEditorFile(localPath);
    m_shell.ftp()->setEditorText(lines.join(QLatin1Char('\n')));
}
