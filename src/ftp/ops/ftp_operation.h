#pragma once
// One operation of an FTP session. It sends its own commands, counts the final replies they are
// owed, takes each complete reply while it is the session's current operation (a preliminary 1xx
// reply is taken but owed nothing), and ends exactly once. Its end is announced from the event
// loop: settle() before OnFtpReady, conclude() after it, giving the completion to raise.
//
// A QObject only so that work it posts to the event loop dies with it.
#include "ftp_types.h"

#include <QObject>
#include <QString>
#include <functional>

class TMFtp;

class FtpOperation : public QObject
{
public:
    using Handler = std::function<void(const QString &line)>;

    explicit FtpOperation(TMFtp &ftp) : m_ftp(ftp) {}
    // Never touches the session: an operation may outlive its turn by a few events.
    ~FtpOperation() override = default;

    virtual void start() = 0;

    // --- called by the session ---
    int repliesOwed() const { return m_owed; }
    void expectGreeting() { ++m_owed; }
    // Counts a complete reply, before anyone hears of it.
    void countReply(const QString &line);
    // Hands a complete reply to the step waiting for it.
    void handle(const QString &line);
    bool ended() const { return m_ended; }
    // Ended by its final reply without OnFtpReady (the keep-alive, an accepted SITE CHMOD).
    bool endedQuietly() const { return m_quietEnd; }
    // Frees the session as soon as its last reply is counted: nothing follows that reply.
    virtual bool quiet() const { return false; }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    virtual void abort() {}
    // The control connection has ended: say what that cost, before "Disconnected".
    virtual void sessionEnding() {}
    // ... and end, after it.
    void cutShort();
    bool cut() const { return m_cut; }
    // A sub-operation this one started (a batch's file, an address's download) has ended.
    virtual void subEnded(FtpOperation &sub) { Q_UNUSED(sub); }
    virtual void settle() {}
    virtual int conclude() { return 0; }

protected:
    // Sends a command whose replies go to `next`. A command holding a line break is never sent.
    bool send(const QString &command, Handler next);
    void setNext(Handler next) { m_next = std::move(next); }
    void end();
    void endQuietly();
    // Ends on the new working folder after a successful CWD: the one its reply names, or when the
    // reply names none, the one PWD gives.
    void takeNewFolder(const QString &cwdReply);

    TMFtp &m_ftp;

private:
    Handler m_next;
    int m_owed = 0;
    bool m_ended = false;
    bool m_quietEnd = false;
    bool m_ok = true;
    bool m_cut = false;
};
