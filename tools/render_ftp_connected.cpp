// Renders the Ftp tab connected to the test FTP server (vsftpd on 127.0.0.1, laid out like a receiver)
// to OUTDIR/tab-ftp-connected.png, with /etc/tuxbox listed in details view and satellites.xml open.
// usage: render_ftp_connected OUTDIR   (needs root, as the test peer does)
#include "form1.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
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
bool waitUntil(const std::function<bool()> &done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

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
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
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
        std::fprintf(stderr, "render_ftp_connected: %s\n", qPrintable(why));
        return 1;
    }
    put(peer, QStringLiteral("/etc/tuxbox/satellites.xml"),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n"
        "\t<sat name=\"19.2E Astra 1KR/1L/1M/1N\" flags=\"1\" position=\"192\">\n"
        "\t\t<transponder frequency=\"10729000\" symbol_rate=\"22000000\" polarization=\"1\" fec_inner=\"2\" />\n"
        "\t</sat>\n</satellites>\n");
    put(peer, QStringLiteral("/etc/tuxbox/cables.xml"), QByteArray(1800, 'x'));
    put(peer, QStringLiteral("/etc/tuxbox/terrestrial.xml"), QByteArray(5200, 'x'));
    put(peer, QStringLiteral("/etc/enigma2/lamedb"), QByteArray(40000, 'x'));
    put(peer, QStringLiteral("/usr/keys/newcamd.list"), "CWS = 127.0.0.1 10000 user pass\n");

    TForm1 form({QStringLiteral("render_ftp_connected"), QStringLiteral("--workdir"), scratch.filePath(QStringLiteral("work"))});
    form.desktop.showMessage = [](const QString &) {};
    form.desktop.showError = [](const QString &) {};
    form.FormCreate();
    form.resize(810, 698); // the default size; a maximized shot follows
    form.show();
    form.form()->PageControl1->setCurrentIndex(2);
    TMFtp &ftp = form.ftp()->client();
    bool loggedIn = false;
    ftp.OnLoggedIn = [&](TMFtp *) { loggedIn = true; };
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPortProperty(peer.port());
    ftp.Username = peers::FtpPeer::user();
    ftp.Password = peers::FtpPeer::password();
    ftp.Login();
    bool ok = waitUntil([&] { return loggedIn; }) && waitUntil([&] { return !ftp.Busy(); });
    // The root first, so that the tree shows its folders.
    form.ftp()->refreshRemoteViews();
    ok = ok && waitUntil([&] { return !ftp.Busy() && form.form()->MFtpListView1->model()->rowCount() > 1; });
    ftp.ChangeDirectory(QStringLiteral("/etc/tuxbox"));
    ok = ok && waitUntil([&] { return ftp.CurrentDirectory() == QLatin1String("/etc/tuxbox"); })
         && waitUntil([&] { return !ftp.Busy() && form.form()->MFtpListView1->model()->rowCount() > 3; });
    form.ftp()->panel().LargeIcons1Click(form.findChild<QAction *>(QStringLiteral("Details1")));
    ok = ok && form.ftp()->editRemoteFile(QStringLiteral("satellites.xml"))
         && waitUntil([&] { return form.ftp()->editorText().contains(QStringLiteral("<satellites>")); });
    waitUntil([&] { return !ftp.Busy(); });
    // satellites.xml selected, as after a click on it.
    TMFtpListView *list = form.form()->MFtpListView1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->caption(r) == QLatin1String("satellites.xml"))
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    const QString file = QDir(out).filePath(QStringLiteral("tab-ftp-connected.png"));
    form.grab().save(file);
    form.resize(1920, 1040); // maximized on a 1920x1080 desktop
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    form.grab().save(QDir(out).filePath(QStringLiteral("tab-ftp-connected-maximized.png")));
    ftp.Disconnect();
    std::printf("%s%s\n", qPrintable(file), ok ? "" : " (incomplete: the session did not finish)");
    return ok ? 0 : 1;
}
