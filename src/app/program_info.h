#pragma once
// What the programs say about themselves on --version and --help, before any window system is needed.
#include <QString>

namespace programinfo {

// "PROGRAM VERSION", the line --version prints ("sarvento-cli 1.0.0.0").
QString versionLine(const QString &program);

// The window program's --version and --help: prints the answer on stdout and returns the exit status
// (0), or returns -1 when neither was asked for and the window should start. The word after
// --workdir is that option's folder, never a question.
int answerWindowQuestions(int argc, const char *const *argv);

} // namespace programinfo
