/*
 * Text handling for the FTP session: cutting network bytes into lines, joining multi-line replies,
 * reading values out of server replies, and building command arguments and addresses. LineSplitter
 * and ReplyAssembler keep state between calls, so a reply split across reads is joined: bytes go
 * to feed, and each returned line goes to take, which yields a Reply only when the reply is
 * complete. The other functions hold no state; they take a reply line or user text and return a
 * value, an empty string, zero or nullopt when the input does not match.
 */
#include "ftp_text.h"

namespace ftptext {

QStringList LineSplitter::feed(const QByteArray &chunk)
{
    // Bytes from the first NUL in a chunk onward are dropped; Latin-1 maps each remaining byte to
    // one character.
    const qsizetype zero = chunk.indexOf('\0');
    m_partial += QString::fromLatin1(zero < 0 ? chunk : chunk.left(zero));
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = m_partial.indexOf(QLatin1Char('\n'), start);
        if (lf < 0)
            break;
        qsizetype end = lf;
        // A CR right before the LF is stripped and a bare LF is accepted: "220 ok\r\n" gives "220
        // ok".
        if (end > start && m_partial.at(end - 1) == QLatin1Char('\r'))
            --end;
        // Lines longer than kMaxLine are cut to that length.
        lines << m_partial.mid(start, std::min(end - start, kMaxLine));
        start = lf + 1;
    }
    // The text after the last LF stays in m_partial for the next feed.
    m_partial.remove(0, start);
    if (m_partial.size() > kMaxLine + 1)
        m_partial.truncate(kMaxLine + 1); // +1 keeps a CR that may precede the coming LF
    return lines;
}

std::optional<ReplyAssembler::Reply> ReplyAssembler::take(const QString &line)
{
    if (line.isEmpty())
        return std::nullopt;
    // Inside a multi-line reply only the code followed by a space ends it: after "230-", a line
    // "230 done" closes the block, while "230-more" or lines with other codes are collected.
    if (m_multiLine && line.left(4) != m_code + QLatin1Char(' ')) {
        // Past kMaxReplyLines the lines are dropped and m_overflow is set; the reply still
        // completes, and the flag stays set until clear.
        if (m_lines.size() < kMaxReplyLines)
            m_lines << line;
        else
            m_overflow = true;
        return std::nullopt;
    }
    // Starting a block requires not already being in one, four characters and a dash as the
    // fourth.
    if (!m_multiLine && line.size() >= 4 && line.at(3) == QLatin1Char('-')) {
        m_multiLine = true;
        m_code = line.left(3);
        m_lines = QStringList{line};
        return std::nullopt;
    }
    // A single-line reply has no bannerLines; a block's closing line is both the reply text and
    // its last banner line.
    Reply reply{line, {}};
    if (m_multiLine) {
        m_multiLine = false;
        reply.bannerLines = m_lines;
        reply.bannerLines << line;
        m_lines.clear();
    }
    return reply;
}

void ReplyAssembler::clear()
{
    m_multiLine = false;
    m_overflow = false;
    m_code.clear();
    m_lines.clear();
}

