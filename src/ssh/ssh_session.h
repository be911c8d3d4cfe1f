#pragma once
// One SSH connection: TCP connect, key exchange, host-key check against the program's known-hosts file,
// login by password (or keyboard-interactive with the password) or by private key, then jobs run on it
// one after another. libssh2 runs non-blocking over a QTcpSocket: whenever the socket moves, the running
// job's step is called again. A job waiting on a server that stays silent longer than its deadline ends
// the session with TimedOut, so nothing ever hangs.
#include "host_key_store.h"
#include "remote_files.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;
typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

// The host key a server showed, for the question on a first connection.
struct HostKeyQuestionInfo {
    QString host;
    quint16 port = 0;
    HostKey key;
    QString knownHostsFile;
};

// One piece of work on the session. step() advances as far as the socket allows.
class SshJob
{
public:
    enum class Step { Done, Wait, More }; // Wait: for the socket; More: yield to the event loop, then again
    virtual ~SshJob() = default;
    virtual Step step() = 0;
    // Called once, after step() returned Done or when the job ends otherwise (result tells why).
    virtual void finish(const RemoteResult &result) = 0;
    // The result step() ended with.
    RemoteResult result;
    // How long the server may stay silent while this job waits; 0: no limit (a person is asked, or
    // a command is waited for with keep-alives).
    int silenceMs = 60 * 1000;
    // Abort asked: the job's next step winds down (closing its handles) and ends with Aborted.
    bool abortRequested = false;
    // Send keep-alives while waiting, so a silent but living server still answers.
    bool keepAlive = false;
};

class SshSession : public QObject
{
    Q_OBJECT
public:
    // Asked when a host's key is not in the known-hosts file; call answer(true) to trust and store it.
    // May answer later (a dialog): the connection waits.
    using HostKeyQuestion = std::function<void(const HostKeyQuestionInfo &, std::function<void(bool)> answer)>;

    explicit SshSession(QObject *parent = nullptr);
    ~SshSession() override;

    void setKnownHostsFile(const QString &file) { m_knownHosts = file; }
    QString knownHostsFile() const { return m_knownHosts; }
    void setHostKeyQuestion(HostKeyQuestion question) { m_question = std::move(question); }
    // A changed host key is refused unless its fingerprint is exactly this one: then it replaces the old.
    void setAcceptChangedKey(const QString &fingerprint) { m_acceptChanged = fingerprint; }
    // Asked when a known host shows another key (stored: the keys kept for it); answer(true) replaces the
    // stored key and goes on, answer(false) refuses. Without it a changed key is always refused.
    using ChangedKeyQuestion = std::function<void(const HostKeyQuestionInfo &, const QList<HostKey> &stored,
                                                  std::function<void(bool)> answer)>;
    void setChangedKeyQuestion(ChangedKeyQuestion question) { m_changedQuestion = std::move(question); }

    // Connects and logs in; done is called once from the event loop.
    void open(const RemoteEndpoint &endpoint, RemoteFiles::Done done);
    bool isOpen() const { return m_open; }
    const RemoteEndpoint &endpoint() const { return m_endpoint; }
    QString hostAndPort() const;
    // Ends the session: the running job ends with ConnectionLost (or why), queued ones too.
    void close(const QString &why = QString());

    // Queues a job; it runs after the ones before it.
    void enqueue(std::shared_ptr<SshJob> job);
    // Abort: the running job winds down and ends with Aborted, queued ones end with Aborted at once.
    void abortJobs();
    bool hasJobs() const { return !m_jobs.empty(); }
    // Something outside the socket gave the running job work (input to send): step it again soon.
    void wake() { schedulePump(); }
    // Takes every job out, running one included, without ending them: the caller ends them and drops
    // this session (a request half sent cannot be taken back).
    std::deque<std::shared_ptr<SshJob>> takeJobs();
    // Called just before libssh2's session is freed (channels built on it shut down here).
    void setBeforeFree(std::function<void()> hook) { m_beforeFree = std::move(hook); }

    LIBSSH2_SESSION *handle() const { return m_session; }
    // libssh2's last error as RemoteResult; subject names what was worked on ("/etc/passwd").
    RemoteResult lastError(const QString &subject = QString()) const;

signals:
    void logLine(const QString &line);
    // The session ended; why is empty when it was asked for.
    void closed(const QString &why);

private:
    friend class SshOpenJob;
    friend struct SshSocketIo; // libssh2 reads and writes the socket through it
    void schedulePump();
    void pump();
    void watch();
    // The connection is gone: every job ends (the running one with why), the session closes.
    void fail(const RemoteResult &why, bool asked = false);
    void freeSession();
    void installSocketIo();
    void endJob(const std::shared_ptr<SshJob> &job, const RemoteResult &result);

    QTcpSocket *m_socket = nullptr;
    LIBSSH2_SESSION *m_session = nullptr;
    RemoteEndpoint m_endpoint;
    QString m_knownHosts;
    QString m_acceptChanged;
    HostKeyQuestion m_question;
    ChangedKeyQuestion m_changedQuestion;
    std::function<void()> m_beforeFree;
    bool m_open = false;
    bool m_closing = false;
    bool m_pumping = false;
    bool m_pumpScheduled = false;
    bool m_tearingDown = false; // libssh2's session is being freed: no more network
    std::deque<std::shared_ptr<SshJob>> m_jobs;
    SshJob *m_running = nullptr;
    QTimer m_watchdog;
    QElapsedTimer m_lastHeard;     // since the server last sent anything (or the running job began)
    QElapsedTimer m_lastKeepAlive;
    QElapsedTimer m_stepClock; // while a step runs
};
