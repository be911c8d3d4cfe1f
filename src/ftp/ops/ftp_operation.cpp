#include "ftp_operation.h"

#include "ftp.h"
#include "ftp_text.h"

void FtpOperation::countReply(const QString &line)
{
    if (!line.startsWith(QLatin1Char('1')) && m_owed > 0)
        --m_owed;
}

void FtpOperation::handle(const QString &line)
{
    if (m_ended || !m_next)
        return;
    const Handler next = m_next; // the step may replace itself
    next(line);
}

bool FtpOperation::send(const QString &command, Handler next)
{
    // A name from a listing or a user must never end the line and start a command of its own.
    if (command.contains(QLatin1Char('\r')) || command.contains(QLatin1Char('\n')) || command.contains(QChar())) {
        m_next = nullptr;
        const QString text = QStringLiteral("Refused to send a command holding a line break: ")
                             + command.section(QLatin1Char(' '), 0, 0);
        if (!m_ftp.m_loggedIn) {
            m_ftp.fatalError(ftpProtocolError, text); // a login cannot go on without its command
            return false;
        }
        m_ftp.error(ftpProtocolError, text);
        end();
        return false;
    }
    // The step and the count are in place before the bytes leave, so an early reply finds them.
    m_next = std::move(next);
    ++m_owed;
    m_ftp.writeCommand(command);
    return true;
}

void FtpOperation::end()
{
    m_next = nullptr;
    if (m_ended)
        return;
    m_ended = true;
    m_ftp.finish();
}

void FtpOperation::endQuietly()
{
    m_next = nullptr;
    if (m_ended)
        return;
    m_ended = true;
    m_quietEnd = true;
}

void FtpOperation::cutShort()
{
    m_cut = true;
    end();
}

void FtpOperation::takeNewFolder(const QString &cwdReply)
{
    if (cwdReply.contains(QLatin1Char('"'))) {
        m_ftp.m_currentDirectory = ftptext::quotedPath(cwdReply, m_ftp.ServerType);
        end();
        return;
    }
    send(QStringLiteral("PWD"), [this](const QString &l) {
        if (l.startsWith(QLatin1Char('2')))
            m_ftp.m_currentDirectory = ftptext::quotedPath(l, m_ftp.ServerType);
        else
            m_ftp.error(ftpProtocolError);
        end();
    });
}
