/*
 * Starts OpenSSH's sshd or dropbear as a throwaway SSH server on loopback for tests, running
 * system tools such as ssh-keygen, dropbearkey, useradd, chpasswd and chown as short-lived child
 * processes. The shared base prepares the temporary folder, the test user and the host key.
 * startWithRetries then asks the subclass's launch to spawn the server and waits for its port;
 * each subclass supplies only makeHostKey and launch. The host key, config, pid file and
 * authorized keys all live in the one temporary folder. changeHostKey reuses the port chosen by
 * start, so start must come first; stop, also run by the destructor, kills the server.
 */
#include "ssh_peers.h"

#include "test_peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace peers {

namespace {
// Runs a program to completion with input fed on stdin. Stdin is then closed so tools that read to
// end of input, such as chpasswd, can finish; stdout and stderr are merged into output. Returns
// true only for a normal exit with code 0, and false at once if the program does not start within
// 5 seconds.
bool tool(const QString &program, const QStringList &args, QByteArray *output = nullptr,
          const QByteArray &input = QByteArray())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Records the reason when the caller gave an error slot and returns false, so callers can end with
// return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Searches only these two folders, not PATH, so sshd is found in sbin; an empty result means the
// program is absent.
QString findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

// "256 SHA256:abc comment (ED25519)" -> "SHA256:abc"
QString fingerprintOf(const QString &publicKeyFile)
{
    QByteArray out;
    if (!tool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                             QStringLiteral("-f"), publicKeyFile}, &out))
        return QString();
    // simplified collapses whitespace runs, so the second space-separated field is the
    // fingerprint; a failed ssh-keygen or fewer than two fields give an empty string.
    const QList<QByteArray> fields = out.simplified().split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
}
} // namespace

SshPeerBase::~SshPeerBase() { stop(); }

void SshPeerBase::stop()
{
    // Resetting m_process makes a second stop do nothing, and lets the next launch start from a
    // clean state.
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
    }
}

void SshPeerBase::giveToUser(const QString &path) const
{
    tool(QStringLiteral("chown"), {QStringLiteral("-R"), user() + QLatin1Char(':') + user(), path});
}

bool SshPeerBase::prepare(QString *error)
{
    if (switchedOff(error))
        return false;
    // useradd, chpasswd and chown, run below, need root, so this is checked before anything is
    // changed.
    if (geteuid() != 0)
        return fail(error, QStringLiteral("an SSH test server needs root"));
    if (!m_dir.isValid())
        return fail(error, QStringLiteral("no temporary folder"));
    // Opens the private temporary folder to 0755 so the test user, which the server runs sessions
    // as, can walk down into root().
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!QDir().mkpath(root()))
        return fail(error, QStringLiteral("cannot make the root folder"));
    // An existing user is reused, so repeated runs don't fail at useradd; a new one gets no home
    // folder made (-M) and home "/".
    if (!tool(QStringLiteral("id"), {QStringLiteral("-u"), user()})
        && !tool(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/"),
                                             QStringLiteral("-s"), QStringLiteral("/bin/sh"), user()}))
        return fail(error, QStringLiteral("cannot add the test user ") + user());
    // chpasswd reads user:password lines from stdin; the password is set again on every run, even
    // for an existing user.
    if (!tool(QStringLiteral("chpasswd"), {}, nullptr, (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8()))
        return fail(error, QStringLiteral("cannot set the test user's password"));
    // root() was made by root above, so it is handed to the test user before uploads land in it.
    giveToUser(root());
    return makeHostKey(error);
}

// freePort only knows a port was free a moment ago, so up to 3 attempts are made, each failure
// clearing m_port so the next attempt picks a fresh one. The final Running check rejects a port
// that answered while our server had already exited, as when another process holds that port.
bool SshPeerBase::startWithRetries(QString *error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!m_port)
            m_port = freePort();
        if (launch(error) && m_process->waitForStarted(5000) && waitForPort(m_port, 5000)
            && m_process->state() == QProcess::Running)
            return true;
        stop();
        m_port = 0;
    }
    return fail(error, error && !error->isEmpty() ? *error : QStringLiteral("the SSH server did not start"));
}

bool SshPeerBase::changeHostKey(QString *error)
{
    // The server goes first because makeHostKey deletes and rewrites the key file it was launched
    // with; the same port is then reused so clients see one address with a new key, with no retry.
    stop();
    if (!makeHostKey(error))
        return false;
    const quint16 port = m_port;
    if (launch(error) && m_process->waitForStarted(5000) && waitForPort(port, 5000))
        return true;
    return fail(error, QStringLiteral("the SSH server did not start again"));
}

