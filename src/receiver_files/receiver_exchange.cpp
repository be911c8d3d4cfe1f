// The one-click exchange with the receiver: the steps after a login, each started once the previous one
// has completed and the client is idle (the Ftp tab may list a folder in between).
#include "receiver_exchange.h"
#include "receiver_files.h"

#include "ftp.h"

#include <QDir>
#include <QFile>

ReceiverExchange::ReceiverExchange(TMFtp &client, const QString &workingFolder, QObject *parent)
    : QObject(parent), m_ftp(client), m_workingFolder(workingFolder)
{
    for (int kind : {int(ntLoggedIn), int(ntDirectoryChanged), int(ntFileReceived), int(ntFileStored),
                     int(ntListingDone), int(ntFtpQuit)}) {
        const int slot = m_ftp.AddNotifyListener(kind, [this, kind](TMFtp *) {
            if (kind == ntLoggedIn)
                afterLogin();
            else if (kind == ntFtpQuit)
                onQuit();
            else
                onCompleted(kind);
        });
        if (slot > 0)
            m_notifySlots.append({kind, slot});
        else
            qWarning("ReceiverExchange: no free listener slot for notification %d", kind);
    }
    m_infoSlot = m_ftp.AddInfoListener([this](TMFtp *, FtpInfo kind, const QString &) {
        if (kind == ftpAlreadyBusy || kind == ftpServerDisconnected)
            m_refused = true;
    });
    m_errorSlot = m_ftp.AddErrorListener([this](TMFtp *, FtpError, const QString &text) {
        m_stepError = true;
        if (!text.isEmpty())
            m_errorText = text;
    });
    m_idleTimer.setInterval(20);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_ftp.Busy()) {
            m_idleTimer.stop();
            const auto next = std::exchange(m_idleNext, nullptr);
            if (next)
                next();
        } else if (m_idleDeadline.hasExpired()) {
            m_idleTimer.stop();
            m_idleNext = nullptr;
            failJob(QStringLiteral("The FTP client stayed busy for too long."));
        }
    });
}

ReceiverExchange::~ReceiverExchange()
{
    for (const auto &[kind, slot] : m_notifySlots)
        m_ftp.RemoveNotifyListener(kind, slot);
    if (m_infoSlot > 0)
        m_ftp.RemoveInfoListener(m_infoSlot);
    if (m_errorSlot > 0)
        m_ftp.RemoveErrorListener(m_errorSlot);
    if (m_step == Step::ListXmlFolder)
        m_ftp.Cache = m_savedCache;
}

QString ReceiverExchange::localXmlPath() const { return QDir(m_workingFolder).filePath(QStringLiteral("satellites.xml")); }

QString ReceiverExchange::localCardSharingPath() const
{
    return QDir(m_workingFolder).filePath(QStringLiteral("newcamd.list"));
}

void ReceiverExchange::logIn(const ReceiverLogin &login)
{
    m_ftp.SetServer(login.host);
    m_ftp.SetPortProperty(login.port);
    m_ftp.Username = login.user;
    m_ftp.Password = login.password;
    m_ftp.Account = login.account;
    m_ftp.Login();
}

void ReceiverExchange::getXml(const ReceiverLogin &login)
{
    PendingGetXml = true;
    logIn(login);
}

bool ReceiverExchange::putXml(const ReceiverLogin &login, const QStringList &lines, QString *error)
{
    if (!receiver_files::writeLfLines(localXmlPath(), lines, error))
        return false;
    m_putLines = lines;
    PendingPutXml = true;
    logIn(login);
    return true;
}

void ReceiverExchange::editCardSharing(const ReceiverLogin &login)
{
    PendingCardSharing = true;
    logIn(login);
}

void ReceiverExchange::afterLogin()
{
    m_idleTimer.stop();
    m_idleNext = nullptr;
    if (m_step == Step::ListXmlFolder)
        m_ftp.Cache = m_savedCache;
    m_jobs.clear();
    if (PendingGetXml)
        m_jobs.append(Job::GetXml);
    if (PendingCardSharing)
        m_jobs.append(Job::CardSharing);
    if (PendingPutXml)
        m_jobs.append(Job::PutXml);
    if (m_jobs.isEmpty()) {
        m_step = Step::Idle;
        return;
    }
    // The login folder is listed first, so the Ftp tab shows where the session starts.
    startStep(Step::ListLogin, [this] { m_ftp.Refresh(); });
}

void ReceiverExchange::nextJob()
{
    if (m_jobs.isEmpty()) {
        m_step = Step::Idle;
        emit finished();
        return;
    }
    m_job = m_jobs.takeFirst();
    const QString folder = m_job == Job::CardSharing ? keysFolder() : xmlFolder;
    startStep(Step::ChangeDir, [this, folder] { m_ftp.ChangeDirectory(folder); });
}

void ReceiverExchange::whenIdle(const std::function<void()> &next)
{
    m_idleNext = next;
    m_idleDeadline.setRemainingTime(idleTimeoutMs);
    m_idleTimer.start();
}

void ReceiverExchange::startStep(Step step, const std::function<void()> &call)
{
    m_step = step;
    whenIdle([this, step, call] {
        m_step = step;
        m_stepError = false;
        m_refused = false;
        m_errorText.clear();
        call();
        if (m_refused && m_step == step)
            failJob(m_ftp.Connected() ? QStringLiteral("The FTP client is busy.")
                                      : QStringLiteral("The FTP client is not connected."));
    });
}

