// Opening a session: TCP connect, key exchange, host-key check, login.
#include "ssh_errors.h"
#include "ssh_session.h"

#include <QTcpSocket>
#include <QtEndian>

#include <libssh2.h>

namespace {
// The key type is the first string of the key blob.
QString keyTypeOf(const QByteArray &blob)
{
    // A blob shorter than its 4-byte length prefix has no type.
    if (blob.size() < 4)
        return QString();
    // The prefix is a big-endian 32-bit length: 00 00 00 07 followed by seven bytes gives those
    // seven bytes as the type.
    const quint32 n = qFromBigEndian<quint32>(blob.constData());
    // A length of zero, a length over 64, or one that runs past the blob gives an empty type, so
    // the type is taken only when it lies wholly inside the blob.
    if (n == 0 || n > 64 || qsizetype(n) > blob.size() - 4)
        return QString();
    return QString::fromLatin1(blob.mid(4, n));
}

// keyboard-interactive answered with the password: what dropbear and some OpenSSH set-ups offer.
thread_local const QByteArray *tlsPassword = nullptr;
// libssh2 calls this with the server's prompts during keyboard-interactive login. Every prompt
// gets the same password, whatever it asks. The responses are touched only while tlsPassword is
// set.
void answerWithPassword(const char *, int, const char *, int, int numPrompts, const LIBSSH2_USERAUTH_KBDINT_PROMPT *,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **)
{
    for (int i = 0; i < numPrompts && tlsPassword; ++i) {
        // libssh2 frees each answer with its own allocator (the default one: free()).
        char *copy = static_cast<char *>(malloc(size_t(tlsPassword->size()) + 1));
        if (!copy)
            return;
        // Copies size() + 1 bytes so the QByteArray's terminating zero comes along, while length
        // leaves it out.
        memcpy(copy, tlsPassword->constData(), size_t(tlsPassword->size()) + 1);
        responses[i].text = copy;
        responses[i].length = unsigned(tlsPassword->size());
    }
}
} // namespace

// Queued by open() to connect, run the handshake, check the host key against the known-hosts file,
// list the login methods, and log in. When a question callback is set, a person is asked about
// unknown or changed keys. Each state is entered again from step() after EAGAIN, so every libssh2
// call is retried with the same arguments until it completes or fails.
class SshOpenJob : public SshJob
{
public:
    SshOpenJob(SshSession *session, RemoteFiles::Done done) : m_s(session), m_done(std::move(done))
    {
        // Uses the endpoint's reply deadline instead of the 60 s default; the session's watchdog
        // fails the session when the server stays silent longer.
        silenceMs = session->endpoint().replyTimeoutMs;
    }

    Step step() override
    {
        // An abort ends the job at once in any state, even while a question is open. A later
        // answer then finds m_running changed and is ignored.
        if (abortRequested)
            return end({RemoteError::Aborted, remoteErrorText(RemoteError::Aborted)});
        switch (m_state) {
        case State::Connecting:
            // Waits for the socket to connect, which schedules a pump. Connect failures fail the
            // session through the errorOccurred handler in open().
            if (m_s->m_socket->state() != QAbstractSocket::ConnectedState)
                return Step::Wait;
            m_state = State::Handshake;
            [[fallthrough]];
        case State::Handshake: {
            // libssh2 is handed the descriptor, but it reads and writes through the session's
            // socket callbacks.
            const int rc = libssh2_session_handshake(m_s->m_session, libssh2_socket_t(m_s->m_socket->socketDescriptor()));
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            if (rc != 0)
                return end(m_s->lastError());
            m_state = State::HostKey;
            return checkHostKey();
        }
        case State::HostKey:
            return checkHostKey();
        case State::Asking:
            // While a person decides, steps do nothing; the answer changes the state and schedules
            // a pump.
            return Step::Wait;
        case State::Refused:
            return end(m_refusal);
        case State::Methods:
            return methods();
        case State::Login:
            return login();
        }
        return Step::Wait;
    }

