// Renders each tab of the main window offscreen to PNG files, on a fresh working folder and settings.
// usage: render_tabs OUTDIR [WIDTHxHEIGHT | min | all]
//   no size: each tab at the default size, tab-NAME.png
//   all:     each tab at the default size and maximized on a 1920x1080 desktop, tab-NAME.png and
//            tab-NAME-maximized.png
#include "form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {
// The room a maximized window has on a 1920x1080 desktop with a panel and a title bar.
const QSize kMaximized(1920, 1040);

void renderTabs(TForm1 &form, const QString &out, const QString &suffix)
{
    const char *names[] = {"transponders", "telnet", "ftp", "setup"};
    for (int i = 0; i < 4; ++i) {
        form.form()->PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        QApplication::processEvents(); // queued layout steps (the catalogue's stretched column)
        form.grab().save(QDir(out).filePath(QStringLiteral("tab-%1%2.png").arg(QLatin1String(names[i]), suffix)));
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    TForm1 form({QStringLiteral("render_tabs"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.FormCreate();
    const QString size = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (size == QLatin1String("min"))
        form.resize(form.minimumSizeHint().expandedTo(form.minimumSize()));
    else if (size.contains(QLatin1Char('x')))
        form.resize(size.section(QLatin1Char('x'), 0, 0).toInt(), size.section(QLatin1Char('x'), 1, 1).toInt());
    form.show();
    renderTabs(form, out, QString());
    if (size == QLatin1String("all")) {
        form.resize(kMaximized);
        renderTabs(form, out, QStringLiteral("-maximized"));
    }
    return 0;
}