QString quotedPath(const QString &reply, TMFtpServerType type)
{
    // The path lies between the first two quotes; without a closing quote the rest of the reply is
    // taken. Example: 257 "/pub" is current gives "/pub".
    const qsizetype first = reply.indexOf(QLatin1Char('"'));
    if (first < 0)
        return QString();
    const qsizetype second = reply.indexOf(QLatin1Char('"'), first + 1);
    QString path = second < 0 ? reply.mid(first + 1) : reply.mid(first + 1, second - first - 1);
    // For these two types a leading slash drops three characters, "/C:/dir" giving "/dir";
    // otherwise two are dropped and backslashes turned around, "C:\dir" giving "/dir".
    if (type == ftpstNetTerm || type == ftpstServU) {
        if (path.startsWith(QLatin1Char('/'))) {
            path = path.mid(3);
        } else {
            path = path.mid(2);
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
    }
    return path;
}

TMFtpServerType serverTypeFromSyst(const QString &reply)
{
    // A reply starting with 5, a refused SYST, falls back to the default type.
    if (reply.startsWith(QLatin1Char('5')))
        return ftpstDefault;
    // Up to 99 characters after the code are upper-cased and searched for keywords anywhere: "215
    // UNIX Type: L8" gives ftpstUNIX.
    const QString text = reply.mid(4, 99).toUpper();
    const auto has = [&text](const char *keyword) { return text.contains(QLatin1String(keyword)); };
    // The order matters: the first keyword found wins. "WINDWOS_NT" is the keyword as it has always been.
    static const struct {
        const char *keyword;
        TMFtpServerType type;
    } table[] = {{"UNIX", ftpstUNIX},   {"BSD", ftpstBSD},     {"SUNOS", ftpstSunOS},        {"CLIX", ftpstClix},
                 {"ULTRIX", ftpstULTRIX}, {"MVS", ftpstMVS},   {"QVT", ftpstQVT},            {"NCSA", ftpstNCSA},
                 {"WFTPD", ftpstWFTPD}, {"WINDWOS_NT", ftpstMSFTP}, {"CHAMELEON", ftpstChameleon}};
    for (const auto &row : table)
        if (has(row.keyword))
            return row.type;
    // VMS is tested before VM because "VMS" contains "VM"; any table keyword found earlier still
    // wins.
    if (has("VMS"))
        return has("MULTINET") ? ftpstVmsMultinet : ftpstVmsUcx;
    if (has("VM"))
        return has("VPS") ? ftpstVMVPS : ftpstVM;
    return ftpstDefault;
}

QString chmodMode(bool ownerRead, bool ownerWrite, bool ownerExec, bool groupRead, bool groupWrite, bool groupExec,
                  bool otherRead, bool otherWrite, bool otherExec)
{
    int mode = 0;
    const bool flags[] = {ownerRead, ownerWrite, ownerExec, groupRead, groupWrite, groupExec,
                          otherRead, otherWrite, otherExec};
    // Decimal place values make each digit read as its octal permission digit: owner all three,
    // group read and execute, other execute give 700+50+1, so "751".
    const int values[] = {400, 200, 100, 40, 20, 10, 4, 2, 1};
    for (int i = 0; i < 9; ++i)
        if (flags[i])
            mode += values[i];
    return QString::number(mode);
}

static int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString percentDecode(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size()) {
            const int hi = hexValue(text.at(i + 1));
            const int lo = hexValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                // A valid %XX becomes one character with code 0 to 255, for example %20 a space;
                // other percent signs are kept as they are.
                out += QChar(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

FtpUrlResult parseFtpUrl(const QString &text, quint16 defaultPort)
{
    // The whole text is decoded before it is split, so an encoded "@", ":" or "/" acts as a
    // separator.
    QString rest = percentDecode(text.trimmed());
    if (rest.left(6).toLower() != QLatin1String("ftp://"))
        return {std::nullopt, QStringLiteral("The protocol is not supported")};
    rest.remove(0, 6);
    FtpUrl url;
    QString userPart;
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        url.hasUserPart = true;
        userPart = rest.left(at);
        rest.remove(0, at + 1);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // The path starts at the first slash and keeps it, at most 999 characters.
        url.path = rest.mid(slash, 999);
        rest.truncate(slash);
    }
    if (url.hasUserPart) {
        // A user part needs a colon; an empty password, as in "user:@host", is allowed.
        const qsizetype colon = userPart.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return {std::nullopt, QStringLiteral("Invalid sytax")};
        url.user = userPart.left(colon);
        url.password = userPart.mid(colon + 1);
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    url.port = defaultPort;
    url.host = rest;
    if (colon >= 0) {
        bool ok = false;
        const uint port = rest.mid(colon + 1).toUInt(&ok, 10);
        if (!ok || port > 65535)
            return {std::nullopt, QStringLiteral("Unexpected error occured in paring URL")};
        url.port = quint16(port);
        url.host = rest.left(colon);
    }
    return {url, QString()};
}

QString locationText(const QString &server, quint16 port, const QString &currentDirectory)
{
    QString url = port == 21 ? QStringLiteral("ftp://%1/").arg(server)
                             : QStringLiteral("ftp://%1:%2/").arg(server).arg(port);
    if (!currentDirectory.isEmpty() && currentDirectory != QLatin1String("/")) {
        QString dir = currentDirectory;
        if (dir.startsWith(QLatin1Char('/')))
            dir.remove(0, 1);
        url += dir;
        if (!url.endsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
    }
    return url;
}

} // namespace ftptext

namespace ftptext {

QString portArgument(const QString &dottedAddress, quint16 port)
{
    QString a = dottedAddress;
    a.replace(QLatin1Char('.'), QLatin1Char(','));
    // Dots become commas, then the port's high and low bytes follow: port 5001 ends in ",19,137"
    // since 19*256+137 is 5001.
    return QStringLiteral("%1,%2,%3").arg(a).arg(port / 256).arg(port % 256);
}

std::optional<PasvTarget> parsePasvReply(const QString &reply)
{
    const qsizetype open = reply.indexOf(QLatin1Char('('));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = reply.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return std::nullopt;
    // The text inside the first parentheses must have exactly six comma-separated fields: four
    // address bytes and two port bytes, "(…,19,137)" giving port 5001.
    const QStringList fields = reply.mid(open + 1, close - open - 1).trimmed().split(QLatin1Char(','));
    if (fields.size() != 6)
        return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        const QString f = fields[i].trimmed();
        // Only one to three plain digits pass, so signs, blanks inside a field and empty fields
        // are rejected before toInt.
        bool ok = !f.isEmpty() && f.size() <= 3;
        for (QChar c : f)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        v[i] = ok ? f.toInt() : -1;
        if (v[i] < 0 || v[i] > 255)
            return std::nullopt;
    }
    return PasvTarget{QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]),
                      quint16(v[4] * 256 + v[5])};
}

std::optional<QString> sizeFromOpeningReply(const QString &reply)
{
    // The last opening parenthesis is used and the text up to the next blank returned: "(1234
    // bytes)" gives "1234"; with no blank the whole rest comes back.
    const qsizetype open = reply.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return std::nullopt;
    const QString rest = reply.mid(open + 1);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    return blank < 0 ? rest : rest.left(blank);
}

qint64 numberAfterCode(const QString &reply)
{
    bool ok = false;
    const qint64 n = reply.mid(4).trimmed().toLongLong(&ok);
    // Everything after the first four characters is read as a number: "213 5120" gives 5120; text
    // that does not parse or is negative gives 0, so 0 also means failure.
    return ok && n >= 0 ? n : 0;
}

} // namespace ftptext
