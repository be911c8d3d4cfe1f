// The session's text rules: reply assembly, quoted paths, SYST, chmod modes, addresses, error table.
#include "ftp_text.h"
#include "socket_errors.h"

#include <QtTest>
#include <cerrno>

using namespace ftptext;

class TestFtpText : public QObject
{
    Q_OBJECT
private slots:
    void replyAssembly_data();
    void replyAssembly();
    void longLineIsCapped();
    void quotedPath_data();
    void quotedPath();
    void systDetection_data();
    void systDetection();
    void chmodModeText();
    void url_data();
    void url();
    void location_data();
    void location();
    void socketErrors_data();
    void socketErrors();
    void nativeErrorNumbers();
    void portArgument();
    void pasvReply_data();
    void pasvReply();
    void openingReplySize();
};

// Chunks as received -> replies, each "line" or "line|banner1;banner2;..." for a multi-line reply.
void TestFtpText::replyAssembly_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("replies");
    const QStringList banner3{QStringLiteral("220 C|220-A;220-B;220 C")};
    QTest::newRow("three-line banner") << QList<QByteArray>{"220-A\r\n220-B\r\n220 C\r\n"} << banner3;
    QTest::newRow("same, split mid-line") << QList<QByteArray>{"220-A\r\n22", "0-B\r", "\n220 C\r\n"} << banner3;
    QTest::newRow("same, bare LF") << QList<QByteArray>{"220-A\n220-B\n220 C\n"} << banner3;
    QTest::newRow("other codes inside stay text")
        << QList<QByteArray>{"230-Welcome\r\n230-x\r\n 230 y\r\n200 z\r\n230 done\r\n"}
        << QStringList{QStringLiteral("230 done|230-Welcome;230-x; 230 y;200 z;230 done")};
    QTest::newRow("single lines, empty ignored")
        << QList<QByteArray>{"331 pw\r\n\r\n", "230 ok\r\n"} << QStringList{"331 pw", "230 ok"};
    QTest::newRow("partial line waits") << QList<QByteArray>{"250 ok\r\n257 \"/a"} << QStringList{"250 ok"};
    QTest::newRow("chunk ends at a zero byte")
        << QList<QByteArray>{QByteArray("200 a\r\n\0" "500 hidden\r\n", 19)} << QStringList{"200 a"};
    QTest::newRow("short dash line is no multi-line start")
        << QList<QByteArray>{"2-\r\n200 x\r\n"} << QStringList{"2-", "200 x"};
}

void TestFtpText::replyAssembly()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, replies);
    LineSplitter splitter;
    ReplyAssembler assembler;
    QStringList got;
    for (const QByteArray &chunk : chunks)
        for (const QString &line : splitter.feed(chunk))
            if (const auto r = assembler.take(line))
                got << (r->bannerLines.isEmpty() ? r->line : r->line + QLatin1Char('|') + r->bannerLines.join(QLatin1Char(';')));
    QCOMPARE(got, replies);
}

void TestFtpText::longLineIsCapped()
{
    LineSplitter splitter;
    const QByteArray endless(LineSplitter::kMaxLine * 4, 'x');
    QVERIFY(splitter.feed(endless).isEmpty());
    QVERIFY(splitter.feed(endless).isEmpty());
    const QStringList lines = splitter.feed("\r\n200 next\r\n");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].size(), LineSplitter::kMaxLine);
    QCOMPARE(lines[1], QStringLiteral("200 next"));
}

void TestFtpText::quotedPath_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "257 \"/usr/keys\" is current" << int(ftpstUNIX) << "/usr/keys";
    QTest::newRow("no quotes") << "250 CWD ok" << int(ftpstUNIX) << "";
    QTest::newRow("one quote") << "257 \"/tmp" << int(ftpstUNIX) << "/tmp";
    QTest::newRow("empty quotes") << "257 \"\"" << int(ftpstDefault) << "";
    QTest::newRow("NetTerm slash drive") << "257 \"/C:/data\"" << int(ftpstNetTerm) << "/data";
    QTest::newRow("Serv-U drive backslashes") << "257 \"D:\\a\\b\"" << int(ftpstServU) << "/a/b";
    QTest::newRow("Serv-U too short") << "257 \"D\"" << int(ftpstServU) << "";
    QTest::newRow("other type keeps the drive") << "257 \"C:\\x\"" << int(ftpstMSFTP) << "C:\\x";
}

void TestFtpText::quotedPath()
{
    QFETCH(QString, reply);
    QFETCH(int, type);
    QFETCH(QString, path);
    QCOMPARE(ftptext::quotedPath(reply, TMFtpServerType(type)), path);
}

