// One command on the receiver over SSH.
#include "ssh_receiver_command.h"

#include "ssh_command.h"

namespace {
// Only this many bytes of the command's standard error are kept for the failure message; the rest
// is dropped.
constexpr qsizetype kMaxErrorText = 2000;
}

SshReceiverCommand::SshReceiverCommand(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // The deadline runs only from the session's opening on (see the open callback), so a host-key
    // question before that can wait. When it fires, the run ends as TimedOut with an empty message
    // in the result.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        end(false, QStringLiteral("SSH: the receiver did not answer in time"), {RemoteError::TimedOut, QString()});
    });
}

SshReceiverCommand::~SshReceiverCommand() = default;

void SshReceiverCommand::start(const QString &command)
{
    // A session from an earlier start is released later rather than at once. Its late results are
    // ignored because each callback compares its captured session with m_session.
    if (m_session)
        m_session->deleteLater();
    // m_done becomes false only here, so end emits finished once per start. Before the first start
    // it is true.
    m_done = m_open = false;
    m_command = command;
    m_errors.clear();
    m_session = new SshSession(this);
    if (prepareSession)
        prepareSession(*m_session);
    // Both callbacks capture this pointer to tell a result of this session from one of a session
    // replaced by a later start.
    const QPointer<SshSession> session = m_session;
    m_session->open(endpoint, [this, session](const RemoteResult &r) {
        if (session != m_session)
            return;
        if (!r.ok())
            return end(false, QStringLiteral("SSH: ") + (r.message.isEmpty() ? remoteErrorText(r.error) : r.message), r);
        m_open = true;
        m_deadline.start(timeoutMs); // from now on no person is asked anything
    });
    ssh::runCommand(
        m_session, command.toUtf8(),
        [this](const QByteArray &chunk, bool standardError) {
            // Chunks are cut so that at most kMaxErrorText bytes are kept in all: with 1990 bytes
            // kept, a 50-byte chunk adds only its first 10.
            if (standardError && m_errors.size() < kMaxErrorText)
                m_errors += chunk.left(kMaxErrorText - m_errors.size());
        },
        [this, session](const SshCommandOutcome &outcome) {
            // m_done drops an outcome that arrives after the deadline or a failed open has already
            // ended the run.
            if (session != m_session || m_done)
                return;
            if (!outcome.result.ok()) {
                // A reboot takes the connection with it: once the session was open, that is success.
                if (m_open && outcome.result.error == RemoteError::ConnectionLost)
                    return end(true, QString());
                const RemoteResult &r = outcome.result;
                return end(false, QStringLiteral("SSH: ") + (r.message.isEmpty() ? remoteErrorText(r.error) : r.message), r);
            }
            // A command ended by a signal counts as success, like exit status 0.
            if (outcome.exitStatus == 0 || !outcome.exitSignal.isEmpty())
                return end(true, QString());
            const QString why = QString::fromUtf8(m_errors).trimmed();
            end(false, QStringLiteral("\"%1\" failed on %2 (exit status %3)%4")
                           .arg(m_command, endpoint.host)
                           .arg(outcome.exitStatus)
                           .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        });
}

void SshReceiverCommand::end(bool ok, const QString &message, const RemoteResult &result)
{
    if (m_done)
        return;
    // A second call, such as the deadline after a result, returns at the check above.
    m_done = true;
    m_deadline.stop();
    // Closed from the event loop: this may run inside the session's own callback.
    if (QPointer<SshSession> session = m_session)
        QMetaObject::invokeMethod(this, [session] { if (session) session->close(); }, Qt::QueuedConnection);
    emit finished(ok, message, result);
}