bool SshPeer::makeHostKey(QString *error)
{
    const QString key = m_dir.filePath(QStringLiteral("host_ed25519"));
    // Old files are removed so ssh-keygen writes a new key instead of stopping at its overwrite
    // prompt.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    // -N with an empty string gives an unencrypted key, which sshd can load without a prompt.
    if (!tool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                             QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
        return fail(error, QStringLiteral("ssh-keygen failed (package openssh-client)"));
    m_fingerprint = fingerprintOf(key + QStringLiteral(".pub"));
    return true;
}

bool SshPeer::start(Options options, QString *error)
{
    // Stored first because launch, run again on each retry, reads the options to write the config.
    m_options = options;
    if (findProgram(QStringLiteral("sshd")).isEmpty())
        return fail(error, QStringLiteral("no sshd (package openssh-server)"));
    if (!prepare(error))
        return false;
    const QString key = clientKeyFile();
    // The client key is encrypted with clientKeyPassphrase; its .pub becomes the authorized_keys
    // file the config names, so tests can log in by key as well as by password.
    if (!tool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                             QStringLiteral("-N"), clientKeyPassphrase(), QStringLiteral("-f"), key}))
        return fail(error, QStringLiteral("cannot make the client key"));
    QFile::copy(key + QStringLiteral(".pub"), m_dir.filePath(QStringLiteral("authorized_keys")));
    // sshd will not start without its privilege separation folder /run/sshd.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    return startWithRetries(error);
}

bool SshPeer::launch(QString *)
{
    // The config is rewritten on every launch so it carries the current m_port and options;
    // StrictModes no keeps sshd from rejecting key files in the temporary folder over owner or
    // modes.
    const QString conf = m_dir.filePath(QStringLiteral("sshd_config"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString text = QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                  "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM yes\n"
                                  "PubkeyAuthentication yes\nAuthorizedKeysFile %4\nStrictModes no\n"
                                  "AllowUsers %5\nLogLevel ERROR\nMaxAuthTries 3\nPrintMotd no\n")
                       .arg(m_port)
                       .arg(m_dir.filePath(QStringLiteral("host_ed25519")), m_dir.filePath(QStringLiteral("sshd.pid")),
                            m_dir.filePath(QStringLiteral("authorized_keys")), user());
    if (m_options.sftp)
        text += QStringLiteral("Subsystem sftp internal-sftp\n");
    if (!m_options.forceCommand.isEmpty())
        text += QStringLiteral("ForceCommand %1\n").arg(m_options.forceCommand);
    f.write(text.toUtf8());
    f.close();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // -D keeps sshd in the foreground so this QProcess is the server itself, and -e sends its log
    // to stderr, forwarded to the test output; whether it really started is checked by the caller.
    m_process->start(findProgram(QStringLiteral("sshd")), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), conf});
    return true;
}

bool DropbearPeer::makeHostKey(QString *error)
{
    const QString key = m_dir.filePath(QStringLiteral("dropbear_ed25519_key"));
    // The old key is removed so a new key is always generated.
    QFile::remove(key);
    QByteArray out;
    if (!tool(QStringLiteral("dropbearkey"), {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-f"), key}, &out))
        return fail(error, QStringLiteral("dropbearkey failed (package dropbear-bin)"));
    // dropbearkey prints the public key line; OpenSSH's ssh-keygen gives its fingerprint.
    for (const QByteArray &line : out.split('\n')) {
        // Of dropbearkey's output lines, only the one starting with the key type is written, with
        // a newline, as a one-line .pub file that fingerprintOf can read.
        if (line.startsWith("ssh-ed25519 ")) {
            const QString pub = m_dir.filePath(QStringLiteral("dropbear_ed25519_key.pub"));
            QFile p(pub);
            if (p.open(QIODevice::WriteOnly | QIODevice::Truncate))
                p.write(line + '\n');
            p.close();
            m_fingerprint = fingerprintOf(pub);
        }
    }
    // The || runs fail, and records its reason, only when no fingerprint was found.
    return !m_fingerprint.isEmpty() || fail(error, QStringLiteral("no fingerprint for the dropbear key"));
}

bool DropbearPeer::start(QString *error)
{
    if (findProgram(QStringLiteral("dropbear")).isEmpty())
        return fail(error, QStringLiteral("no dropbear (package dropbear-bin)"));
    // Debian's dropbear runs /usr/lib/sftp-server; openssh-sftp-server puts it in /usr/lib/openssh.
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/sftp-server"))) {
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/openssh/sftp-server")))
            return fail(error, QStringLiteral("no sftp-server (package openssh-sftp-server)"));
        // The link is made in the system folder, outside the temporary folder, and is left in
        // place after the test.
        QFile::link(QStringLiteral("/usr/lib/openssh/sftp-server"), QStringLiteral("/usr/lib/sftp-server"));
    }
    if (!prepare(error))
        return false;
    return startWithRetries(error);
}

bool DropbearPeer::launch(QString *)
{
    // -F foreground, -E log to stderr, -w no root logins, -p bind only loopback at m_port, -r the
    // host key, -P the pid file.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(findProgram(QStringLiteral("dropbear")),
                     {QStringLiteral("-F"), QStringLiteral("-E"), QStringLiteral("-w"), QStringLiteral("-p"),
                      QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-r"),
                      m_dir.filePath(QStringLiteral("dropbear_ed25519_key")), QStringLiteral("-P"),
                      m_dir.filePath(QStringLiteral("dropbear.pid"))});
    return true;
}

} // namespace peers
