#pragma once
// Records what a TMFtp session tells its owner, in order, as short readable lines:
//   "info <FtpInfo> <text>", "error <FtpError> <text>", and the notifications by name.
#include "ftp.h"

#include <QElapsedTimer>
#include <QtTest>

class FtpRecorder
{
public:
    explicit FtpRecorder(TMFtp &ftp)
    {
        ftp.OnFtpInfo = [this](TMFtp *, FtpInfo k, const QString &t) {
            if (k == ftpTraceOut)
                traceOut << t;
            else if (k == ftpFileSize)
                sizes << t;
            else if (k != ftpTraceIn && k != ftpDataTrace && k != ftpListingParsed && k != ftpFileSize)
                events << QStringLiteral("info %1 %2").arg(int(k)).arg(t);
        };
        ftp.OnFtpError = [this](TMFtp *, FtpError k, const QString &t) {
            events << QStringLiteral("error %1 %2").arg(int(k)).arg(t);
        };
        const auto note = [this](const char *name) { return [this, name](TMFtp *) { events << QString::fromLatin1(name); }; };
        ftp.OnFtpBusy = note("busy");
        ftp.OnFtpReady = note("ready");
        ftp.OnLoggedIn = note("loggedIn");
        ftp.OnDirectoryChanged = note("directoryChanged");
        ftp.OnDirectoryCreated = note("directoryCreated");
        ftp.OnDirectoryDeleted = note("directoryDeleted");
        ftp.OnFileDeleted = note("fileDeleted");
        ftp.OnFileRenamed = note("fileRenamed");
        ftp.OnFtpQuit = note("quit");
        ftp.OnAborted = note("aborted");
        ftp.OnFileReceived = note("fileReceived");
        ftp.OnFileStored = note("fileStored");
        ftp.OnListingDone = note("listingDone");
    }
    static QString info(FtpInfo k, const QString &t) { return QStringLiteral("info %1 %2").arg(int(k)).arg(t); }
    static QString error(FtpError k, const QString &t = QString())
    {
        return QStringLiteral("error %1 %2").arg(int(k)).arg(t);
    }
    // Waits until an event equal to `event` has been recorded.
    bool waitFor(const QString &event, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!events.contains(event) && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return events.contains(event);
    }
    // The recorded events without the ones that say how far a login has come.
    QStringList withoutProgress() const
    {
        QStringList out;
        for (const QString &e : events) {
            static const QList<FtpInfo> progress{ftpServerConnected, ftpResolvingAddress, ftpAddressResolved,
                                                 ftpSupportResume, ftpNotSupportResume};
            bool skip = false;
            for (FtpInfo k : progress)
                skip = skip || e.startsWith(QStringLiteral("info %1 ").arg(int(k)));
            if (!skip)
                out << e;
        }
        return out;
    }

    QStringList events;
    QStringList traceOut;
    QStringList sizes; // ftpFileSize texts
};

// A session pointed at a loopback port, with short waits for tests.
inline void pointAtLoopback(TMFtp &ftp, quint16 port)
{
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPortProperty(port);
    ftp.Username = QStringLiteral("user");
    ftp.Password = QStringLiteral("secret-pw");
    ftp.TimeOut = 3;
    ftp.RetryIntervalMs = 50;
}
