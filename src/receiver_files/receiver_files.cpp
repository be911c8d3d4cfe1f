// Local files of the exchange with the receiver.
#include "receiver_files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QXmlStreamReader>

void WaitSeconds(int n)
{
    static QElapsedTimer ticks; // the tick counter: one per program, as the system's would be
    if (!ticks.isValid())
        ticks.start();
    // The start is cut down to a whole second, so the wait ends on a second boundary: starting at
    // 3.9 s with n = 1, t0 is 3 and the loop ends at 4.0 s, after only 0.1 s.
    const qint64 t0 = ticks.elapsed() / 1000;
    while (ticks.elapsed() / 1000 < t0 + n) {
        // Keeps the event loop running during the wait so timers and sockets are still served; the
        // 1 ms sleep stops the loop from spinning a core at full load.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}

QString FileNameOfPath(const QString &path)
{
    // lastIndexOf gives -1 when neither separator is there, so cut + 1 is 0 and the whole path is
    // kept; "C:\a/b.xml" gives "b.xml".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1).left(999);
}

namespace receiver_files {

bool writeLfLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        // toLatin1 turns characters outside Latin-1 into '?'.
        bytes += line.toLatin1();
        bytes += '\n';
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed or
    // short write leaves any old file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool readLines(const QString &path, QStringList *lines, QString *error, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    if (file.size() > maxBytes) {
        if (error)
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(QDir::toNativeSeparators(path)).arg(maxBytes);
        return false;
    }
    QString text = QString::fromLatin1(file.readAll());
    // CR LF must be replaced before lone CR, or "a\r\nb" would end up as "a\n\nb", with an extra
    // empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final line end is dropped, so "a\nb\n" gives two lines, while "a\n\n" keeps its
    // empty last line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    lines->clear();
    // An empty file gives no lines, but a file holding only a line end still gives one empty line.
    if (!text.isEmpty() || file.size() > 0)
        *lines = text.split(QLatin1Char('\n'));
    return true;
}

QString backupName(const QString &fileName, const QDateTime &when)
{
    return fileName + QStringLiteral(".bak-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString freeBackupPath(const QString &folder, const QString &fileName, const QDateTime &when)
{
    const QString base = QDir(folder).filePath(backupName(fileName, when));
    QString path = base;
    // The first clash gets "-2" appended, then "-3", until the name is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n);
    return path;
}

XmlCheck checkSatellitesXml(const QString &text)
{
    if (text.trimmed().isEmpty())
        return XmlCheck::Empty;
    QXmlStreamReader xml(text);
    bool rootSeen = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // Only the first start element is checked against "satellites".
        if (!rootSeen && xml.isStartElement()) {
            if (xml.name() != QLatin1String("satellites"))
                return XmlCheck::NoSatellitesRoot;
            rootSeen = true;
        }
    }
    // The loop reads to the end, so broken XML after a correct root still sets hasError and gives
    // NoSatellitesRoot.
    return rootSeen && !xml.hasError() ? XmlCheck::Ok : XmlCheck::NoSatellitesRoot;
}

QString xmlCheckMessage(XmlCheck check)
{
    switch (check) {
    case XmlCheck::Empty:
        return QStringLiteral("The satellites.xml text is empty: the receiver would be left without satellites.");
    case XmlCheck::NoSatellitesRoot:
        return QStringLiteral("The satellites.xml text is not well-formed XML with a <satellites> root element: "
                              "the receiver would be left without satellites.");
    case XmlCheck::Ok:
        break;
    }
    return QString();
}

} // namespace receiver_files
