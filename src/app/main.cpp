#include "form1.h"
#include "program_info.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // --version and --help need no display.
    if (const int status = programinfo::answerWindowQuestions(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sarvento"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sarvento"));
    // The desktop entry's name: lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(SARVENTO_APP_ID));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/sarvento-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    TForm1 form(QApplication::arguments());
    form.FormCreate();
    form.show();
    return QApplication::exec();
}
