// What the programs find without being told: the language files of an installed program, and the window's
// answers to --version and --help.
#include "platform.h"
#include "program_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstPlatform : public QObject
{
    Q_OBJECT

private slots:
    // The program's own folder comes first; an installed program keeps its files in share/sarvento beside bin.
    void languageFolder()
    {
        QTemporaryDir prefix;
        const QString bin = prefix.filePath(QStringLiteral("bin")) + QLatin1Char('/');
        const QString shared = prefix.filePath(QStringLiteral("share/sarvento")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(shared));
        const auto touch = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly);
        };
        QCOMPARE(platform::languageFolder(bin), bin); // none anywhere
        QVERIFY(touch(shared + QStringLiteral("de.lng")));
        QCOMPARE(platform::languageFolder(bin), shared);
        QVERIFY(touch(bin + QStringLiteral("x.lng")));
        QCOMPARE(platform::languageFolder(bin), bin);
    }

    // The window answers --version and --help before it needs a display; anything else starts it.
    void windowQuestions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("version") << QStringList{"--version"} << 0;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("-h after a Qt option") << QStringList{"-platform", "offscreen", "-h"} << 0;
        QTest::newRow("nothing") << QStringList{} << -1;
        QTest::newRow("a folder named --version") << QStringList{"--workdir", "--version"} << -1;
        QTest::newRow("Qt options") << QStringList{"-platform", "offscreen"} << -1;
    }
    void windowQuestions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QList<QByteArray> bytes{"sarvento"};
        for (const QString &a : args)
            bytes.append(a.toUtf8());
        QList<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.append(b.constData());
        QCOMPARE(programinfo::answerWindowQuestions(int(argv.size()), argv.constData()), status);
    }
};

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
