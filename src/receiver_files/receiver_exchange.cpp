// The one-click exchange with the receiver: the steps after a login, each started once the previous one
// has completed and the client is idle (the Ftp tab may list a folder in between).
#include "receiver_exchange.h"
#include "receiver_files.h"
#include "satellites_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ReceiverExchange::ReceiverExchange(TMFtp &client, const QString &workingFolder, QObject *parent)
    : ReceiverExchange(workingFolder, parent)
{
    m_ftpLink = std::make_unique<FtpReceiverLink>(client);
    m_link = m_ftpLink.get();
    attach(*m_ftpLink);
}

ReceiverExchange::ReceiverExchange(const QString &workingFolder, QObject *parent)
    : QObject(parent), m_workingFolder(workingFolder)
{
    m_idleTimer.setInterval(20);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { idleTick(); });
}

ReceiverExchange::~ReceiverExchange() = default;

void ReceiverExchange::attach(ReceiverLink &link)
{
    ReceiverLink *from = &link;
    ReceiverLink::Sink sink;
    sink.event = [this, from](ReceiverLink::Event e) { onEvent(from, e); };
    sink.refused = [this, from] {
        if (from == m_link)
            m_refused = true;
    };
    sink.error = [this, from](bool loginRefused, const QString &text) {
        if (from != m_link)
            return;
        m_stepError = true;
        if (!text.isEmpty())
            m_errorText = text;
        onClientError(loginRefused, text);
    };
    link.setSink(std::move(sink));
}

void ReceiverExchange::idleTick()
{
    if (!m_link || !m_link->busy()) {
        m_idleTimer.stop();
        const auto next = std::exchange(m_idleNext, nullptr);
        if (next)
            next();
    } else if (m_idleDeadline.hasExpired()) {
        m_idleTimer.stop();
        m_idleNext = nullptr;
        failJob(QStringLiteral("The %1 stayed busy for too long.").arg(m_link->name()));
    }
}

RemoteReceiverLink &ReceiverExchange::remoteLink()
{
    if (!m_remoteLink) {
        m_remoteLink = std::make_unique<RemoteReceiverLink>();
        m_remoteLink->log = [this](SessionLogKind kind, const QString &line) { emit sessionLog(kind, line); };
        attach(*m_remoteLink);
    }
    return *m_remoteLink;
}

void ReceiverExchange::setActivity(std::function<void()> activity) { remoteLink().activity = std::move(activity); }

// Only the link the last login went over is listened to; a login on the other one (the Ftp tab's Connect
// after the choice of protocol changed) takes over when nothing runs.
void ReceiverExchange::onEvent(ReceiverLink *from, ReceiverLink::Event event)
{
    if (from != m_link) {
        if (event != ReceiverLink::Event::LoggedIn)
            return;
        if (running()) {
            // The choice of protocol changed while the other link served: what was armed waits for the next
            // login, and no session of the exchange's own stays open meanwhile.
            from->served(false);
            return;
        }
        m_link = from;
    }
    switch (event) {
    case ReceiverLink::Event::LoggedIn: return afterLogin();
    case ReceiverLink::Event::Quit: return onQuit();
    default: return onCompleted(event);
    }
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
    if (login.remoteFiles || !m_ftpLink) {
        if (!running())
            m_link = &remoteLink();
        remoteLink().logIn(login);
        return;
    }
    if (!running())
        m_link = m_ftpLink.get();
    m_ftpLink->logIn(login);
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
void ReceiverExchange::onClientError(bool loginRefused, const QString &text)
{
    if (!m_loginWanted || m_link->loggedIn())
        return;
    m_loginError = !text.isEmpty() ? text : m_link->lastReply().trimmed();
    if (loginRefused && !m_loginRefused) {
        // The client ends such a login at once (a retry would only get the account locked); the end of the
        // session that follows drops the armed requests without a second message.
        m_loginRefused = true;
        emit loginFailed(m_link->loginRefusedText());
    }
    if (!m_link->connected()) {
        // No connection came up (refused, unknown host, host key, login over SSH): nothing follows, not even
        // the end of a session.
        ReceiverLink *link = m_link;
        QMetaObject::invokeMethod(this, [this, link] {
            if (link == m_link && m_loginWanted && !m_link->connected() && !m_link->loggedIn())
                loginEnded();
        }, Qt::QueuedConnection);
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
    m_link->restoreCache();
    m_jobs.clear();
    if (PendingGetXml)
        m_jobs.append(Job::GetXml);
    if (PendingCardSharing)
        m_jobs.append(Job::CardSharing);
    if (PendingPutXml)
        m_jobs.append(Job::PutXml);
    if (m_jobs.isEmpty() && !ours) {
        m_step = Step::Idle;
        m_link->served(false);
        return;
    }
    // The login folder is listed first, also with nothing armed, so the Ftp tab shows where the session starts.
    startStep(Step::ListLogin, [this] { m_link->list(false); });
}

void ReceiverExchange::nextJob()
{
    if (m_jobs.isEmpty()) {
        m_step = Step::Idle;
        emit finished();
        m_link->served(anyArmed());
        return;
    }
    m_job = m_jobs.takeFirst();
    if (m_job == Job::PutXml) {
        m_uploadAsked = false;
        m_backupPaths.clear();
        m_overrides.clear();
        m_targets = {xmlFolder};
        m_probes.clear();
        for (const QString &f : {overrideFolder, bouquetFolder})
            if (!f.isEmpty() && !sameFolder(f, xmlFolder) && !std::any_of(m_probes.cbegin(), m_probes.cend(),
                                                                          [&](const QString &p) { return sameFolder(p, f); }))
                m_probes << f;
        return nextProbe();
    }
    m_folder = m_job == Job::CardSharing ? keysFolder : xmlFolder;
    startStep(Step::ChangeDir, [this] { m_link->changeDirectory(m_folder); });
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
    startStep(Step::ProbeDir, [this] { m_link->changeDirectory(m_folder); });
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
    startStep(Step::ChangeDir, [this] { m_link->changeDirectory(m_folder); });
}

QString ReceiverExchange::remoteFile(const QString &folder)
{
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + QStringLiteral("satellites.xml");
}

bool ReceiverExchange::listedXml() const { return m_link->listed(QStringLiteral("satellites.xml")); }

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
            failJob((m_link->connected() ? QStringLiteral("The %1 is busy.") : QStringLiteral("The %1 is not connected."))
                        .arg(m_link->name()));
    });
}

