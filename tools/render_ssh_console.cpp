// Renders the console over SSH against the test sshd (127.0.0.1) with the window's own host-key dialogs:
// OUTDIR/ssh-host-key-question.png (first connection), ssh-console.png (a command's output in the pane),
// ssh-host-key-changed.png and ssh-host-key-replace.png (the same server with a new key, as after a
// reflash, and the second confirmation). usage: render_ssh_console OUTDIR   (needs root, as the peer does)
#include "form1.h"
#include "receiver_connection.h"
#include "ssh_peers.h"
#include "telnet_tab.h"
#include "ui_form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {
// Polls done while running the event loop in 20 ms slices until it holds or ms milliseconds pass
// (15 s by default). The result is one last call to done, so a condition that comes true right at
// the deadline still counts as success.
bool waitUntil(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Returns the first visible top-level message box whose objectName equals name, or any visible one
// when name is empty. Returns null when none is open.
QMessageBox *openBox(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && (name.isEmpty() || box->objectName() == name))
            return box;
    return nullptr;
}

// Waits for the dialog, saves its picture and presses the button with this text.
bool grabAndPress(const QString &name, const QString &file, const QString &button)
{
    if (!waitUntil([&] { return openBox(name) != nullptr; }))
        return false;
    // Looked up again because waitUntil reports only whether a box appeared, not which one.
    QMessageBox *box = openBox(name);
    // Lets the new dialog finish its layout and painting before grab, so the picture is not blank.
    QCoreApplication::processEvents();
    box->grab().save(file);
    for (QAbstractButton *b : box->buttons())
        if (b->text().remove(QLatin1Char('&')) == button) {
            b->click();
            return true;
        }
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    // Config and cache live under a temporary folder that is deleted on exit, so each run starts
    // from empty settings.
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    // An offscreen platform is set only when the caller has not chosen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
    QDir().mkpath(out.path());

    peers::SshPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "render_ssh_console: no sshd: %s\n", qPrintable(why));
        return 1;
    }
    TForm1 form({QStringLiteral("render_ssh_console"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.FormCreate();
    Ui::TForm1 *ui = form.form();
    ui->Edit1->setText(QStringLiteral("127.0.0.1"));
    ui->Edit2->setText(peer.user());
    ui->Edit3->setText(peer.password());
    ui->cmbProtocol->setCurrentIndex(1);
    ui->spnedtSshPort->setValue(peer.port());
    // Error text is printed to stderr, so a failed step shows up in the tool's output.
    form.desktop.showError = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    form.show();
    ui->PageControl1->setCurrentIndex(TForm1::TelnetPage);

    ui->btnConnect->click();
    if (!grabAndPress(QStringLiteral("hostKeyQuestion"), out.filePath(QStringLiteral("ssh-host-key-question.png")),
                      QStringLiteral("Yes"))
        || !waitUntil([&] { return form.tabStatus(TForm1::TelnetPage, 2) == QLatin1String("Connected"); })) {
        std::fprintf(stderr, "render_ssh_console: no SSH console\n");
        return 1;
    }
    // Typed once the shell shows its prompt.
    waitUntil([&] {
        // Pending output is flushed into memo2 before its text is read. Without the flush, the
        // prompt could arrive but not yet be visible in the pane.
        form.telnet()->flushPane();
        return ui->memo2->toPlainText().trimmed().endsWith(QLatin1Char('$'));
    });
    // The second command holds UTF-8 escape bytes, which fromUtf8 decodes before they are typed
    // into the field.
    for (const char *line : {"cd /etc && ls -d ssh* host*", "uname -s; echo \"caf\xc3\xa9 \xe2\x9c\x93\""}) {
        ui->edtSendCommand->setText(QString::fromUtf8(line));
        // sendEvent delivers the key press synchronously, so the Return handler sends the line
        // before the pause starts.
        QApplication::sendEvent(ui->edtSendCommand, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        // The condition is never true, so this is a fixed 700 ms pause with events running, giving
        // the shell time to answer.
        waitUntil([] { return false; }, 700);
    }
    form.telnet()->flushPane();
    QCoreApplication::processEvents();
    form.grab().save(out.filePath(QStringLiteral("ssh-console.png")));
    ui->btnDisconnect->click();

    // The same server now offers a different host key, so the next connect raises the changed-key
    // dialog.
    if (!peer.changeHostKey(&why)) {
        std::fprintf(stderr, "render_ssh_console: %s\n", qPrintable(why));
        return 1;
    }
    ui->btnConnect->click();
    if (!grabAndPress(QStringLiteral("hostKeyChanged"), out.filePath(QStringLiteral("ssh-host-key-changed.png")),
                      QStringLiteral("Accept new key..."))
        || !grabAndPress(QStringLiteral("hostKeyReplace"), out.filePath(QStringLiteral("ssh-host-key-replace.png")),
                         QStringLiteral("No")))
        return 1;
    // The exit code does not depend on this wait; it only gives the declined connection up to 15 s
    // to settle.
    waitUntil([&] { return ui->btnConnect->isEnabled(); });
    return 0;
}
