/*
 * Answers every question that depends on the operating system or the install layout. It picks the
 * working folder (arguments, then environment, then default), the program and language folders,
 * the version text, and the settings, configuration and cache locations. Windows and other systems
 * differ only through Q_OS_WIN branches here.
 */
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace platform {

QString defaultWorkingFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\sarvento");
#else
    return QDir::homePath() + QStringLiteral("/sarvento");
#endif
}

// Keeps at least one character, so "/" stays the root, while "/data/sat//" becomes "/data/sat".
static QString withoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

// The first --workdir on the line wins, in either the spaced or the "=" form. A trailing --workdir
// with no value is ignored; 10 is the length of "--workdir=".
QString workingFolder(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--workdir") && i + 1 < args.size())
            return withoutTrailingSeparator(args.at(i + 1));
        if (a.startsWith(QLatin1String("--workdir=")))
            return withoutTrailingSeparator(a.mid(10));
    }
    const QString env = qEnvironmentVariable("SARVENTO_WORKDIR");
    if (!env.isEmpty())
        return withoutTrailingSeparator(env);
    return defaultWorkingFolder();
}

QString programFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    // The slash is added before the conversion, so on Windows it becomes a backslash.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return QDir::toNativeSeparators(dir);
}

static bool holdsLanguageFiles(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable).isEmpty();
}

QString languageFolder(const QString &own)
{
    if (holdsLanguageFiles(own))
        return own;
    // For example, "/usr/bin/" becomes "/usr/share/sarvento/", with cleanPath resolving the "..".
    const QString installed = QDir::toNativeSeparators(
        QDir::cleanPath(QDir(QDir::fromNativeSeparators(own)).filePath(QStringLiteral("../share/sarvento")))
        + QLatin1Char('/'));
    return holdsLanguageFiles(installed) ? installed : own;
}

QString fileVersionText()
{
#ifdef SARVENTO_FILE_VERSION
    const QString v = QStringLiteral(SARVENTO_FILE_VERSION);
#else
    const QString v;
#endif
    return v.size() < 2 ? QStringLiteral("0.0.0.0") : v;
}

QString settingsLocationText()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Sarvento");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Sarvento/Sarvento.ini");
#endif
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Sarvento");
}

QString knownHostsFile()
{
    return configFolder() + QStringLiteral("/known_hosts");
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace platform