QString ReceiverExchange::clientError(const QString &fallback) const
{
    QString text = fallback;
    const QString why = !m_errorText.isEmpty() ? m_errorText : m_link->lastReply();
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why.trimmed();
    return text;
}

void ReceiverExchange::failJob(const QString &message)
{
    // Whatever ended the request, it is not served later by some other login.
    if (m_step != Step::Idle && m_step != Step::ListLogin)
        clearFlag(m_job);
    m_link->restoreCache();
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
                             .arg(m_link->server())
                             .arg(m_link->port())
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
    failJob(QStringLiteral("The receiver %1 closed the connection; the request was not finished.").arg(m_link->server()));
}

void ReceiverExchange::onCompleted(ReceiverLink::Event kind)
{
    // Only the completion of the step this exchange started counts; the Ftp tab's own operations pass by.
    if (m_idleTimer.isActive())
        return;
    switch (m_step) {
    case Step::ListLogin:
        if (kind == ReceiverLink::Event::ListingDone)
            nextJob(); // a failed listing of the login folder does not stop the requests
        return;
    case Step::ChangeDir:
        if (kind == ReceiverLink::Event::DirectoryChanged)
            afterChangeDir();
        return;
    case Step::GetXml:
        if (kind != ReceiverLink::Event::FileReceived)
            return;
        // Any completed download of satellites.xml serves the request; only a whole one reaches the pane.
        PendingGetXml = false;
        if (m_link->lastTransferOk()) {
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
        if (kind != ReceiverLink::Event::FileReceived)
            return;
        if (m_link->lastTransferOk()) {
            emit cardSharingReceived(localCardSharingPath());
            return nextJob();
        }
        return failJob(clientError(QStringLiteral("newcamd.list could not be fetched")));
    case Step::ProbeDir:
        if (kind != ReceiverLink::Event::DirectoryChanged)
            return;
        if (m_stepError)
            return nextProbe(); // no such folder: nothing there to override
        startStep(Step::ProbeList, [this] { m_link->list(true); });
        return;
    case Step::ProbeList:
        if (kind != ReceiverLink::Event::ListingDone)
            return;
        m_link->restoreCache();
        if (!m_stepError && listedXml())
            m_overrides << m_folder;
        return nextProbe();
    case Step::ListXmlFolder:
        if (kind == ReceiverLink::Event::ListingDone)
            afterXmlFolderListed();
        return;
    case Step::Backup:
        if (kind != ReceiverLink::Event::FileReceived)
            return;
        if (m_link->lastTransferOk())
            return startUpload();
        QFile::remove(m_backupPath);
        m_backupPaths.removeAll(m_backupPath);
        m_backupPath.clear();
        PendingPutXml = false;
        return failJob(clientError(QStringLiteral("The backup of the receiver's %1 failed, so it was not replaced")
                                       .arg(remoteFile(m_folder))));
    case Step::PutXml:
        if (kind != ReceiverLink::Event::FileStored)
            return;
        if (m_link->lastTransferOk())
            return nextTarget();
    {
        // The upload writes over the receiver's file: a cut one may leave it short, and the user needs the backup.
        QString message = clientError(QStringLiteral("%1 could not be uploaded").arg(remoteFile(m_folder)));
        if (!m_backupPath.isEmpty())
            message += QStringLiteral(". The receiver's copy may be incomplete now; its former copy is kept in %1")
                           .arg(QDir::toNativeSeparators(m_backupPath));
        return failJob(message);
    }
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
        startStep(Step::GetXml, [this] { m_link->getFile(QStringLiteral("satellites.xml"), localXmlPath()); });
        return;
    case Job::CardSharing:
        startStep(Step::GetCardSharing, [this] {
            // The old copy goes first, so the client asks nothing and the editor shows the receiver's copy.
            QDir().mkpath(QFileInfo(localCardSharingPath()).absolutePath());
            QFile::remove(localCardSharingPath());
            m_link->getFile(QStringLiteral("newcamd.list"), localCardSharingPath());
            PendingCardSharing = false;
        });
        return;
    case Job::PutXml:
        // A fresh listing, not the cache: whether the receiver has a satellites.xml decides the backup.
        startStep(Step::ListXmlFolder, [this] { m_link->list(true); });
        return;
    }
}

void ReceiverExchange::afterXmlFolderListed()
{
    m_link->restoreCache();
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
    startStep(Step::Backup, [this] { m_link->getFile(QStringLiteral("satellites.xml"), m_backupPath); });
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
        m_link->putFile(localXmlPath(), QFileInfo(localXmlPath()).fileName());
    });
}
