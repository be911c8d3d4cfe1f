/*
 * Keeps one receiver password, either in the system keychain through QtKeychain or only in memory.
 * The first read, migrate or write decides the backend once, with a blocking keychain read that is
 * limited to ten seconds. Every write first updates the session copy, then sends it to the
 * keychain in the background, one job at a time; texts typed during a job are coalesced into one
 * follow-up job. A failing job demotes the store to SessionOnly. Each decision or demotion is
 * announced with backendChanged.
 */
#include "password_store.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Sarvento");
const QString kKey = QStringLiteral("pas");
constexpr int kKeychainTimeoutMs = 10000;

// Runs a keychain job to its end while the event loop keeps running. Returns false on a time-out.
bool runJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
    // The job lives on the caller's stack, and error() and textData() are read after it ends, so
    // it must not delete itself.
    job.setAutoDelete(false);
    job.start();
    timeout.start(kKeychainTimeoutMs);
    // When the job finishes inside start(), quit() fires before exec() runs and is lost; the flag
    // keeps the loop from then waiting for the full time-out.
    if (!finished)
        loop.exec();
    return finished;
}
} // namespace

PasswordStore &PasswordStore::instance()
{
    static PasswordStore store;
    return store;
}

void PasswordStore::detect()
{
    // Detection runs only once; every later call returns at once.
    if (m_backend != Backend::Unknown)
        return;
    if (qEnvironmentVariable("SARVENTO_KEYCHAIN") == QLatin1String("off")) {
        m_backend = Backend::SessionOnly;
        emit backendChanged();
        return;
    }
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(kKey);
    const bool done = runJob(job);
    // EntryNotFound still means the keychain answered, so an empty store counts as reachable.
    const bool reachable = done && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    m_backend = reachable ? Backend::Keychain : Backend::SessionOnly;
    // A text already written or migrated this session is not overwritten by the older keychain
    // value.
    if (reachable && job.error() == QKeychain::NoError && !m_session)
        m_session = job.textData();
    emit backendChanged();
}

std::optional<QString> PasswordStore::read()
{
    detect();
    return m_session;
}

bool PasswordStore::writeNow(const QString &text)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(kKey);
    job.setTextData(text);
    return runJob(job) && job.error() == QKeychain::NoError;
}

// The session copy always takes the text. True only when the backend is Keychain and the blocking
// write succeeds, so SessionOnly always gives false.
bool PasswordStore::migrate(const QString &text)
{
    detect();
    m_session = text;
    return m_backend == Backend::Keychain && writeNow(text);
}

void PasswordStore::write(const QString &text)
{
    m_session = text;
    if (m_backend == Backend::Unknown)
        detect();
    if (m_backend != Backend::Keychain)
        return;
    // While a job is running, only the flag is set. That job's finished handler then starts one
    // more job with the newest text.
    m_dirty = true;
    if (!m_writing)
        startWrite();
}

void PasswordStore::startWrite()
{
    // Cleared before the job starts, so a write that arrives during the job sets it again.
    m_dirty = false;
    m_writing = true;
    auto *job = new QKeychain::WritePasswordJob(kService, this);
    job->setKey(kKey);
    job->setTextData(m_session.value_or(QString()));
    // Typing "a", "ab" and "abc" quickly gives this: the first job writes "a", the later two set
    // m_dirty, and the second job writes "abc".
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *j) {
        m_writing = false;
        // A failure also drops any pending coalesced text from the keychain, though the session
        // copy keeps it.
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound) {
            // The credential store went away: keep the password for this session and say so.
            m_backend = Backend::SessionOnly;
            emit backendChanged();
            return;
        }
        if (m_dirty)
            startWrite();
    });
    job->start();
}

void PasswordStore::flush()
{
    // Polls every 20 ms with events running, so finished handlers can run. A handler that starts a
    // follow-up write keeps the wait going.
    while (m_writing) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

PasswordStore::Backend PasswordStore::backend()
{
    return m_backend;
}

QString PasswordStore::backendText()
{
    switch (m_backend) {
    case Backend::Keychain:
        return QStringLiteral("Kept in the system keychain.");
    case Backend::SessionOnly:
        return QStringLiteral("No keychain: kept for this session only.");
    case Backend::Unknown:
        break;
    }
    return QString();
}