    // Success marks the session open. Other failures close the half-open session with their
    // message, except ConnectionLost and TimedOut, for which the pump fails the session itself.
    void finish(const RemoteResult &r) override
    {
        if (r.ok())
            m_s->m_open = true;
        else if (r.error != RemoteError::ConnectionLost && r.error != RemoteError::TimedOut)
            m_s->close(r.message); // the half-open session has no use
        if (m_done)
            m_done(r);
    }

private:
    enum class State { Connecting, Handshake, HostKey, Asking, Refused, Methods, Login };

    Step end(const RemoteResult &r)
    {
        result = r;
        return Step::Done;
    }

    Step checkHostKey()
    {
        size_t len = 0;
        int type = 0;
        // The key points into libssh2's session and is copied into blob at once.
        const char *raw = libssh2_session_hostkey(m_s->m_session, &len, &type);
        if (!raw || len == 0)
            return end({RemoteError::Protocol, QStringLiteral("%1 showed no host key").arg(m_s->hostAndPort())});
        HostKey key;
        key.blob = QByteArray(raw, qsizetype(len));
        key.type = keyTypeOf(key.blob);
        const RemoteEndpoint &ep = m_s->endpoint();
        const quint16 port = ep.port ? ep.port : 22;
        HostKeyStore store(m_s->m_knownHosts);
        QString error;
        const HostKeyStore::Match match = store.check(ep.host, port, key, &error);
        const QString fp = key.fingerprint();
        // Any error from the store refuses the connection as HostKeyChanged, whatever the match
        // was.
        if (!error.isEmpty())
            return end({RemoteError::HostKeyChanged, error});
        if (match == HostKeyStore::Match::Known) {
            m_state = State::Methods;
            return methods();
        }
        if (match == HostKeyStore::Match::Changed) {
            // The pre-accepted fingerprint must match exactly and must not be empty. Otherwise the
            // changed key goes to the question, or is refused when no question is set.
            if (!m_s->m_acceptChanged.isEmpty() && m_s->m_acceptChanged == fp) {
                if (!store.store(ep.host, port, key, &error))
                    return end({RemoteError::LocalFileError, error});
                emit m_s->logLine(QStringLiteral("The new host key of %1 was accepted: %2 %3").arg(m_s->hostAndPort(), key.type, fp));
                m_state = State::Methods;
                return methods();
            }
            const RemoteResult changed{RemoteError::HostKeyChanged,
                        QStringLiteral("The host key of %1 has changed: it is now %2 %3, not the one stored in %4. "
                                       "The connection was refused. If the receiver was reflashed or its SSH keys "
                                       "were made anew, compare this fingerprint with the receiver's own and then "
                                       "accept the new key deliberately; otherwise someone may be listening in.")
                            .arg(m_s->hostAndPort(), key.type, fp, m_s->m_knownHosts)};
            if (!m_s->m_changedQuestion)
                return end(changed);
            // A person may replace the stored key after seeing both; anything but a yes refuses.
            m_state = State::Asking;
            // There is no deadline while a person compares the keys; the endpoint's deadline comes
            // back with the answer.
            silenceMs = 0;
            HostKeyQuestionInfo info{ep.host, port, key, m_s->m_knownHosts};
            QPointer<SshSession> session(m_s);
            // The answer holds this job by raw pointer. The QPointer check and the m_running and
            // Asking checks drop an answer that comes after the session is gone or the job has
            // ended.
            m_s->m_changedQuestion(info, store.keysFor(ep.host, port), [this, session, info, changed](bool replace) {
                if (!session || session->m_running != this || m_state != State::Asking)
                    return;
                silenceMs = session->endpoint().replyTimeoutMs;
                QString error;
                if (!replace) {
                    m_refusal = changed;
                    m_state = State::Refused;
                } else if (!HostKeyStore(session->m_knownHosts).store(info.host, info.port, info.key, &error)) {
                    m_refusal = {RemoteError::LocalFileError, error};
                    m_state = State::Refused;
                } else {
                    emit session->logLine(QStringLiteral("The new host key of %1 replaced the stored one: %2 %3")
                                              .arg(session->hostAndPort(), info.key.type, info.key.fingerprint()));
                    m_state = State::Methods;
                }
                // Time spent waiting for a person does not count as silence, so the deadline
                // restarts from the answer.
                session->m_lastHeard.restart();
                // The next step acts on the new state: Refused ends the job, and Methods goes on
                // to login.
                session->schedulePump();
            });
            return Step::Wait;
        }
        const QString unknownText = QStringLiteral("The host key of %1 is not known yet: %2 %3")
                                        .arg(m_s->hostAndPort(), key.type, fp);
        // Without a question callback, an unknown key is refused outright.
        if (!m_s->m_question)
            return end({RemoteError::HostKeyUnknown, unknownText});
        m_state = State::Asking;
        silenceMs = 0; // a person answers: no deadline while asking
        HostKeyQuestionInfo info{ep.host, port, key, m_s->m_knownHosts};
        QPointer<SshSession> session(m_s);
        // The job lives as long as the session keeps it; the answer finds it through the session.
        m_s->m_question(info, [this, session, info, unknownText](bool trust) {
            if (!session || session->m_running != this || m_state != State::Asking)
                return;
            silenceMs = session->endpoint().replyTimeoutMs;
            QString error;
            if (!trust) {
                // A no keeps the unknown-key message and marks it as not accepted.
                m_refusal = {RemoteError::HostKeyUnknown, unknownText + QStringLiteral(" (not accepted)")};
                m_state = State::Refused;
            } else if (!HostKeyStore(session->m_knownHosts).store(info.host, info.port, info.key, &error)) {
                m_refusal = {RemoteError::LocalFileError, error};
                m_state = State::Refused;
            } else {
                emit session->logLine(QStringLiteral("The host key of %1 was stored: %2 %3")
                                          .arg(session->hostAndPort(), info.key.type, info.key.fingerprint()));
                m_state = State::Methods;
            }
            session->m_lastHeard.restart();
            session->schedulePump();
        });
        return Step::Wait;
    }

