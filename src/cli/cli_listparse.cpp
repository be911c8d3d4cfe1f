// sarvento-cli listparse: FTP listing lines on stdin, one tab-separated line per entry on stdout.
#include "cli.h"

#include "list_line_parser.h"

#include <QFile>
#include <QStringConverter>
#include <cstdio>

namespace {

// Listing lines longer than this are no listing line; they are skipped, never held whole.
constexpr qint64 kMaxLineBytes = 64 * 1024;

bool dialectByName(const QString &name, TMFtpServerType *dialect)
{
    static const struct {
        const char *name;
        TMFtpServerType dialect;
    } dialects[] = {
        {"auto", ftpstAutoDetect},         {"default", ftpstDefault},   {"unix", ftpstUNIX},
        {"netterm", ftpstNetTerm},         {"netware", ftpstNetware},   {"netpresenz", ftpstNetPresenz},
        {"vmsmultinet", ftpstVmsMultinet}, {"vmsucx", ftpstVmsUcx},     {"vm", ftpstVM},
        {"vmvps", ftpstVMVPS},
    };
    for (const auto &d : dialects) {
        if (name == QLatin1String(d.name)) {
            *dialect = d.dialect;
            return true;
        }
    }
    return false;
}

int listParse(CliContext &ctx, QStringList args, const CliCommand &self)
{
    QString name = QStringLiteral("auto");
    if (!cli::takeOption(args, QStringLiteral("--dialect"), &name))
        return cli::usageError(ctx, self, QStringLiteral("--dialect needs a dialect"));
    TMFtpServerType dialect = ftpstAutoDetect;
    if (!dialectByName(name, &dialect))
        return cli::usageError(ctx, self, QStringLiteral("unknown dialect: ") + name);
    if (!args.isEmpty())
        return cli::usageError(ctx, self, QStringLiteral("unknown argument: ") + args.first());

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return cli::failed(ctx, QStringLiteral("cannot read standard input"));
    // Listings are single-byte text: each byte is one character in and out, so names in any
    // encoding come out as they went in.
    ctx.out.setEncoding(QStringConverter::Latin1);
    QString vmsPending;
    while (true) {
        QByteArray bytes = in.readLine(kMaxLineBytes + 1);
        if (bytes.isEmpty())
            break;
        if (bytes.size() >= kMaxLineBytes && !bytes.endsWith('\n')) {
            while (!bytes.isEmpty() && !bytes.endsWith('\n'))
                bytes = in.readLine(kMaxLineBytes + 1);
            continue;
        }
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        MFtpFileInfo e;
        bool folder = false;
        if (!ParseListLine(dialect, QString::fromLatin1(bytes), &e, &folder, &vmsPending))
            continue;
        ctx.out << (folder ? "d" : "f");
        for (const QString *field : {&e.name, &e.attributes, &e.owner, &e.group, &e.size, &e.date, &e.linkTarget})
            ctx.out << '\t' << cli::listingField(*field);
        ctx.out << '\n';
    }
    ctx.out.flush();
    ctx.out.setEncoding(QStringConverter::Utf8);
    return cli::kOk;
}

} // namespace

void registerListParseCommands(CliRegistry &registry)
{
    CliCommand parse{QStringLiteral("listparse"), QString(),
                     QStringLiteral("[--dialect auto|default|unix|netterm|netware|netpresenz|vmsmultinet|vmsucx|vm|vmvps]"),
                     QStringLiteral("read FTP listing lines from stdin; print one line per entry: d or f, name, "
                                    "attributes, owner, group, size, date, link target, tab-separated "
                                    "(\\\\, \\t, \\r, \\n inside a field)"),
                     {}};
    parse.run = [parse](CliContext &ctx, const QStringList &args) { return listParse(ctx, args, parse); };
    registry.append(parse);
}

// Tabs and line breaks inside a field would break the output's columns; a backslash is doubled
// so that the escapes can be told from the text.
QString cli::listingField(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}
