#pragma once
// What listings, downloads and uploads share: TYPE, PORT or PASV, the data connection and its end,
// Abort, and the local file's fate when a transfer ends.
//
// Safety of local files: a download that overwrites an existing file writes beside it and replaces
// it only when all data has arrived and the server has confirmed the transfer, so a failed or
// refused download leaves the old file as it was. A new file and a resumed file are written in
// place, so that a broken download can be resumed later.
#include "ftp_operation.h"
#include "ftp_types.h"

#include <QFileDevice>
#include <memory>

class FtpDataOp : public FtpOperation
{
public:
    void abort() override;
    void sessionEnding() override;
    void settle() override;
    // Whether the file arrived whole and confirmed (or was rightly left alone).
    bool transferOk() const { return m_transferOk; }

protected:
    enum class Kind { Listing, Download, Upload };
    FtpDataOp(TMFtp &ftp, Kind kind) : FtpOperation(ftp), m_kind(kind) {}

    // TYPE when the session's type differs, then `next` (with "299" when nothing was sent).
    void askType(const QString &letter, Handler next);
    // Opens the way for the data connection (PORT or PASV), then sends m_transfer.
    void requestDataConnection(const QString &reply);
    // The data connection is up (for uploads: ready for the data once the server says so).
    virtual void dataOpened();
    virtual void dataReadable() {}
    virtual void dataWritable() {}
    // The data connection has closed (or an upload has sent everything).
    void dataFinished();
    // The transfer command's final reply: the end comes when the data connection has closed too.
    void transferReply(const QString &line);
    bool openDownload(bool overwriteExisting, bool append);
    void closeLocalFile();
    // Ends a step that could not go on: the data connection goes, the error is told.
    void failStep(FtpError kind, const QString &text = QString());
    void leaveAlone(bool ok); // the transfer is not made, and that is no failure

    // The command the data connection is for, its replies going to `reply`. With `restartAt` set,
    // REST goes first, and a refused REST ends the step with the error `resumeFailed`.
    struct Transfer {
        QString command;
        Handler reply;
        qint64 restartAt = -1;
        QString resumeFailed;
    };

    Kind m_kind;
    Transfer m_transfer;
    QString m_remoteFile;
    QString m_localFile;
    std::unique_ptr<QFileDevice> m_localStream; // a QSaveFile when an existing file is overwritten
    bool m_dataDone = false;
    bool m_replyDone = false;
    bool m_aborting = false;
    bool m_transferActive = false; // a file transfer has its local file and awaits its end
    bool m_transferOk = false;
    bool m_resumeAppend = false;   // the download appends to the existing local file
    bool m_uploadAllSent = false;  // every byte of the local file went out
    bool m_silentEnd = false;      // nothing was transferred on purpose: no completion

private:
    void pasvReply(const QString &line);
    void sendTransfer(const QString &wayReply);
    void installDataCallbacks();
    void onAcceptReady();
    void abortTransfer();
};
