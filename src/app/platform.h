#pragma once
// The only place that knows which operating system the program runs on.
#include <QString>
#include <QStringList>

namespace platform {

// The default working folder: c:\sarvento on Windows, ~/sarvento elsewhere.
QString defaultWorkingFolder();

// The working folder for this run: "--workdir DIR" in args, else SARVENTO_WORKDIR, else the default.
// Never ends with a separator.
QString workingFolder(const QStringList &args);

// The folder of the running program, with a trailing separator.
QString programFolder();

// Where the language files (*.lng) are: the program's folder when it holds any, else share/sarvento beside
// the program's bin folder (where an installed program keeps them) when that holds any, else the program's
// folder. With a trailing separator.
QString languageFolder(const QString &programFolder = platform::programFolder());

// The program's own file version ("1.0.0.0"), or "0.0.0.0" when the build carries none.
QString fileVersionText();

// Where the settings live, as a person would look for them.
QString settingsLocationText();

// The per-user folder of the program's own configuration (where Sarvento.ini lives elsewhere than Windows).
QString configFolder();
// The program's own known-hosts file for SSH, in the configuration folder.
QString knownHostsFile();

// The per-user folder for caches (the FTP listing cache); not created here.
QString cacheFolder();

} // namespace platform
