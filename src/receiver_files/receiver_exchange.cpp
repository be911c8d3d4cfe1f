// The one-click exchange with the receiver: the steps after a login, each started once the previous one
// has completed and the client is idle (the Ftp tab may list a folder in between).
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "satellites_check.h"

#include "ftp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ReceiverExchange::ReceiverExchange(TMFtp &client, const QString &workingFolder, QObject *parent)
    : QObject(parent), m_ftp(client), m_ftpAlive(&client), m_workingFolder(workingFolder)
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
    m_errorSlot = m_ftp.AddErrorListener([this](TMFtp *, FtpError kind, const QString &text) {
        m_stepError = true;
        if (!text.isEmpty())
            m_errorText = text;
        onClientError(int(kind), text);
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
    if (!m_ftpAlive)
        return; // the client went first, and its listener tables with it
    for (const auto &[kind, slot] : m_notifySlots)
        m_ftp.RemoveNotifyListener(kind, slot);
    if (m_infoSlot > 0)
        m_ftp.RemoveInfoListener(m_infoSlot);
    if (m_errorSlot > 0)
        m_ftp.RemoveErrorListener(m_errorSlot);
    restoreCache();
}

QString ReceiverExchange::localXmlPath() const { return QDir(m_workingFolder).filePath(QStringLiteral("satellites.xml")); }

QString ReceiverExchange::localCardSharingPath() const
{
    return !cardSharingPath.isEmpty() ? cardSharingPath : QDir(m_workingFolder).filePath(QStringLiteral("newcamd.list"));
}

void ReceiverExchange::logIn(const ReceiverLogin &login)
{
    m_loginWanted = true;
    m_loginRefused = false;
    m_loginError.clear();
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

// An error before the login completed: remember it for the message. A refused user name or password is
// said at once, in the window's words.
void ReceiverExchange::onClientError(int kind, const QString &text)
{
    if (!m_loginWanted || m_ftp.LoggedIn())
        return;
    m_loginError = !text.isEmpty() ? text : m_ftp.LastReply().trimmed();
    if (!m_ftp.Connected()) {
        // No connection came up (refused, unknown host): nothing follows, not even the end of a session.
        QMetaObject::invokeMethod(this, [this] {
            if (m_ftpAlive && m_loginWanted && !m_ftp.Connected() && !m_ftp.LoggedIn())
                loginEnded();
        }, Qt::QueuedConnection);
        return;
    }
    if (kind == ftpLoginRefused && !m_loginRefused) {
        // The client ends such a login at once (a retry would only get the account locked); the end of the
        // session that follows drops the armed requests without a second message.
        m_loginRefused = true;
        emit loginFailed(QStringLiteral("Login refused by %1: wrong user name or password").arg(m_ftp.Server()));
    }
}

void ReceiverExchange::dropArmed()
{
    PendingGetXml = PendingPutXml = PendingCardSharing = false;
}

void ReceiverExchange::clearFlag(Job job)
{
    switch (job) {
    case Job::GetXml: PendingGetXml = false; break;
    case Job::CardSharing: PendingCardSharing = false; break;
    case Job::PutXml: PendingPutXml = false; break;
    }
}

void ReceiverExchange::afterLogin()
{
    const bool ours = std::exchange(m_loginWanted, false);
    m_idleTimer.stop();
    m_idleNext = nullptr;
    restoreCache();
    m_jobs.clear();
    if (PendingGetXml)
        m_jobs.append(Job::GetXml);
    if (PendingCardSharing)
        m_jobs.append(Job::CardSharing);
    if (PendingPutXml)
        m_jobs.append(Job::PutXml);
    if (m_jobs.isEmpty() && !ours) {
        m_step = Step::Idle;
        return;
    }
    // The login folder is listed first, also with nothing armed, so the Ftp tab shows where the session starts.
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
    if (m_job == Job::PutXml) {
        m_uploadAsked = false;
        m_backupPaths.clear();
        m_overrides.clear();
        m_targets = {xmlFolder};
        m_probes.clear();
        for (const QString &f : {overrideFolder(), bouquetFolder})
            if (!f.isEmpty() && !sameFolder(f, xmlFolder) && !std::any_of(m_probes.cbegin(), m_probes.cend(),
                                                                          [&](const QString &p) { return sameFolder(p, f); }))
                m_probes << f;
        return nextProbe();
    }
    m_folder = m_job == Job::CardSharing ? keysFolder() : xmlFolder;
    startStep(Step::ChangeDir, [this] { m_ftp.ChangeDirectory(m_folder); });
}

bool ReceiverExchange::sameFolder(const QString &a, const QString &b)
{
    const auto norm = [](QString f) {
        while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
            f.chop(1);
        return f;
    };
    return norm(a) == norm(b);
}

void ReceiverExchange::nextProbe()
{
    if (m_probes.isEmpty())
        return afterProbes();
    m_folder = m_probes.takeFirst();
    startStep(Step::ProbeDir, [this] { m_ftp.ChangeDirectory(m_folder); });
}

void ReceiverExchange::afterProbes()
{
    if (!m_overrides.isEmpty()) {
        QStringList files;
        for (const QString &f : m_overrides)
            files << remoteFile(f);
        const OverrideChoice choice = askOverride ? askOverride(files) : OverrideChoice::OnlySettingsFolder;
        if (choice == OverrideChoice::Cancel) {
            PendingPutXml = false;
            m_step = Step::Idle;
            return nextJob();
        }
        if (choice == OverrideChoice::ReplaceBoth)
            m_targets += m_overrides;
        else
            emit overrideLeft(files);
    }
    nextTarget();
}

void ReceiverExchange::nextTarget()
{
    if (m_targets.isEmpty()) {
        emit xmlStored();
        return nextJob();
    }
    m_folder = m_targets.takeFirst();
    startStep(Step::ChangeDir, [this] { m_ftp.ChangeDirectory(m_folder); });
}

QString ReceiverExchange::remoteFile(const QString &folder)
{
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + QStringLiteral("satellites.xml");
}

bool ReceiverExchange::listedXml() const
{
    const TMFtpFileInfoList &files = m_ftp.Files();
    for (int i = 0; i < files.Count(); ++i)
        if (files.GetInfo(i).name == QLatin1String("satellites.xml"))
            return true;
    return false;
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
        if (m_refused && m_step == step && step == Step::ListLogin)
            return nextJob(); // the login folder is only shown; a refusal stops no request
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
    // Whatever ended the request, it is not served later by some other login.
    if (m_step != Step::Idle && m_step != Step::ListLogin)
        clearFlag(m_job);
    restoreCache();
    m_idleTimer.stop();
    m_idleNext = nullptr;
    m_step = Step::Idle;
    emit requestFailed(message);
    nextJob();
}

// The login never completed: what it was to serve is dropped, and the window says why once.
void ReceiverExchange::loginEnded()
{
    m_loginWanted = false;
    const bool armed = PendingGetXml || PendingPutXml || PendingCardSharing;
    dropArmed();
    if (!m_loginRefused)
        emit loginFailed(QStringLiteral("Cannot log in to %1:%2%3%4")
                             .arg(m_ftp.Server())
                             .arg(m_ftp.Port())
                             .arg(m_loginError.isEmpty() ? QString() : QStringLiteral(": ") + m_loginError,
                                  armed ? QStringLiteral(". Nothing was fetched or sent.") : QString()));
}

void ReceiverExchange::onQuit()
{
    if (m_loginWanted)
        return loginEnded();
    if (m_step == Step::Idle && !m_idleTimer.isActive()) {
        dropArmed();
        return;
    }
    m_jobs.clear();
    dropArmed();
    failJob(QStringLiteral("The receiver %1 closed the connection; the request was not finished.").arg(m_ftp.Server()));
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
    case Step::ProbeDir:
        if (kind != ntDirectoryChanged)
            return;
        if (m_stepError)
            return nextProbe(); // no such folder: nothing there to override
        startStep(Step::ProbeList, [this] {
            freshListing();
        });
        return;
    case Step::ProbeList:
        if (kind != ntListingDone)
            return;
        restoreCache();
        if (!m_stepError && listedXml())
            m_overrides << m_folder;
        return nextProbe();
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
        m_backupPaths.removeAll(m_backupPath);
        m_backupPath.clear();
        PendingPutXml = false;
        return failJob(clientError(QStringLiteral("The backup of the receiver's %1 failed, so it was not replaced")
                                       .arg(remoteFile(m_folder))));
    case Step::PutXml:
        if (kind != ntFileStored)
            return;
        if (m_ftp.LastTransferOk())
            return nextTarget();
        return failJob(clientError(QStringLiteral("%1 could not be uploaded").arg(remoteFile(m_folder))));
    case Step::Idle:
        return;
    }
}

void ReceiverExchange::afterChangeDir()
{
    const QString folder = m_folder;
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
            QDir().mkpath(QFileInfo(localCardSharingPath()).absolutePath());
            QFile::remove(localCardSharingPath());
            m_ftp.GetFile(QStringLiteral("newcamd.list"), localCardSharingPath());
            PendingCardSharing = false;
        });
        return;
    case Job::PutXml:
        // A fresh listing, not the cache: whether the receiver has a satellites.xml decides the backup.
        startStep(Step::ListXmlFolder, [this] {
            freshListing();
        });
        return;
    }
}