QString ReceiverExchange::clientError(const QString &fallback) const
{
    QString text = fallback;
    const QString why = !m_errorText.isEmpty() ? m_errorText : m_ftp.LastReply();
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why.trimmed();
    return text;
}

void ReceiverExchange::failJob(const QString &message)
{
    if (m_step == Step::ListXmlFolder)
        m_ftp.Cache = m_savedCache;
    m_idleTimer.stop();
    m_idleNext = nullptr;
    m_step = Step::Idle;
    emit requestFailed(message);
    nextJob();
}

void ReceiverExchange::onQuit()
{
    if (m_step == Step::Idle)
        return;
    m_jobs.clear();
    failJob(QStringLiteral("The receiver closed the connection."));
}

void ReceiverExchange::onCompleted(int kind)
{
    // Only the completion of the step this exchange started counts; the Ftp tab's own operations pass by.
    if (m_idleTimer.isActive())
        return;
    switch (m_step) {
    case Step::ListLogin:
        if (kind == ntListingDone)
            nextJob(); // a failed listing of the login folder does not stop the requests
        return;
    case Step::ChangeDir:
        if (kind == ntDirectoryChanged)
            afterChangeDir();
        return;
    case Step::GetXml:
        if (kind != ntFileReceived)
            return;
        // Any completed download of satellites.xml serves the request; only a whole one reaches the pane.
        PendingGetXml = false;
        if (m_ftp.LastTransferOk()) {
            QStringList lines;
            QString error;
            if (receiver_files::readLines(localXmlPath(), &lines, &error))
                emit xmlReceived(lines);
            else
                return failJob(error);
            return nextJob();
        }
        return failJob(clientError(QStringLiteral("satellites.xml could not be fetched")));
    case Step::GetCardSharing:
        if (kind != ntFileReceived)
            return;
        if (m_ftp.LastTransferOk()) {
            emit cardSharingReceived(localCardSharingPath());
            return nextJob();
        }
        return failJob(clientError(QStringLiteral("newcamd.list could not be fetched")));
    case Step::ListXmlFolder:
        if (kind == ntListingDone)
            afterXmlFolderListed();
        return;
    case Step::Backup:
        if (kind != ntFileReceived)
            return;
        if (m_ftp.LastTransferOk())
            return startUpload();
        QFile::remove(m_backupPath);
        m_backupPath.clear();
        PendingPutXml = false;
        return failJob(clientError(QStringLiteral("The backup of the receiver's satellites.xml failed, so nothing "
                                                  "was uploaded")));
    case Step::PutXml:
        if (kind != ntFileStored)
            return;
        if (m_ftp.LastTransferOk()) {
            emit xmlStored();
            return nextJob();
        }
        return failJob(clientError(QStringLiteral("satellites.xml could not be uploaded")));
    case Step::Idle:
        return;
    }
}

void ReceiverExchange::afterChangeDir()
{
    const QString folder = m_job == Job::CardSharing ? keysFolder() : xmlFolder;
    if (m_stepError) {
        // A transfer in whatever folder is current would fetch or replace the wrong file.
        if (m_job == Job::PutXml)
            PendingPutXml = false;
        else if (m_job == Job::CardSharing)
            PendingCardSharing = false;
        else
            PendingGetXml = false;
        return failJob(clientError(QStringLiteral("Cannot change to the folder %1").arg(folder)));
    }
    switch (m_job) {
    case Job::GetXml:
        startStep(Step::GetXml, [this] { m_ftp.GetFile(QStringLiteral("satellites.xml"), localXmlPath()); });
        return;
    case Job::CardSharing:
        startStep(Step::GetCardSharing, [this] {
            // The old copy goes first, so the client asks nothing and the editor shows the receiver's copy.
            QFile::remove(localCardSharingPath());
            m_ftp.GetFile(QStringLiteral("newcamd.list"), localCardSharingPath());
            PendingCardSharing = false;
        });
        return;
    case Job::PutXml:
        // A fresh listing, not the cache: whether the receiver has a satellites.xml decides the backup.
        startStep(Step::ListXmlFolder, [this] {
            m_savedCache = m_ftp.Cache;
            m_ftp.Cache = false;
            m_ftp.Refresh();
        });
        return;
    }
}

void ReceiverExchange::afterXmlFolderListed()
{
    m_ftp.Cache = m_savedCache;
    if (m_stepError) {
        PendingPutXml = false;
        return failJob(clientError(QStringLiteral("Cannot list %1, so nothing was uploaded").arg(xmlFolder)));
    }
    m_backupPath.clear();
    const TMFtpFileInfoList &files = m_ftp.Files();
    bool present = false;
    for (int i = 0; i < files.Count() && !present; ++i)
        present = files.GetInfo(i).name == QLatin1String("satellites.xml");
    if (!present)
        return startUpload(); // a receiver without satellites.xml has nothing to lose
    m_backupPath = receiver_files::freeBackupPath(m_workingFolder, QStringLiteral("satellites.xml"), now());
    startStep(Step::Backup, [this] { m_ftp.GetFile(QStringLiteral("satellites.xml"), m_backupPath); });
}

void ReceiverExchange::startUpload()
{
    startStep(Step::PutXml, [this] {
        PendingPutXml = false;
        // A get served before the upload has replaced the local satellites.xml with the receiver's copy.
        QString error;
        if (!receiver_files::writeLfLines(localXmlPath(), m_putLines, &error))
            return failJob(error);
        m_ftp.PutFile(localXmlPath(), FileNameOfPath(localXmlPath()));
    });
}