void TestFtpText::systDetection_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("type");
    QTest::newRow("vsftpd") << "215 UNIX Type: L8" << int(ftpstUNIX);
    QTest::newRow("refused") << "500 SYST not understood" << int(ftpstDefault);
    QTest::newRow("Windows_NT is not the keyword") << "215 Windows_NT" << int(ftpstDefault);
    QTest::newRow("the keyword as it is") << "215 WINDWOS_NT" << int(ftpstMSFTP);
    QTest::newRow("lower case") << "215 netbsd" << int(ftpstBSD);
    QTest::newRow("first keyword wins") << "215 UNIX emulated by VMS" << int(ftpstUNIX);
    QTest::newRow("VMS MultiNet") << "215 VMS MultiNet V4" << int(ftpstVmsMultinet);
    QTest::newRow("VMS UCX") << "215 VMS OpenVMS" << int(ftpstVmsUcx);
    QTest::newRow("VM/VPS") << "215 VM/VPS" << int(ftpstVMVPS);
    QTest::newRow("VM") << "215 VM is the operating system" << int(ftpstVM);
    QTest::newRow("code itself is skipped") << "UNIX NONE" << int(ftpstDefault);
    QTest::newRow("unknown") << "215 TOPS20" << int(ftpstDefault);
    QTest::newRow("short") << "215" << int(ftpstDefault);
    QTest::newRow("keyword past 99 characters")
        << QStringLiteral("215 ") + QString(99, QLatin1Char('x')) + QStringLiteral("UNIX") << int(ftpstDefault);
}

void TestFtpText::systDetection()
{
    QFETCH(QString, reply);
    QFETCH(int, type);
    QCOMPARE(int(serverTypeFromSyst(reply)), type);
}

void TestFtpText::chmodModeText()
{
    QCOMPARE(chmodMode(true, true, false, true, false, false, true, false, false), QStringLiteral("644"));
    QCOMPARE(chmodMode(true, true, true, true, false, true, true, false, true), QStringLiteral("755"));
    QCOMPARE(chmodMode(false, false, false, false, false, false, false, false, true), QStringLiteral("1"));
    QCOMPARE(chmodMode(false, false, false, false, false, false, false, false, false), QStringLiteral("0"));
}

void TestFtpText::url_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "user|password|host|port|path|hasUser" or "!error"
    QTest::newRow("full") << " ftp://me:pw@box:2121/usr/keys/ " << "me|pw|box|2121|/usr/keys/|1";
    QTest::newRow("host only") << "FTP://box" << "||box|21||0";
    QTest::newRow("escapes") << "ftp://me:p%21%3a@box/x%20y" << "me|p!:|box|21|/x y|1";
    // Escapes are decoded before the address is split, so an escaped "@" splits it too.
    QTest::newRow("escaped at sign splits") << "ftp://a%40b:pw@box/" << "!Invalid sytax";
    QTest::newRow("bad escape stays") << "ftp://box/%zz%4" << "||box|21|/%zz%4|0";
    QTest::newRow("colon in the path") << "ftp://box/a:b" << "||box|21|/a:b|0";
    QTest::newRow("http") << "http://box/" << "!The protocol is not supported";
    QTest::newRow("user without password") << "ftp://me@box/" << "!Invalid sytax";
    QTest::newRow("port not a number") << "ftp://box:2x/" << "!Unexpected error occured in paring URL";
    QTest::newRow("port too large") << "ftp://box:70000/" << "!Unexpected error occured in paring URL";
    QTest::newRow("long path is cut") << QStringLiteral("ftp://box/") + QString(1200, QLatin1Char('p'))
                                      << QStringLiteral("||box|21|/") + QString(998, QLatin1Char('p')) + "|0";
}

void TestFtpText::url()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const FtpUrlResult r = parseFtpUrl(text, 21);
    if (expected.startsWith(QLatin1Char('!'))) {
        QVERIFY(!r.url);
        QCOMPARE(r.error, expected.mid(1));
        return;
    }
    QVERIFY2(r.url, qPrintable(r.error));
    const FtpUrl &u = *r.url;
    QCOMPARE(QStringList({u.user, u.password, u.host, QString::number(u.port), u.path, u.hasUserPart ? "1" : "0"})
                 .join(QLatin1Char('|')),
             expected);
}

void TestFtpText::location_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("url");
    QTest::newRow("root") << "box" << 21 << "/" << "ftp://box/";
    QTest::newRow("empty") << "box" << 21 << "" << "ftp://box/";
    QTest::newRow("folder") << "box" << 21 << "/usr/keys" << "ftp://box/usr/keys/";
    QTest::newRow("folder with slash") << "box" << 2121 << "/etc/tuxbox/" << "ftp://box:2121/etc/tuxbox/";
    QTest::newRow("relative") << "10.0.0.2" << 21 << "home" << "ftp://10.0.0.2/home/";
}

void TestFtpText::location()
{
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, dir);
    QFETCH(QString, url);
    QCOMPARE(locationText(server, quint16(port), dir), url);
}

