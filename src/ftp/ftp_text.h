#pragma once
// The session's exact text rules as plain functions: reply-line assembly, the quoted PWD path,
// SYST detection, the mode of SITE CHMOD, ftp:// addresses and the location text.
#include "ftp_server_type.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace ftptext {

// Cuts received bytes into lines: a line ends at LF, a CR just before it is dropped. Each chunk
// counts up to its first zero byte. What follows the last LF waits for the next chunk. A line
// longer than kMaxLine keeps its first kMaxLine characters, so a server that never ends a line
// cannot fill the memory.
class LineSplitter
{
public:
    static constexpr qsizetype kMaxLine = 8192;
    QStringList feed(const QByteArray &chunk);
    void clear() { m_partial.clear(); }

private:
    QString m_partial;
};

// Joins lines into replies (RFC 959): "123-" opens a multi-line reply, which only "123 " ends.
// A multi-line reply keeps at most kMaxReplyLines lines; the rest is dropped.
class ReplyAssembler
{
public:
    static constexpr qsizetype kMaxReplyLines = 10000;
    struct Reply {
        QString line;            // the last line: the one handlers look at
        QStringList bannerLines; // every line of a multi-line reply, else empty
    };
    std::optional<Reply> take(const QString &line);
    void clear();
    // A multi-line reply went past kMaxReplyLines: the server floods, the session should end.
    bool overflowed() const { return m_overflow; }

private:
    bool m_overflow = false;
    bool m_multiLine = false;
    QString m_code;
    QStringList m_lines;
};

// The text between the first and the second double quote, without a drive prefix for the two
// servers that show one (NetTerm, Serv-U). A reply without quotes gives an empty path.
QString quotedPath(const QString &reply, TMFtpServerType type);

// The server type a SYST reply names.
TMFtpServerType serverTypeFromSyst(const QString &reply);

// "644" style mode of SITE CHMOD: owner, group and others, each read, write, execute.
QString chmodMode(bool ownerRead, bool ownerWrite, bool ownerExec, bool groupRead, bool groupWrite, bool groupExec,
                  bool otherRead, bool otherWrite, bool otherExec);

// %XX escapes decoded (either case); a "%" without two hexadecimal digits stays as it is.
QString percentDecode(const QString &text);

struct FtpUrl {
    bool hasUserPart = false;
    QString user, password, host;
    quint16 port = 21;
    QString path; // from the first "/" on, at most 999 characters
};

struct FtpUrlResult {
    std::optional<FtpUrl> url;
    QString error; // the error text when url is empty
};

// Reads "ftp://[user:password@]host[:port][/path]" after trimming and decoding.
FtpUrlResult parseFtpUrl(const QString &text, quint16 defaultPort);

// "ftp://server[:port]/dir/" for a server, its port and a working directory.
QString locationText(const QString &server, quint16 port, const QString &currentDirectory);

} // namespace ftptext

namespace ftptext {

// "192,168,1,10,19,137" for 192.168.1.10 port 5001.
QString portArgument(const QString &dottedAddress, quint16 port);

struct PasvTarget {
    QString address; // as the server named it
    quint16 port = 0;
};
// The parenthesised part of a 227 reply: exactly six decimal fields of 0 to 255, else nothing.
std::optional<PasvTarget> parsePasvReply(const QString &reply);

// The size a 150 reply announces: after its last "(", up to the next blank ("(1234 bytes)").
std::optional<QString> sizeFromOpeningReply(const QString &reply);

// The number after the first four characters of a reply ("213 1234"); 0 when it is no number.
qint64 numberAfterCode(const QString &reply);

} // namespace ftptext
