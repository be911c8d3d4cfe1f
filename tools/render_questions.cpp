// Renders the questions and messages that stand before anything on the receiver is replaced, deleted or
// dropped, as the window shows them against the test FTP server (vsftpd on 127.0.0.1, laid out like a
// receiver): OUTDIR/question-upload.png, question-delete.png, question-unsaved-editor.png and
// login-refused.png. usage: render_questions OUTDIR   (needs root, as the test peer does)
#include "form1.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
#include "receiver_commands.h"
#include "receiver_exchange.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {
// Same loop as in the other render tool, with a longer default of 15 s.
bool waitUntil(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Creates the parent folders and the file under the FTP peer's root and hands each to the peer's
// user.
void put(const peers::FtpPeer &peer, const QString &path, const QByteArray &content)
{
    QString made = peer.root();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        made += QLatin1Char('/') + parts[i];
        QDir().mkpath(made);
        peer.giveToUser(made);
    }
    QFile f(peer.root() + path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    f.close();
    peer.giveToUser(f.fileName());
}

// The box as the window shows it, grabbed to a file.
void grabBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton, const QString &file)
{
    // Builds a real message box from what the program would ask and shows it without exec, so
    // nothing waits for a click. It is grabbed after one event pass and the path is printed.
    // NoButton leaves the default button unset.
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.show();
    QCoreApplication::processEvents();
    box.grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

// Captions of all rows of the remote list, in row order.
QStringList rows(TForm1 &form)
{
    QStringList out;
    TMFtpListView *list = form.form()->MFtpListView1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->caption(r);
    return out;
}

// Clears the selection, then adds each named row. rows(form) is rebuilt for every name.
void select(TForm1 &form, const QStringList &names)
{
    TMFtpListView *list = form.form()->MFtpListView1;
    list->selectionModel()->clearSelection();
    for (const QString &n : names)
        list->selectionModel()->select(list->model()->index(int(rows(form).indexOf(n)), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    // Keeps settings, cache and the keychain out of the user's environment, as in the other render
    // tool.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    if (qEnvironmentVariableIsEmpty("SARVENTO_TEST_PEERS_DIR"))
        qputenv("SARVENTO_TEST_PEERS_DIR", SARVENTO_TEST_PEERS_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    peers::FtpPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "render_questions: %s\n", qPrintable(why));
        return 1;
    }
    // The receiver's copy has one satellite with two transponders; the editor text set below is
    // compared against it.
    const QByteArray receiverXml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
                                   "\t<sat name=\"19.2E Astra 1KR/1L/1M/1N\" flags=\"1\" position=\"192\">\n"
                                   "\t\t<transponder frequency=\"10729000\" symbol_rate=\"22000000\" polarization=\"1\" fec_inner=\"2\" />\n"
                                   "\t\t<transponder frequency=\"10744000\" symbol_rate=\"22000000\" polarization=\"0\" fec_inner=\"2\" />\n"
                                   "\t</sat>\n</satellites>\n";
    put(peer, QStringLiteral("/etc/tuxbox/satellites.xml"), receiverXml);
    put(peer, QStringLiteral("/etc/tuxbox/cables.xml"), QByteArray(1800, 'x'));
    put(peer, QStringLiteral("/etc/tuxbox/terrestrial.xml"), QByteArray(5200, 'x'));
    put(peer, QStringLiteral("/etc/enigma2/lamedb"), QByteArray(400, 'x'));
    put(peer, QStringLiteral("/usr/keys/newcamd.list"), "CWS = 127.0.0.1 10000 user pass\n");

    TForm1 form({QStringLiteral("render_questions"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    bool ok = true;
    int asked = 0;
    form.desktop.showMessage = [](const QString &) {};
    // Only errors starting with "Login refused" are grabbed; any other error is dropped.
    form.desktop.showError = [&](const QString &text) {
        if (text.startsWith(QLatin1String("Login refused")))
            grabBox(&form, QMessageBox::Critical, QStringLiteral("Sarvento"), text, QMessageBox::Ok, QMessageBox::NoButton,
                    QDir(out).filePath(QStringLiteral("login-refused.png")));
    };
    // Every yes/no question is saved as the delete picture and answered No, so nothing is deleted.
    // asked counts all grabbed questions.
    form.desktop.askYesNo = [&](const QString &title, const QString &question) {
        grabBox(&form, QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                QDir(out).filePath(QStringLiteral("question-delete.png")));
        ++asked;
        return false;
    };
    // Answering Cancel keeps the edited text in place and stops the other file from being opened.
    form.desktop.askSaveChanges = [&](const QString &text) {
        grabBox(&form, QMessageBox::Question, QStringLiteral("Sarvento"), text,
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
                QDir(out).filePath(QStringLiteral("question-unsaved-editor.png")));
        ++asked;
        return TForm1::Desktop::Answer::Cancel;
    };
    form.FormCreate();
    form.resize(1000, 680);
    form.show();
    Ui::TForm1 *ui = form.form();
    ui->Edit1->setText(QStringLiteral("127.0.0.1"));
    ui->Edit2->setText(peers::FtpPeer::user());
    ui->Edit3->setText(QStringLiteral("not the password"));
    // The peer's port goes on the receiver object, while host, user and a wrong password go in the
    // edit fields.
    form.receiver()->ftpPort = peer.port();
    TMFtp &ftp = form.ftp()->client();

    // A wrong password.
    ui->BitBtn9->click();
    // The status panel must show the refusal. The next step then waits for the disconnect.
    ok = ok && waitUntil([&] { return form.statusPanel(0).startsWith(QLatin1String("Login refused")); });
    waitUntil([&] { return !ftp.Connected(); });

    // The upload question: one satellite more, one transponder less than the receiver has.
    ui->Edit3->setText(peers::FtpPeer::password());
    // Returning false cancels the upload once its question is grabbed. cancelIsDefault decides
    // which button is the default.
    form.receiver()->confirmUpload = [&](const QString &question, bool cancelIsDefault) {
        grabBox(&form, QMessageBox::Question, QStringLiteral("Upload to Dreambox"), question,
                QMessageBox::Yes | QMessageBox::Cancel, cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Yes,
                QDir(out).filePath(QStringLiteral("question-upload.png")));
        ++asked;
        return false;
    };
    // The shared satellite keeps only one of its two transponders and a second satellite is added,
    // so the text differs from receiverXml on the server.
    ui->Memo1->setPlainText(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
        "\t<sat name=\"19.2E Astra 1KR/1L/1M/1N\" flags=\"1\" position=\"192\">\n"
        "\t\t<transponder frequency=\"10729000\" symbol_rate=\"22000000\" polarization=\"1\" fec_inner=\"2\" />\n"
        "\t</sat>\n"
        "\t<sat name=\"13.0E Hot Bird 13B/13C/13G\" flags=\"1\" position=\"130\">\n"
        "\t\t<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" />\n"
        "\t\t<transponder frequency=\"10719000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"3\" />\n"
        "\t</sat>\n</satellites>"));
    ui->BitBtn18->click();
    // The upload step counts as done once its question was answered. The next wait is for both the
    // exchange and the FTP client to be idle.
    ok = ok && waitUntil([&] { return asked == 1; });
    ok = ok && waitUntil([&] { return !form.receiver()->exchange().running() && !ftp.Busy(); });

    // Delete of two files and a folder.
    ui->PageControl1->setCurrentIndex(2);
    // The wait needs cables.xml listed and the client idle before selecting.
    ftp.ChangeDirectory(QStringLiteral("/etc/tuxbox"));
    ok = ok && waitUntil([&] { return rows(form).contains(QStringLiteral("cables.xml")) && !ftp.Busy(); });
    select(form, {QStringLiteral("cables.xml"), QStringLiteral("terrestrial.xml")});
    // ok requires the delete question to be asked during the click itself, since asked is checked
    // at once.
    ui->ToolButton6->click();
    ok = ok && asked == 2;

    // Edited text of an open file, and another file opened.
    select(form, {QStringLiteral("satellites.xml")});
    // Opens the selected file in the editor, then waits for its text and for idle.
    ui->BitBtn10->click();
    ok = ok && waitUntil([&] { return form.ftp()->editorText().contains(QStringLiteral("<satellites>")); })
         && waitUntil([&] { return !ftp.Busy(); });
    // Changes one frequency so the editor holds unsaved text.
    form.ftp()->setEditorText(form.ftp()->editorText().replace(QStringLiteral("10729000"), QStringLiteral("10730000")));
    select(form, {QStringLiteral("cables.xml")});
    // Opening another file while the text is unsaved must ask about saving during the click, which
    // brings asked to 3.
    ui->BitBtn10->click();
    ok = ok && asked == 3;

    ftp.Disconnect();
    // On failure, the number of questions reached is reported, to show how far the run got.
    if (!ok)
        std::fprintf(stderr, "render_questions: incomplete (asked %d)\n", asked);
    return ok ? 0 : 1;
}