void TestFtpText::socketErrors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << false << int(ftpNone) << "";
    QTest::newRow("not a socket, ignored") << 10038 << false << int(ftpNone) << "";
    QTest::newRow("not connected, ignored") << 10057 << false << int(ftpNone) << "";
    QTest::newRow("access") << 10013 << true << int(ftpInvalidAddress) << "Invalid address specified";
    QTest::newRow("invalid") << 10022 << true << int(ftpInternalError) << "";
    QTest::newRow("no buffers") << 10055 << true << int(ftpGeneralWinsockError) << "General Winsock Error";
    QTest::newRow("reset") << 10054 << true << int(ftpConnReset) << "Connection reset by remote side";
    QTest::newRow("timed out") << 10060 << true << int(ftpConnectTimeOut) << "Connection timed out";
    QTest::newRow("refused") << 10061 << true << int(ftpConnectionRefused) << "Connection Refused";
    QTest::newRow("host unreachable") << 10065 << true << int(ftpHostUnreachable) << "Host unreachable";
    QTest::newRow("lookup") << 11004 << true << int(ftpAddressResolutionError) << "Address resolution error";
    QTest::newRow("other") << 10048 << true << int(ftpInternalError)
                           << "Unexpected internal error in component (WinSock Error Code: 10048)";
}

void TestFtpText::socketErrors()
{
    QFETCH(int, code);
    QFETCH(bool, isError);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const sockerr::Classified c = sockerr::classify(code);
    QCOMPARE(c.isError, isError);
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.text, text);
}

void TestFtpText::nativeErrorNumbers()
{
    // This platform's numbers land on the same kinds as the Windows Sockets numbers.
    const struct {
        int native;
        FtpError kind;
    } rows[] = {{ECONNREFUSED, ftpConnectionRefused}, {ETIMEDOUT, ftpConnectTimeOut},
                {EHOSTUNREACH, ftpHostUnreachable},    {ENETUNREACH, ftpNetworkUnreachable},
                {ECONNRESET, ftpConnReset},            {EPIPE, ftpConnReset},
                {ECONNABORTED, ftpConnAborted},        {EMFILE, ftpOutofSockets}};
    for (const auto &row : rows)
        QCOMPARE(int(sockerr::classify(sockerr::fromNative(row.native)).kind), int(row.kind));
    QCOMPARE(sockerr::fromNative(EWOULDBLOCK), sockerr::kWouldBlock);
    QCOMPARE(sockerr::fromNative(EINPROGRESS), sockerr::kWouldBlock);
    QVERIFY(!sockerr::classify(sockerr::fromNative(ENOTCONN)).isError);
}

void TestFtpText::portArgument()
{
    QCOMPARE(ftptext::portArgument(QStringLiteral("192.168.1.10"), 5001), QStringLiteral("192,168,1,10,19,137"));
    QCOMPARE(ftptext::portArgument(QStringLiteral("127.0.0.1"), 65535), QStringLiteral("127,0,0,1,255,255"));
}

void TestFtpText::pasvReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("target"); // "address:port" or empty when refused
    QTest::newRow("vsftpd") << "227 Entering Passive Mode (127,0,0,1,117,49)." << "127.0.0.1:30001";
    QTest::newRow("blanks") << "227 Passive ( 10, 0, 0, 2, 0, 21 )" << "10.0.0.2:21";
    QTest::newRow("five fields") << "227 (127,0,0,1,117)" << "";
    QTest::newRow("seven fields") << "227 (127,0,0,1,117,49,1)" << "";
    QTest::newRow("field above 255") << "227 (127,0,0,1,300,1)" << "";
    QTest::newRow("negative") << "227 (127,0,0,1,-1,1)" << "";
    QTest::newRow("not decimal") << "227 (127,0,0,1,0x1,1)" << "";
    QTest::newRow("empty field") << "227 (127,0,,1,1,1)" << "";
    QTest::newRow("no parenthesis") << "227 127,0,0,1,1,1" << "";
    QTest::newRow("unclosed") << "227 (127,0,0,1,1,1" << "";
}

void TestFtpText::pasvReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, target);
    const auto t = ftptext::parsePasvReply(reply);
    QCOMPARE(t ? QStringLiteral("%1:%2").arg(t->address).arg(t->port) : QString(), target);
}

void TestFtpText::openingReplySize()
{
    QCOMPARE(ftptext::sizeFromOpeningReply(QStringLiteral("150 Opening BINARY mode data connection for a (1234 bytes).")),
             std::optional<QString>(QStringLiteral("1234")));
    QCOMPARE(ftptext::sizeFromOpeningReply(QStringLiteral("150 (x) data for f (77 bytes)")),
             std::optional<QString>(QStringLiteral("77")));
    QVERIFY(!ftptext::sizeFromOpeningReply(QStringLiteral("150 Opening data connection")));
    QCOMPARE(ftptext::numberAfterCode(QStringLiteral("213 5000000000")), qint64(5000000000));
    QCOMPARE(ftptext::numberAfterCode(QStringLiteral("213 big")), qint64(0));
    QCOMPARE(ftptext::numberAfterCode(QStringLiteral("213")), qint64(0));
}

QTEST_GUILESS_MAIN(TestFtpText)
#include "tst_ftp_text.moc"