    Step methods()
    {
        const QByteArray user = m_s->endpoint().user.toUtf8();
        // A null list means one of three things: EAGAIN, so Methods retries; a login that already
        // succeeded; or a failure.
        const char *list = libssh2_userauth_list(m_s->m_session, user.constData(), unsigned(user.size()));
        if (!list) {
            if (libssh2_userauth_authenticated(m_s->m_session))
                return end({}); // the server let us in without a password
            if (libssh2_session_last_errno(m_s->m_session) == LIBSSH2_ERROR_EAGAIN)
                return Step::Wait;
            return end(m_s->lastError());
        }
        // A comma-separated list such as "publickey,password" gives two entries that login()
        // checks.
        m_methods = QString::fromLatin1(list).split(QLatin1Char(','));
        m_state = State::Login;
        return login();
    }

    Step login()
    {
        const RemoteEndpoint &ep = m_s->endpoint();
        const QByteArray user = ep.user.toUtf8();
        int rc = 0;
        // A configured key file decides the method: password and keyboard-interactive are then
        // never tried, even when the server offers them.
        if (!ep.privateKeyFile.isEmpty()) {
            if (!m_methods.contains(QLatin1String("publickey")))
                return end({RemoteError::LoginRefused,
                            QStringLiteral("%1 does not take key logins").arg(m_s->hostAndPort())});
            const QByteArray key = ep.privateKeyFile.toLocal8Bit();
            const QByteArray pass = ep.keyPassphrase.toUtf8();
            // No public key file is given, and an empty passphrase is passed as null.
            rc = libssh2_userauth_publickey_fromfile_ex(m_s->m_session, user.constData(), unsigned(user.size()),
                                                        nullptr, key.constData(),
                                                        ep.keyPassphrase.isEmpty() ? nullptr : pass.constData());
        } else if (m_methods.contains(QLatin1String("password"))) {
            const QByteArray pass = ep.password.toUtf8();
            rc = libssh2_userauth_password_ex(m_s->m_session, user.constData(), unsigned(user.size()),
                                              pass.constData(), unsigned(pass.size()), nullptr);
        } else if (m_methods.contains(QLatin1String("keyboard-interactive"))) {
            const QByteArray pass = ep.password.toUtf8();
            // The pointer to the local pass is valid only during this call and is cleared right
            // after it. Because it is thread_local, the callback sees only this thread's password.
            tlsPassword = &pass;
            rc = libssh2_userauth_keyboard_interactive_ex(m_s->m_session, user.constData(), unsigned(user.size()),
                                                          answerWithPassword);
            tlsPassword = nullptr;
        } else {
            return end({RemoteError::LoginRefused, QStringLiteral("%1 takes no password login (it offers: %2)")
                                                       .arg(m_s->hostAndPort(), m_methods.join(QStringLiteral(", ")))});
        }
        // After EAGAIN, the next step repeats the whole login call with the same method, since
        // m_methods has not changed.
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return Step::Wait;
        // The failure is classified by the rc the login call returned, not by lastError().
        if (rc != 0)
            return end(ssh::sessionError(m_s->m_session, rc, QString(), m_s->hostAndPort()));
        emit m_s->logLine(QStringLiteral("Logged in on %1 as %2").arg(m_s->hostAndPort(), ep.user));
        return end({});
    }

