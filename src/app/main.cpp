#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sarvento"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sarvento"));
    TForm1 form(QApplication::arguments());
    form.FormCreate();
    form.show();
    return QApplication::exec();
}
