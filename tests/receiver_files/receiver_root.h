/*
 * Lays a receiver's files out in the FTP peer's root, so each test case starts from the same
 * state. write and read address a file by its path inside the root, starting with a slash. layOut
 * clears /etc and /usr, recreates the three folders and writes the fixed contents below. It then
 * hands both trees to the test user, so it must run after the peer has started.
 */
#pragma once
// A vsftpd root laid out like an enigma2 receiver's: /etc/tuxbox/satellites.xml, /etc/enigma2/ and
// /usr/keys/newcamd.list, all the test user's.
#include "test_peers.h"

#include <QDir>
#include <QFile>

namespace receiver_root {

// Split at newlines this is six lines, the count the exchange tests expect from a fetch.
inline const QByteArray kSatellitesXml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
                                         "\t<sat name=\"19.2E Astra 1KR/1L/1M/1N\" flags=\"0\" position=\"192\">\n"
                                         "\t\t<transponder frequency=\"10714000\" symbol_rate=\"22000000\" "
                                         "polarization=\"0\" fec_inner=\"4\" system=\"0\" modulation=\"1\"/>\n"
                                         "\t</sat>\n</satellites>\n";
// The CRLF line ends let a byte comparison show that the list arrived unaltered.
inline const QByteArray kNewcamdList = "CWS = 10.0.0.7 10000 user pass 01 02 03 04 05 06 07 08 09 10 11 12 13 14\r\n"
                                       "CWS_KEEPALIVE = 300\r\n";

inline QString path(const peers::FtpPeer &peer, const QString &inRoot) { return peer.root() + inRoot; }

inline void write(const peers::FtpPeer &peer, const QString &inRoot, const QByteArray &bytes)
{
    QFile f(path(peer, inRoot));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray read(const peers::FtpPeer &peer, const QString &inRoot)
{
    QFile f(path(peer, inRoot));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lays the receiver out afresh; withXml false leaves /etc/tuxbox without satellites.xml.
inline void layOut(const peers::FtpPeer &peer, bool withXml = true)
{
    // Removal comes first, so files left by an earlier case, such as an override in /etc/enigma2,
    // do not survive.
    for (const char *folder : {"/etc", "/usr"})
        QDir(path(peer, QString::fromLatin1(folder))).removeRecursively();
    for (const char *folder : {"/etc/tuxbox", "/etc/enigma2", "/usr/keys"})
        QDir().mkpath(path(peer, QString::fromLatin1(folder)));
    if (withXml)
        write(peer, QStringLiteral("/etc/tuxbox/satellites.xml"), kSatellitesXml);
    write(peer, QStringLiteral("/etc/enigma2/lamedb"), "eDVB services /4/\n");
    write(peer, QStringLiteral("/usr/keys/newcamd.list"), kNewcamdList);
    peer.giveToUser(path(peer, QStringLiteral("/etc")));
    peer.giveToUser(path(peer, QStringLiteral("/usr")));
}

} // namespace receiver_root