void ReceiverExchange::freshListing()
{
    if (!m_cacheOverridden) {
        m_savedCache = m_ftp.Cache;
        m_cacheOverridden = true;
    }
    m_ftp.Cache = false;
    m_ftp.Refresh();
}

void ReceiverExchange::restoreCache()
{
    if (m_cacheOverridden)
        m_ftp.Cache = m_savedCache;
    m_cacheOverridden = false;
}

void ReceiverExchange::afterXmlFolderListed()
{
    restoreCache();
    if (m_stepError) {
        PendingPutXml = false;
        return failJob(clientError(QStringLiteral("Cannot list %1, so nothing was uploaded").arg(m_folder)));
    }
    m_backupPath.clear();
    if (!listedXml())
        return startUpload(); // a receiver without satellites.xml has nothing to lose
    // The settings' folder's copy keeps the plain name; another folder's names its folder, so two never collide.
    QString backedUp = QStringLiteral("satellites.xml");
    if (!sameFolder(m_folder, xmlFolder)) {
        QString tag = m_folder;
        tag.replace(QLatin1Char('/'), QLatin1Char('-'));
        while (tag.startsWith(QLatin1Char('-')))
            tag.remove(0, 1);
        while (tag.endsWith(QLatin1Char('-')))
            tag.chop(1);
        backedUp += QLatin1Char('.') + tag;
    }
    m_backupPath = receiver_files::freeBackupPath(m_workingFolder, backedUp, now());
    m_backupPaths << m_backupPath;
    startStep(Step::Backup, [this] { m_ftp.GetFile(QStringLiteral("satellites.xml"), m_backupPath); });
}

