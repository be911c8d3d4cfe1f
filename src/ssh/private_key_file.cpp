#include "private_key_file.h"

#include <QFile>
#include <QtEndian>

namespace {
// Private keys are a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxKeyFile = 64 * 1024;
constexpr char kOpenSshBegin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr char kOpenSshEnd[] = "-----END OPENSSH PRIVATE KEY-----";
constexpr char kMagic[] = "openssh-key-v1"; // followed by a NUL

ssh::PrivateKeyState fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return ssh::PrivateKeyState::Unreadable;
}
} // namespace

namespace ssh {

PrivateKeyState privateKeyState(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read the key file %1: %2").arg(file, f.errorString()));
    if (f.size() > kMaxKeyFile)
        return fail(error, QStringLiteral("%1 is too large to be a private key").arg(file));
    const QByteArray text = f.readAll();
    const qsizetype begin = text.indexOf(kOpenSshBegin);
    if (begin >= 0) {
        const qsizetype from = begin + qsizetype(sizeof kOpenSshBegin) - 1;
        const qsizetype end = text.indexOf(kOpenSshEnd, from);
        if (end < 0)
            return fail(error, QStringLiteral("%1 is not a whole private key").arg(file));
        QByteArray body = text.mid(from, end - from);
        body.replace('\n', "").replace('\r', "");
        const QByteArray raw = QByteArray::fromBase64(body);
        const qsizetype magic = qsizetype(sizeof kMagic); // with its NUL
        if (raw.size() < magic + 4 || !raw.startsWith(QByteArray(kMagic, magic)))
            return fail(error, QStringLiteral("%1 is not a private key in OpenSSH's format").arg(file));
        const quint32 n = qFromBigEndian<quint32>(raw.constData() + magic);
        if (n > 64 || qsizetype(n) > raw.size() - magic - 4)
            return fail(error, QStringLiteral("%1 is not a private key in OpenSSH's format").arg(file));
        return raw.mid(magic + 4, n) == "none" ? PrivateKeyState::Plain : PrivateKeyState::Encrypted;
    }
    if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || text.contains("Proc-Type: 4,ENCRYPTED"))
        return PrivateKeyState::Encrypted;
    if (text.contains("PRIVATE KEY-----"))
        return PrivateKeyState::Plain;
    return fail(error, QStringLiteral("%1 holds no private key").arg(file));
}

} // namespace ssh
