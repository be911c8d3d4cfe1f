#include "host_key_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// A known-hosts file larger than this is not read: it is not one this program wrote.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

struct Line {
    QString pattern, type;
    QByteArray blob;
};

bool parseLine(const QByteArray &raw, Line *line)
{
    const QList<QByteArray> fields = raw.simplified().split(' ');
    if (fields.size() < 3 || fields[0].startsWith('#'))
        return false;
    line->pattern = QString::fromUtf8(fields[0]);
    line->type = QString::fromUtf8(fields[1]);
    line->blob = QByteArray::fromBase64(fields[2]);
    return !line->blob.isEmpty();
}

bool readLines(const QString &file, QList<QByteArray> *lines, QString *error)
{
    QFile f(file);
    if (!f.exists())
        return true;
    if (f.size() > kMaxFileSize || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file + QStringLiteral(": cannot read the known host keys");
        return false;
    }
    *lines = f.readAll().split('\n');
    while (!lines->isEmpty() && lines->last().trimmed().isEmpty())
        lines->removeLast();
    return true;
}
} // namespace

QString HostKey::fingerprint() const
{
    const QByteArray hash = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
           + QString::fromLatin1(hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString HostKeyStore::hostPattern(const QString &host, quint16 port)
{
    const QString h = host.toLower();
    return port == 22 ? h : QStringLiteral("[%1]:%2").arg(h).arg(port);
}

HostKeyStore::Match HostKeyStore::check(const QString &host, quint16 port, const HostKey &key, QString *error) const
{
    QList<QByteArray> lines;
    if (!readLines(m_file, &lines, error))
        return Match::Changed; // an unreadable store never lets a key through unasked
    const QString pattern = hostPattern(host, port);
    bool any = false;
    for (const QByteArray &raw : std::as_const(lines)) {
        Line line;
        if (!parseLine(raw, &line) || !line.pattern.split(QLatin1Char(',')).contains(pattern))
            continue;
        if (line.type == key.type && line.blob == key.blob)
            return Match::Known;
        any = true;
    }
    return any ? Match::Changed : Match::Unknown;
}

QList<HostKey> HostKeyStore::keysFor(const QString &host, quint16 port) const
{
    QList<QByteArray> lines;
    QList<HostKey> keys;
    if (!readLines(m_file, &lines, nullptr))
        return keys;
    const QString pattern = hostPattern(host, port);
    for (const QByteArray &raw : std::as_const(lines)) {
        Line line;
        if (parseLine(raw, &line) && line.pattern.split(QLatin1Char(',')).contains(pattern))
            keys.append(HostKey{line.type, line.blob});
    }
    return keys;
}

bool HostKeyStore::store(const QString &host, quint16 port, const HostKey &key, QString *error)
{
    QList<QByteArray> lines;
    if (!readLines(m_file, &lines, error))
        return false;
    const QString pattern = hostPattern(host, port);
    QByteArray out;
    for (const QByteArray &raw : std::as_const(lines)) {
        Line line;
        if (parseLine(raw, &line) && line.pattern == pattern)
            continue; // the old key of this host goes
        out += raw + '\n';
    }
    out += pattern.toUtf8() + ' ' + key.type.toUtf8() + ' ' + key.blob.toBase64() + '\n';
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = m_file + QStringLiteral(": cannot store the host key: ") + f.errorString();
        return false;
    }
    return true;
}
