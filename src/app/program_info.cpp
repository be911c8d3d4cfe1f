/*
 * Answers --version, --help and -h on standard output before any QApplication exists. It returns
 * exit status 0 after printing, or -1 so that main goes on to open the window.
 */
#include "program_info.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace programinfo {

QString versionLine(const QString &program)
{
    return program + QLatin1Char(' ') + platform::fileVersionText();
}

static void print(const QString &text)
{
    // Converts to the local 8-bit encoding and flushes, so the text is out before the program
    // exits.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

int answerWindowQuestions(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--workdir") == 0) {
            // Skips the folder's value, so a folder named "--help" is not read as an option.
            ++i;
        } else if (std::strcmp(a, "--version") == 0) {
            print(versionLine(QStringLiteral("sarvento")) + QLatin1Char('\n'));
            return 0;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            print(QStringLiteral(
                      "usage: sarvento [--workdir DIR] [Qt options]\n\n"
                      "Sarvento: builds an enigma2 receiver's satellites.xml from a satellite-listing site,\n"
                      "exchanges it with the receiver over FTP, and gives a Telnet console and an FTP file manager.\n\n"
                      "options:\n"
                      "  --workdir DIR   the working folder (default %1, or SARVENTO_WORKDIR)\n"
                      "  --version       prints the version and exits\n"
                      "  --help          this text\n\n"
                      "sarvento-cli does the same work without the window (sarvento-cli --help).\n")
                      .arg(platform::defaultWorkingFolder()));
            return 0;
        }
    }
    // Negative because main returns only statuses of zero or more.
    return -1;
}

} // namespace programinfo
