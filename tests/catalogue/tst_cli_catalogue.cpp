// sarvento-cli catalogue list: the rows start-up builds, one a line, tab-separated.
#include "catalogue_files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the command-line program at SARVENTO_CLI with "catalogue list" against a temporary working
// folder and checks the lines it prints.
class TstCliCatalogue : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    struct Run {
        int code;
        QStringList lines;
        QString err;
    };
    // Waits up to 30 s for the process to end. The final newline leaves an empty last piece after
    // split, which is dropped, so lines holds exactly one entry per row.
    Run list()
    {
        QProcess p;
        p.start(QStringLiteral(SARVENTO_CLI), {"--workdir", m_dir.path(), "catalogue", "list"});
        p.waitForFinished(30000);
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return {p.exitCode(), lines, QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void builtInRows()
    {
        const Run r = list();
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.size(), 905);
        // Each line is the caption and the seven sub-items, joined by tabs.
        QCOMPARE(r.lines.first(), QString("Rascom 1\tE\t2\t8\t0\t0\thttp://www.lyngsat.com/ras1.html\t0"));
    }

    void savedRows()
    {
        QFile f(catalogue::gridPath(m_dir.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("9,2\r\n0,1,-1,Thor 3, 5\r\n1,1,-1,W\r\n2,1,-1,0\r\n0,2,-1,Hot Bird\r\n1,2,-1,E\r\n2,2,-1,13\r\n");
        f.close();
        const Run r = list();
        QCOMPARE(r.code, 0);
        // The saved file lists Thor first, yet Hot Bird (E) is printed before Thor (W). Rows read
        // from the file print ten tab-separated fields, with everything after the position left
        // empty.
        QCOMPARE(r.lines, (QStringList{"Hot Bird\tE\t13\t\t\t\t\t\t\t", "Thor 3, 5\tW\t0\t\t\t\t\t\t\t"}));
    }

    void refusedFileListsBuiltInRowsAndFails()
    {
        QFile f(catalogue::gridPath(m_dir.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("9,0\r\n");
        f.close();
        const Run r = list();
        // A refused grid file makes the exit code 1, while the 905 built-in rows are still printed
        // and the error goes to standard error.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.size(), 905);
        QVERIFY(r.err.startsWith("File contains no data or corrupt file "));
    }
};

QTEST_GUILESS_MAIN(TstCliCatalogue)
#include "tst_cli_catalogue.moc"
