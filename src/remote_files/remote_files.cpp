#include "remote_files.h"

QString remoteErrorText(RemoteError error)
{
    switch (error) {
    case RemoteError::None: return QString();
    case RemoteError::HostNotFound: return QStringLiteral("Host not found");
    case RemoteError::ConnectionRefused: return QStringLiteral("Connection refused");
    case RemoteError::LoginRefused: return QStringLiteral("Login refused: wrong user name, password or key");
    case RemoteError::HostKeyUnknown: return QStringLiteral("The host key was not accepted");
    case RemoteError::HostKeyChanged: return QStringLiteral("The host key has changed");
    case RemoteError::SubsystemMissing: return QStringLiteral("The server has no SFTP subsystem: use FTP");
    case RemoteError::NoSuchFile: return QStringLiteral("No such file or folder");
    case RemoteError::PermissionDenied: return QStringLiteral("Permission denied");
    case RemoteError::DiskFull: return QStringLiteral("No space left on the receiver");
    case RemoteError::AlreadyExists: return QStringLiteral("Already exists");
    case RemoteError::TimedOut: return QStringLiteral("The server did not answer in time");
    case RemoteError::ConnectionLost: return QStringLiteral("The connection was lost");
    case RemoteError::Aborted: return QStringLiteral("Aborted");
    case RemoteError::LocalFileError: return QStringLiteral("The local file could not be read or written");
    case RemoteError::NotConnected: return QStringLiteral("Not connected");
    case RemoteError::Protocol: return QStringLiteral("The server refused the request");
    }
    return QString();
}

QString remoteJoin(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString remoteParent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return p.left(slash);
}