    SshSession *m_s;
    RemoteFiles::Done m_done;
    State m_state = State::Connecting;
    RemoteResult m_refusal;
    QStringList m_methods;
};

void SshSession::open(const RemoteEndpoint &endpoint, RemoteFiles::Done done)
{
    if (m_socket || m_session) {
        // A second open() is refused through the event loop, so done never runs before open()
        // returns.
        QTimer::singleShot(0, this, [done] { done({RemoteError::Protocol, QStringLiteral("Already connected")}); });
        return;
    }
    m_endpoint = endpoint;
    m_closing = false;
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(4 * 1024 * 1024);
    // The session pointer becomes libssh2's abstract pointer, which the socket callbacks cast back
    // to the session.
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    // In non-blocking mode any libssh2 call may return EAGAIN, which the jobs turn into Wait.
    libssh2_session_set_blocking(m_session, 0);
    installSocketIo();
    // Keep-alives request a reply and go at most every 10 s.
    libssh2_keepalive_config(m_session, 1, 10);

    // Every read, write and connect schedules a pump; schedulePump merges these into one pump per
    // event-loop turn.
    connect(m_socket, &QTcpSocket::readyRead, this, &SshSession::schedulePump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SshSession::schedulePump);
    connect(m_socket, &QTcpSocket::connected, this, &SshSession::schedulePump);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (!m_socket)
            return;
        // Before the session is open, an error while not connected is a connect failure. Refused
        // and unknown hosts get their own errors, and other errors carry the socket's text. A
        // remote close skips this and goes to the delayed pump below.
        if (m_socket->state() != QAbstractSocket::ConnectedState && !m_open && e != QAbstractSocket::RemoteHostClosedError) {
            if (e == QAbstractSocket::ConnectionRefusedError)
                fail({RemoteError::ConnectionRefused, QStringLiteral("Connection refused by %1").arg(hostAndPort())});
            else if (e == QAbstractSocket::HostNotFoundError)
                fail({RemoteError::HostNotFound, QStringLiteral("Host not found: %1").arg(m_endpoint.host)});
            else
                fail({RemoteError::ConnectionRefused,
                      QStringLiteral("Cannot connect to %1: %2").arg(hostAndPort(), m_socket->errorString())});
            return;
        }
        // Whatever libssh2 has still buffered is read first; the loss shows when it needs more.
        QTimer::singleShot(0, this, [this] {
            QPointer<SshSession> self(this);
            pump();
            // The session is failed only if the pump left both it and its socket in place, since a
            // job may already have failed it.
            if (self && m_socket)
                fail({RemoteError::ConnectionLost, QStringLiteral("The connection to %1 was lost").arg(hostAndPort())});
        });
    });

    emit logLine(QStringLiteral("Connecting to %1 over SSH").arg(hostAndPort()));
    // The open job is queued before connectToHost, so the connected signal's pump finds it
    // waiting.
    enqueue(std::make_shared<SshOpenJob>(this, std::move(done)));
    m_socket->connectToHost(endpoint.host, endpoint.port ? endpoint.port : 22);
}
