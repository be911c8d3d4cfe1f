// Renders the Ftp tab connected to the test FTP server (vsftpd on 127.0.0.1, laid out like a receiver)
// to OUTDIR/tab-ftp-connected.png, with /etc/tuxbox listed in details view and satellites.xml open; with
// "sftp", connected over SFTP to the test sshd instead, to OUTDIR/tab-ftp-sftp-connected.png.
// usage: render_ftp_connected OUTDIR [sftp]   (needs root, as the test peers do)
#include "form1.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
#include "remote_browser.h"
#include "sftp_remote_files.h"
#include "ssh_peers.h"
#include "test_peers.h"
#include "ui_form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {
// Spins the event loop in 20 ms slices until done() holds or ms pass. It then checks done() once
// more, so a condition met right at the deadline still counts.
bool waitUntil(const std::function<bool()> &done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Writes content under the peer's root and creates each parent folder, handing every folder and
// the file to the peer's user with giveToUser. For "/etc/tuxbox/cables.xml" it makes root/etc,
// then root/etc/tuxbox, then the file.
template<typename Peer>
void put(const Peer &peer, const QString &path, const QByteArray &content)
{
    QString made = peer.root();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Stops before the last part, which is the file name.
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
// One row selected, as after a click on it.
void select(TForm1 &form, const QString &name)
{
    // Finds the row whose caption matches and makes it the whole selection. Events are then
    // processed so the view repaints before a grab.
    TMFtpListView *list = form.form()->MFtpListView1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->caption(r) == name)
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
}

// The files of a receiver's settings folders.
template<typename Peer>
void fill(const Peer &peer)
{
    // satellites.xml gets real markup for the editor to show. The other files are filler of set
    // sizes, so the details view lists differing sizes.
    put(peer, QStringLiteral("/etc/tuxbox/satellites.xml"),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
        "\t<sat name=\"19.2E Astra 1KR/1L/1M/1N\" flags=\"1\" position=\"192\">\n"
        "\t\t<transponder frequency=\"10729000\" symbol_rate=\"22000000\" polarization=\"1\" fec_inner=\"2\" />\n"
        "\t</sat>\n</satellites>\n");
    put(peer, QStringLiteral("/etc/tuxbox/cables.xml"), QByteArray(1800, 'x'));
    put(peer, QStringLiteral("/etc/tuxbox/terrestrial.xml"), QByteArray(5200, 'x'));
    put(peer, QStringLiteral("/etc/enigma2/lamedb"), QByteArray(40000, 'x'));
    put(peer, QStringLiteral("/usr/keys/newcamd.list"), "CWS = 127.0.0.1 10000 user pass\n");

}

// The tab at the default size with /etc/tuxbox of the test sshd's folder in details view and
// satellites.xml open, as over FTP.
int renderSftp(const QString &out)
{
    // Uses a fresh sshd peer. If it cannot start, the reason goes to stderr and the exit code is
    // 1.
    peers::SshPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "render_ftp_connected: %s\n", qPrintable(why));
        return 1;
    }
    fill(peer);
    QTemporaryDir scratch;
    // The work folder lies inside a scratch folder, so the form's files stay out of the user's
    // folders.
    TForm1 form({QStringLiteral("render_ftp_connected"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    // Messages and errors are dropped, so no box blocks the offscreen run.
    form.desktop.showMessage = [](const QString &) {};
    form.desktop.showError = [](const QString &) {};
    form.FormCreate();
    form.resize(810, 698);
    form.show();
    // Selects page index 2, the same page the FTP path below shows.
    form.form()->PageControl1->setCurrentIndex(2);
    auto files = std::make_unique<SftpRemoteFiles>();
    files->setKnownHostsFile(scratch.filePath(QStringLiteral("known_hosts")));
    // Every host key is accepted and stored in a known-hosts file within the scratch folder.
    files->setHostKeyQuestion([](const HostKeyQuestionInfo &, std::function<void(bool)> answer) { answer(true); });
    RemoteEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = peer.port();
    ep.user = peer.user();
    ep.password = peer.password();
    RemoteBrowser &browser = form.ftp()->browser();
    // Ownership of the SFTP object passes to the tab.
    form.ftp()->connectOverSsh(std::move(files), ep);
    // Waits for the connection and then for idle, each within 8 s. ok records whether every step
    // finished, but the picture is taken either way.
    bool ok = waitUntil([&] { return browser.isConnected(); }) && waitUntil([&] { return !browser.isBusy(); });
    // SFTP paths are absolute on the server's file system, so the folder is the peer's root plus
    // /etc/tuxbox. The FTP path changes to "/etc/tuxbox" directly.
    const QString folder = peer.root() + QStringLiteral("/etc/tuxbox");
    browser.openFolder(folder);
    ok = ok && waitUntil([&] { return browser.currentFolder() == folder && !browser.isBusy(); });
    // Switches the list to details view through the Details1 action.
    form.ftp()->panel().LargeIcons1Click(form.findChild<QAction *>(QStringLiteral("Details1")));
    ok = ok && form.ftp()->editRemoteFile(QStringLiteral("satellites.xml"))
         && waitUntil([&] { return form.ftp()->editorText().contains(QStringLiteral("<satellites>")); });
    // Waits for idle so the picture shows no busy state.
    waitUntil([&] { return !browser.isBusy(); });
    select(form, QStringLiteral("satellites.xml"));
    const QString file = QDir(out).filePath(QStringLiteral("tab-ftp-sftp-connected.png"));
    form.grab().save(file);
    browser.disconnectFromHost();
    // Prints the picture's path, marked incomplete when any wait failed; the exit code is then 1.
    std::printf("%s%s\n", qPrintable(file), ok ? "" : " (incomplete: the session did not finish)");
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    // Config and cache go to scratch and the keychain is off, so the run neither reads nor changes
    // the user's settings.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("SARVENTO_KEYCHAIN", "off");
    // A peers folder given in the environment is kept; otherwise the build-time default is used.
    if (qEnvironmentVariableIsEmpty("SARVENTO_TEST_PEERS_DIR"))
        qputenv("SARVENTO_TEST_PEERS_DIR", SARVENTO_TEST_PEERS_DIR);
    // Runs offscreen unless a platform is set, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The output folder is the first argument, or "docs" when none is given; it is created if
    // missing.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    // A second argument "sftp" switches to the SFTP render, which writes its own file name.
    if (argc > 2 && QByteArray(argv[2]) == "sftp")
        return renderSftp(out);
    peers::FtpPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "render_ftp_connected: %s\n", qPrintable(why));
        return 1;
    }
    fill(peer);

    TForm1 form({QStringLiteral("render_ftp_connected"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.desktop.showMessage = [](const QString &) {};
    form.desktop.showError = [](const QString &) {};
    form.FormCreate();
    form.resize(810, 698); // the default size; a maximized shot follows
    form.show();
    form.form()->PageControl1->setCurrentIndex(2);
    TMFtp &ftp = form.ftp()->client();
    bool loggedIn = false;
    // Login completion is detected through OnLoggedIn.
    ftp.OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPortProperty(peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = peers::FtpPeer::password();
    ftp.Login();
    bool ok = waitUntil([&] { return loggedIn; }) && waitUntil([&] { return !ftp.Busy(); });
    // The root first, so that the tree shows its folders.
    form.ftp()->refreshRemoteViews();
    // The root listing counts as loaded once it has more than one row.
    ok = ok && waitUntil([&] { return !ftp.Busy() && form.form()->MFtpListView1->model()->rowCount() > 1; });
    ftp.ChangeDirectory(QStringLiteral("/etc/tuxbox"));
    ok = ok && waitUntil([&] { return ftp.CurrentDirectory() == QLatin1String("/etc/tuxbox"); })
         && waitUntil([&] { return !ftp.Busy() && form.form()->MFtpListView1->model()->rowCount() > 3; });
    form.ftp()->panel().LargeIcons1Click(form.findChild<QAction *>(QStringLiteral("Details1")));
    ok = ok && form.ftp()->editRemoteFile(QStringLiteral("satellites.xml"))
         && waitUntil([&] { return form.ftp()->editorText().contains(QStringLiteral("<satellites>")); });
    waitUntil([&] { return !ftp.Busy(); });
    select(form, QStringLiteral("satellites.xml"));
    const QString file = QDir(out).filePath(QStringLiteral("tab-ftp-connected.png"));
    form.grab().save(file);
    form.resize(1920, 1040); // maximized on a 1920x1080 desktop
    // Two passes of the event queue let the resize be laid out before the second grab.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The maximized picture is saved but not printed; only the default-size file is reported.
    form.grab().save(QDir(out).filePath(QStringLiteral("tab-ftp-connected-maximized.png")));
    ftp.Disconnect();
    std::printf("%s%s\n", qPrintable(file), ok ? "" : " (incomplete: the session did not finish)");
    return ok ? 0 : 1;
}
