// sarvento-cli xml parse: one run of "Parse selected satellites to xml" over the given pages.
// sarvento-cli xml check: satellites.xml read as the receiver reads it.
#include "cli.h"

#include "bounded_file.h"
#include "page_fetch.h"
#include "polite_fetch.h"
#include "satellites_check.h"
#include "transponder_scraper.h"
#include "xml_document.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

namespace {

int xmlParse(CliContext &ctx, QStringList args, const CliCommand &self)
{
    // Bands default to both Ku and C; the XML path stays empty unless --xml is given.
    QString bands = QStringLiteral("ku,c"), xmlPath;
    if (!cli::takeOption(args, QStringLiteral("--bands"), &bands))
        return cli::usageError(ctx, self, QStringLiteral("--bands needs ku,c, ku, c or none"));
    bool xmlGiven = false;
    // "--xml=" (an empty variable in a script) must not fall back to another file.
    if (!cli::takeOption(args, QStringLiteral("--xml"), &xmlPath, &xmlGiven) || (xmlGiven && xmlPath.isEmpty()))
        return cli::usageError(ctx, self, QStringLiteral("--xml needs a file"));
    TransponderScraper::Options options;
    options.keepGoing = cli::takeFlag(args, QStringLiteral("--keep-going"));
    // Empty parts are skipped, so "ku,,c" reads as ku and c, while "--bands=" or "," leaves
    // nothing and is refused.
    const QStringList picked = bands.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (picked.isEmpty()) // "--bands=" is a slip, not a choice: no band at all is "none"
        return cli::usageError(ctx, self, QStringLiteral("--bands needs ku,c, ku, c or none"));
    // "none" passes the check but sets no band: "none" alone leaves both bands off, and "ku,none"
    // still turns Ku on.
    for (const QString &b : picked)
        if (b != QLatin1String("ku") && b != QLatin1String("c") && b != QLatin1String("none"))
            return cli::usageError(ctx, self, QStringLiteral("unknown band: ") + b);
    options.kuBand = picked.contains(QStringLiteral("ku"));
    options.cBand = picked.contains(QStringLiteral("c"));
    // The known options have already been taken out, so any remaining word starting with -- is
    // unknown.
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return cli::usageError(ctx, self, QStringLiteral("unknown option: ") + a);
    if (args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("give at least one page address"));

    // The working folder is created before the run, because the scraper's working files are
    // written there.
    QDir().mkpath(ctx.workingFolder); // temp.txt goes there
    options.workingFolder = ctx.workingFolder;
    options.website = xmldoc::makerWebsite();
    if (xmlPath.isEmpty())
        xmlPath = ctx.workingFolder + QStringLiteral("/satellites.xml");
    QStringList lines;
    // A missing file starts the run from no lines; an existing empty file loads as no lines and is
    // accepted too.
    if (QFileInfo::exists(xmlPath)) {
        const QString error = xmldoc::load(xmlPath, &lines);
        if (!error.isEmpty())
            return cli::failed(ctx, error);
        // A file that is not a satellites.xml (or one we cannot read as such) is the user's; a run
        // would replace it with a fresh document.
        if (!lines.isEmpty() && !xmldoc::hasSatellitesLine(lines))
            return cli::failed(ctx, xmlPath + QStringLiteral(" has no <satellites> line; left as it is"));
    }

    QVector<TransponderScraper::Row> rows;
    // Each row pairs its index in args with the page address; pageWithoutSatellite reports rows by
    // that index.
    for (int i = 0; i < args.size(); ++i)
        rows.append({i, args.at(i)});
    PageFetch pageFetch;
    PoliteFetch fetch(&pageFetch);
    cli::applyFetchSettings(fetch);
    TransponderScraper scraper(&fetch);
    QObject::connect(&scraper, &TransponderScraper::pageWithoutTransponders, [&ctx](const QString &url) {
        ctx.err << "no transponders found: " << url << Qt::endl;
    });
    QObject::connect(&scraper, &TransponderScraper::pageFailed, [&ctx](const QString &url, const QString &error) {
        ctx.err << "page skipped: " << url << ": " << error << Qt::endl;
    });
    // Progress text goes to stderr only when stderr is a terminal, and only for panel 0 with
    // non-empty text.
    if (ctx.stderrIsTerminal)
        QObject::connect(&scraper, &TransponderScraper::statusText, [&ctx](int panel, const QString &text) {
            if (panel == 0 && !text.isEmpty())
                ctx.err << text << Qt::endl;
        });
    QObject::connect(&scraper, &TransponderScraper::pageWithoutSatellite, [&ctx, &rows](int row) {
        // rows.value gives a default row for an index outside rows, so such a report prints an
        // empty address.
        ctx.err << "No satellite on the page " << rows.value(row).url << "; nothing written for it" << Qt::endl;
    });
    QString runError;
    QEventLoop loop;
    QObject::connect(&scraper, &TransponderScraper::finished, &loop, [&](const QString &error) {
        runError = error;
        loop.quit();
    });
    scraper.start(lines, rows, int(rows.size()), options);
    // start can finish before returning, and a quit sent before exec() would be lost, so the loop
    // runs only while the scraper is still running.
    if (scraper.isRunning())
        loop.exec();
    if (!runError.isEmpty())
        return cli::failed(ctx, runError); // the file stays as it was
    // The lines are saved only after a run without a run error.
    const QString error = xmldoc::save(xmlPath, scraper.lines());
    if (!error.isEmpty())
        return cli::failed(ctx, error);
    for (const QString &note : scraper.refreshNotes())
        ctx.out << note << Qt::endl;
    ctx.out << scraper.added() << " added" << Qt::endl;
    // Pages that failed make the exit status kFailed, even though the file has already been saved.
    return scraper.failedPages() > 0 ? cli::kFailed : cli::kOk;
}

int xmlCheck(CliContext &ctx, QStringList args, const CliCommand &self)
{
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return cli::usageError(ctx, self, QStringLiteral("unknown option: ") + a);
    if (args.size() > 1)
        return cli::usageError(ctx, self, QStringLiteral("give at most one file"));
    if (!args.isEmpty() && args.first().isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("the file name is empty"));
    const QString path = args.isEmpty() ? ctx.workingFolder + QStringLiteral("/satellites.xml") : args.first();
    QByteArray bytes;
    // The file is read up to satcheck::kMaxBytes; a read error ends the check before any parsing.
    const QString error = boundedfile::read(path, &bytes, satcheck::kMaxBytes);
    if (!error.isEmpty())
        return cli::failed(ctx, error);
    const satcheck::Result result = satcheck::check(bytes);
    for (const satcheck::Problem &p : result.problems)
        ctx.out << satcheck::problemLine(p) << Qt::endl;
    // The listed problems can be fewer than the counted ones; with 120 counted and 100 listed,
    // this prints "... and 20 more problems".
    if (result.problemCount > result.problems.size())
        ctx.out << "... and " << result.problemCount - result.problems.size() << " more problems" << Qt::endl;
    ctx.out << satcheck::summaryLine(result) << Qt::endl;
    return result.ok() ? cli::kOk : cli::kFailed;
}

} // namespace

void registerXmlCommands(CliRegistry &registry)
{
    CliCommand parse{QStringLiteral("xml"), QStringLiteral("parse"),
                     QStringLiteral("[--bands ku,c|ku|c|none] [--xml FILE] [--keep-going] URL..."),
                     QStringLiteral("add the satellites and transponders of listing pages to satellites.xml"), {}};
    parse.run = [parse](CliContext &ctx, const QStringList &args) { return xmlParse(ctx, args, parse); };
    registry.append(parse);

    CliCommand check{QStringLiteral("xml"), QStringLiteral("check"), QStringLiteral("[FILE]"),
                     QStringLiteral("read satellites.xml (default the working folder's) as the receiver reads it: one line "
                                    "per problem, then the counts; exit 1 when anything is lost or wrong"),
                     {}};
    check.run = [check](CliContext &ctx, const QStringList &args) { return xmlCheck(ctx, args, check); };
    registry.append(check);
}
