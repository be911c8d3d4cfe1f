// sarvento-cli catalogue list: the catalogue exactly as the window's start-up builds it.
#include "cli.h"

#include "builtin_table.h"
#include "catalogue_files.h"
#include "catalogue_model.h"

namespace {

int catalogueList(CliContext &ctx, const QStringList &args, const CliCommand &self)
{
    if (!args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("catalogue list takes no arguments"));
    CatalogueModel model;
    model.replaceRows(catalogue::builtinRows());
    // Like the window: a satellites.txt that cannot be loaded is reported and the built-in rows go
    // on; the exit status still tells a script that its file was refused.
    const QString error = catalogue::buildStartupCatalogue(model, ctx.workingFolder);
    for (int i = 0; i < model.count(); ++i) {
        QStringList fields{model.caption(i)};
        fields += model.row(i).subItems;
        ctx.out << fields.join(QLatin1Char('\t')) << '\n';
    }
    ctx.out.flush();
    return error.isEmpty() ? cli::kOk : cli::failed(ctx, error);
}

} // namespace

void registerCatalogueCommands(CliRegistry &registry)
{
    CliCommand list{QStringLiteral("catalogue"), QStringLiteral("list"), QString(),
                    QStringLiteral("print the catalogue as start-up builds it, one satellite a line, tab-separated"), {}};
    list.run = [list](CliContext &ctx, const QStringList &args) { return catalogueList(ctx, args, list); };
    registry.append(list);
}
