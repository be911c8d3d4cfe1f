// Start of the window with the built-in catalogue: time until the list first paints its rows
// (905 rows, sorted and ticked), the cost of one display set-up, and the peak memory. Prints figures.
// usage: bench_catalogue_startup [RUNS]
#include "catalogue_model.h"
#include "form1.h"
#include "ui_form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <sys/resource.h>

namespace {

// Notes when the watched widget has finished its first paint.
class FirstPaint : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    // The temporary folder lives for the whole of main: each window's configuration goes under its
    // "config" folder and each window's work folder is its "work" folder, so every run starts from
    // the same empty state and nothing is left behind.
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    // These variables are set before QApplication is built because the platform plugin is chosen
    // when it is constructed; offscreen is used only when the caller has not named a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for a non-number, so qMax turns a bad or zero count into a single run; with no
    // argument there are 5.
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QTextStream out(stdout);
    const long before = peakKiB();

    // best starts at -1 so the first run's time is always taken, after which only smaller times
    // replace it.
    qint64 best = -1, total = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // A new window is built in each run and destroyed at the end of the iteration, so every
        // run times the whole start and not a reused window.
        TForm1 form({QStringLiteral("bench"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
        // Both message hooks are replaced by lambdas that ignore their text, so nothing is shown
        // while timing.
        form.desktop.showError = [](const QString &) {};
        form.desktop.showMessage = [](const QString &) {};
        form.FormCreate();
        FirstPaint watch;
        // The filter is installed after FormCreate and before show, so the first paint of the
        // list's viewport is the one caught.
        form.form()->ListView1->viewport()->installEventFilter(&watch);
        form.show();
        // Each pass handles events for at most 5 ms and then rechecks the flag that the filter
        // sets.
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 ms = timer.elapsed();
        best = best < 0 ? ms : qMin(best, ms);
        total += ms;
        rows = form.form()->ListView1->model()->rowCount();
    }

    // The display set-up alone on the built-in rows.
    TForm1 form({QStringLiteral("bench"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.desktop.showError = [](const QString &) {};
    form.FormCreate();
    auto *model = qobject_cast<CatalogueModel *>(form.form()->ListView1->model());
    constexpr int kSorts = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSorts; ++i)
        model->displaySetup();
    // The mean per call in milliseconds, e.g. 100 000 000 ns over 50 calls gives 2.00 ms.
    const double sortMs = double(timer.nsecsElapsed()) / 1e6 / kSorts;

    out << "catalogue rows shown:            " << rows << '\n';
    out << "window start to first list paint: best " << best << " ms, mean " << total / runs << " ms over " << runs
        << " runs\n";
    out << "display set-up (two sorts):       " << QString::number(sortMs, 'f', 2) << " ms\n";
    // ru_maxrss is in KiB on Linux and only ever grows, so the final figure covers every window
    // built; integer division by 1024 drops the fraction.
    out << "peak memory:                      " << peakKiB() / 1024 << " MiB (" << before / 1024
        << " MiB before the first window)\n";
    return 0;
}