// The question before anything is replaced: once per upload, after the first backup, so it can say
// what the receiver has now.
bool ReceiverExchange::askBeforeUpload()
{
    if (std::exchange(m_uploadAsked, true) || !askUpload)
        return true;
    QStringList targets{remoteFile(m_folder)};
    for (const QString &t : std::as_const(m_targets))
        targets << remoteFile(t);
    // The receiver's current copy is the backup just taken (none when it had no satellites.xml).
    QByteArray current;
    QFile backup(m_backupPath);
    const bool hasFile = !m_backupPath.isEmpty() && backup.open(QIODevice::ReadOnly);
    if (hasFile)
        current = backup.read(satcheck::kMaxBytes + 1);
    const receiver_files::UploadSummary summary = receiver_files::summarizeUpload(targets, m_putLines, hasFile, current);
    if (askUpload(summary))
        return true;
    // Nothing was replaced, so nothing needs a backup.
    for (const QString &b : std::as_const(m_backupPaths))
        QFile::remove(b);
    m_backupPaths.clear();
    m_backupPath.clear();
    return false;
}

void ReceiverExchange::startUpload()
{
    startStep(Step::PutXml, [this] {
        if (!askBeforeUpload()) {
            PendingPutXml = false;
            m_step = Step::Idle;
            m_targets.clear();
            emit uploadCancelled();
            return nextJob();
        }
        PendingPutXml = false;
        // A get served before the upload has replaced the local satellites.xml with the receiver's copy.
        QString error;
        if (!receiver_files::writeLfLines(localXmlPath(), m_putLines, &error))
            return failJob(error);
        m_ftp.PutFile(localXmlPath(), FileNameOfPath(localXmlPath()));
    });
}
