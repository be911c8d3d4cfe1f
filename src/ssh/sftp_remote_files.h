#pragma once
// The receiver's file work over SFTP: RemoteFiles on an SshSession. Each operation is a job on the
// session; Abort drops the session and opens a fresh one, because a request half sent cannot be
// taken back (the user sees the operation end at once, and the next one waits for the new session).
#include "remote_files.h"
#include "ssh_session.h"

#include <QPointer>

typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;

class SftpRemoteFiles : public RemoteFiles
{
    Q_OBJECT
public:
    explicit SftpRemoteFiles(QObject *parent = nullptr);
    ~SftpRemoteFiles() override;

    // The known-hosts file, the question for unknown keys and a deliberately accepted changed key:
    // see SshSession. Set before connectToHost.
    void setKnownHostsFile(const QString &file) { m_knownHosts = file; }
    void setHostKeyQuestion(SshSession::HostKeyQuestion question) { m_question = std::move(question); }
    void setAcceptChangedKey(const QString &fingerprint) { m_acceptChanged = fingerprint; }
    void setChangedKeyQuestion(SshSession::ChangedKeyQuestion question) { m_changedQuestion = std::move(question); }

    QString protocolName() const override { return QStringLiteral("sftp"); }
    void connectToHost(const RemoteEndpoint &endpoint, Done done) override;
    void disconnectFromHost() override;
    bool isConnected() const override { return m_ready; }
    bool isBusy() const override;
    QString homeFolder() const override { return m_home; }

    void list(const QString &folder, Listed done) override;
    void get(const QString &remoteFile, const QString &localFile, Progress progress, Done done) override;
    void put(const QString &localFile, const QString &remoteFile, Progress progress, Done done) override;
    void makeDirectory(const QString &folder, Done done) override;
    void removeDirectory(const QString &folder, Done done) override;
    void removeFile(const QString &file, Done done) override;
    void changeMode(const QString &path, int mode, Done done) override;
    void rename(const QString &from, const QString &to, Done done) override;
    void abort() override;

    // For the jobs.
    LIBSSH2_SFTP *sftp() const { return m_sftp; }
    SshSession *session() const { return m_session; }
    const RemoteEndpoint &endpoint() const { return m_endpoint; }
    // The result of an SFTP call that returned rc, for subject.
    RemoteResult failure(int rc, const QString &subject) const;

private:
    void openSession(Done done);
    void dropSession();
    // Queues a job, or ends it with NotConnected when there is no session.
    void run(std::shared_ptr<SshJob> job);

    QPointer<SshSession> m_session;
    LIBSSH2_SFTP *m_sftp = nullptr;
    RemoteEndpoint m_endpoint;
    QString m_knownHosts, m_acceptChanged, m_home = QStringLiteral("/");
    SshSession::HostKeyQuestion m_question;
    SshSession::ChangedKeyQuestion m_changedQuestion;
    bool m_ready = false;
};
