// sarvento-cli catalogue download / catalogue add: the catalogue from the listing site's pages.
#include "cli.h"
#include "builtin_table.h"
#include "catalogue_files.h"

#include "catalogue_model.h"
#include "index_scraper.h"
#include "listing_site.h"
#include "page_fetch.h"
#include "polite_fetch.h"
#include "settings_store.h"

#include <QDir>
#include <QEventLoop>

namespace {

QString siteOf(QStringList &args, bool *ok)
{
    // takeOption reports false only when --site is given without a value; the stored listing site
    // is the fallback for an absent or empty value.
    QString site;
    bool present = false;
    *ok = cli::takeOption(args, QStringLiteral("--site"), &site, &present);
    if (!present || site.isEmpty())
        site = SettingsStore().listingSite(listingsite::defaultAddress());
    // Trailing slashes are cut so that appending a page path leaves a single '/'.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

int catalogueDownload(CliContext &ctx, QStringList args, const CliCommand &self)
{
    bool ok = false;
    const bool hd = cli::takeFlag(args, QStringLiteral("--hd"));
    // All four regions by default. takeOption fails only for a missing value, so --regions without
    // a list is a usage error.
    QString regions = QStringLiteral("asia,europe,atlantic,america");
    if (!cli::takeOption(args, QStringLiteral("--regions"), &regions))
        return cli::usageError(ctx, self, QStringLiteral("--regions needs a list"));
    const QString site = siteOf(args, &ok);
    if (!ok)
        return cli::usageError(ctx, self, QStringLiteral("--site needs an address"));
    if (!args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("unexpected argument: ") + args.first());
    const QStringList names = {QStringLiteral("asia"), QStringLiteral("europe"), QStringLiteral("atlantic"),
                               QStringLiteral("america")};
    // Empty parts are skipped, so "asia,,europe" works; a repeated region adds no second page,
    // because pages follow the names list.
    const QStringList wanted = regions.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &w : wanted)
        if (!names.contains(w))
            return cli::usageError(ctx, self, QStringLiteral("unknown region: ") + w);
    QStringList pages;
    // --hd fetches only the hd index page and ignores --regions.
    if (hd) {
        pages << site + indexpage::hdPath();
    } else {
        // regionPaths() is indexed with the position in names, so the two lists must keep the same
        // order.
        for (int i = 0; i < names.size(); ++i) // the fixed order, whatever the option's order
            if (wanted.contains(names.at(i)))
                pages << site + indexpage::regionPaths().at(i);
    }

    QDir().mkpath(ctx.workingFolder);
    CatalogueModel model;
    PageFetch pageFetch;
    PoliteFetch fetch(&pageFetch);
    cli::applyFetchSettings(fetch);
    IndexScraper scraper(&fetch, &model);
    QObject::connect(&scraper, &IndexScraper::invalidPage,
                     [&ctx](const QString &url) { ctx.err << "Invalid url" << url << Qt::endl; });
    // Progress goes to stderr only on a terminal, so a script's stderr gets only errors and
    // invalid addresses.
    if (ctx.stderrIsTerminal)
        QObject::connect(&scraper, &IndexScraper::statusText, [&ctx](int panel, const QString &text) {
            if (panel == 0 && !text.isEmpty())
                ctx.err << text << Qt::endl;
        });
    QString runError;
    QEventLoop loop;
    // The only way out of the loop: finished carries an error text, empty on success.
    QObject::connect(&scraper, &IndexScraper::finished, &loop, [&](const QString &error) {
        runError = error;
        loop.quit();
    });
    scraper.start(pages, ctx.workingFolder);
    // start() can finish at once, emitting finished before the loop runs; exec() then would never
    // return, hence the isRunning() check.
    if (scraper.isRunning())
        loop.exec();
    if (!runError.isEmpty())
        return cli::failed(ctx, runError); // the catalogue files stay as they were
    // No rows would be saved as a satellites.txt that the program refuses to load, in place of the
    // catalogue the user has: an index that yields nothing is a failure.
    if (model.count() == 0)
        return cli::failed(ctx, QStringLiteral("No satellites found; the catalogue files stay as they were"));
    QDir().mkpath(ctx.workingFolder);
    // Written only after a successful run with rows, so a failed download never replaces the
    // files.
    const QString error = catalogue::saveCatalogue(model, ctx.workingFolder);
    if (!error.isEmpty())
        return cli::failed(ctx, error);
    // Prints the number of satellites saved.
    ctx.out << model.count() << Qt::endl;
    return cli::kOk;
}

int catalogueAdd(CliContext &ctx, QStringList args, const CliCommand &self)
{
    bool ok = false;
    const QString site = siteOf(args, &ok);
    if (!ok)
        return cli::usageError(ctx, self, QStringLiteral("--site needs an address"));
    if (args.size() > 1)
        return cli::usageError(ctx, self, QStringLiteral("give one page address"));
    // With no address, the preset page for the site is used.
    const QString url = args.isEmpty() ? AddSatellite::presetUrl(site) : args.first();

    CatalogueModel model;
    // The built-in rows go in first, then the start-up catalogue, so the saved file keeps the
    // user's catalogue plus the new satellite.
    model.replaceRows(catalogue::builtinRows());
    // A satellites.txt that cannot be loaded stops here: saving over it would lose what it holds.
    QString error = catalogue::buildStartupCatalogue(model, ctx.workingFolder);
    if (!error.isEmpty())
        return cli::failed(ctx, error);
    PageFetch pageFetch;
    PoliteFetch fetch(&pageFetch);
    cli::applyFetchSettings(fetch);
    AddSatellite adder(&fetch, &model);
    QString outcome;
    QEventLoop loop;
    // Each of the three outcome signals ends the loop; added leaves outcome empty, which counts as
    // success.
    QObject::connect(&adder, &AddSatellite::added, &loop, [&] { loop.quit(); });
    QObject::connect(&adder, &AddSatellite::invalidPage, &loop, [&](const QString &) {
        outcome = QStringLiteral("Invalid url");
        loop.quit();
    });
    QObject::connect(&adder, &AddSatellite::failed, &loop, [&](const QString &e) {
        outcome = e;
        loop.quit();
    });
    adder.start(url);
    if (adder.isRunning()) // an answer that came at once has already been given
        loop.exec();
    if (!outcome.isEmpty())
        return cli::failed(ctx, outcome);
    // The folder may not exist yet when the start-up catalogue came only from the built-in rows.
    QDir().mkpath(ctx.workingFolder);
    error = catalogue::saveCatalogue(model, ctx.workingFolder);
    if (!error.isEmpty())
        return cli::failed(ctx, error);
    ctx.out << model.count() << Qt::endl;
    return cli::kOk;
}

} // namespace

void registerCatalogueDownloadCommands(CliRegistry &registry)
{
    // Each run lambda captures a copy of its command, so usage errors can print that command's own
    // usage.
    CliCommand download{QStringLiteral("catalogue"), QStringLiteral("download"),
                        QStringLiteral("[--hd] [--regions asia,europe,atlantic,america] [--site URL]"),
                        QStringLiteral("rebuild satellites.txt and satellites.csv from the listing site's index pages"),
                        {}};
    download.run = [download](CliContext &ctx, const QStringList &args) { return catalogueDownload(ctx, args, download); };
    registry.append(download);
    CliCommand add{QStringLiteral("catalogue"), QStringLiteral("add"), QStringLiteral("[--site URL] [URL]"),
                   QStringLiteral("add one satellite page to the start-up catalogue and save it"), {}};
    add.run = [add](CliContext &ctx, const QStringList &args) { return catalogueAdd(ctx, args, add); };
    registry.append(add);
}
