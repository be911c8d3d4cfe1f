// Transfers against pyftpdlib, a second real server on a loopback port. In active mode it connects to
// the client's listener as soon as it gets PORT and answers the transfer commands with 125.
#include "ftp.h"
#include "ftp_recorder.h"
#include "test_peers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using R = FtpRecorder;

class TestFtpPyftpdlib : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void cliPutActive();

private:
    bool login(TMFtp &ftp, R &rec, bool passive);
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }
    peers::PyFtpPeer m_peer;
    QTemporaryDir m_local;
    bool m_up = false;
    QString m_why;
};

void TestFtpPyftpdlib::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_up = m_peer.start(&m_why);
}

bool TestFtpPyftpdlib::login(TMFtp &ftp, R &rec, bool passive)
{
    pointAtLoopback(ftp, m_peer.port());
    ftp.Username = peers::PyFtpPeer::user();
    ftp.Password = peers::PyFtpPeer::password();
    ftp.Passive = passive;
    ftp.Cache = false;
    ftp.ReplyLimitMs = 10000;
    ftp.DataSilenceLimitMs = 10000;
    ftp.OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niOverwrite)
            value = QStringLiteral("Overwrite");
    };
    ftp.Login();
    return rec.waitFor(QStringLiteral("loggedIn"), 10000);
}

// Up, listed, and down again, in both modes: the bytes come back as they went.
void TestFtpPyftpdlib::roundTrip_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("active") << false;
    QTest::newRow("passive") << true;
}

void TestFtpPyftpdlib::roundTrip()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    QFETCH(bool, passive);
    const QString name = passive ? QStringLiteral("p.bin") : QStringLiteral("a.bin");
    QByteArray content(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 13) ^ (i >> 11));
    QVERIFY(writeFile(m_local.filePath(name), content));
    TMFtp ftp;
    R rec(ftp);
    QVERIFY2(login(ftp, rec, passive), qPrintable(rec.events.join('\n') + m_peer.log()));

    ftp.PutFile(m_local.filePath(name), name);
    QVERIFY(rec.waitFor(QStringLiteral("fileStored"), 15000));
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join('\n') + m_peer.log()));
    QVERIFY(readFile(m_peer.root() + QLatin1Char('/') + name) == content);

    ftp.Refresh();
    QVERIFY(rec.waitFor(QStringLiteral("listingDone"), 15000));
    bool listed = false;
    for (int i = 0; i < ftp.Files().Count(); ++i)
        listed = listed || (ftp.Files().GetInfo(i).name == name && ftp.Files().GetInfo(i).size == QString::number(content.size()));
    QVERIFY2(listed, qPrintable(rec.events.join('\n')));

    const QString back = m_local.filePath(name + QStringLiteral(".back"));
    ftp.GetFile(name, back);
    QVERIFY(rec.waitFor(QStringLiteral("fileReceived"), 15000));
    QVERIFY2(ftp.LastTransferOk(), qPrintable(rec.events.join('\n') + m_peer.log()));
    QVERIFY(readFile(back) == content);
    QVERIFY(!rec.events.join('\n').contains(QLatin1String("error")));
}

// The case that hung: the command-line put in active mode.
void TestFtpPyftpdlib::cliPutActive()
{
    if (!m_up)
        SARVENTO_PEER_UNAVAILABLE(m_why);
    QVERIFY(writeFile(m_local.filePath(QStringLiteral("cli.txt")), "from the command line\n"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SARVENTO_PASSWORD"), peers::PyFtpPeer::password());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_local.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SARVENTO_CLI),
            {QStringLiteral("ftp"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
             QString::number(m_peer.port()), QStringLiteral("--user"), peers::PyFtpPeer::user(),
             QStringLiteral("--reply-limit-ms"), QStringLiteral("5000"), QStringLiteral("--data-limit-ms"),
             QStringLiteral("5000"), QStringLiteral("put"), m_local.filePath(QStringLiteral("cli.txt")),
             QStringLiteral("cli.txt")});
    QVERIFY(p.waitForFinished(20000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QCOMPARE(readFile(m_peer.root() + QStringLiteral("/cli.txt")), QByteArray("from the command line\n"));
}

QTEST_GUILESS_MAIN(TestFtpPyftpdlib)
#include "tst_ftp_pyftpdlib.moc"
