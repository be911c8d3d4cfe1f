/*
 * Turns one LIST line into an MFtpFileInfo by picking a rule. EPLF lines, which start with "+",
 * are read the same way whatever the dialect, and the VMS and VM dialects have rules of their own.
 * Otherwise a leading digit picks the DOS rule and a leading d, l, - or f picks the Unix rule.
 * ParseListLine puts a pending VMS name line in front of the next line, takes the "->" part as the
 * link target for the rules that allow it, and returns an entry only when it has a name.
 */
#include "list_line_parser.h"

#include "listing_fields.h"

#include <initializer_list>

using listing::token;

namespace {

// Tokens joined by single blanks, as the date rules read them.
QString joined(std::initializer_list<QStringView> parts)
{
    // Example: {"Jan", "5", "12:30"} gives "Jan 5 12:30".
    QString out;
    bool first = true;
    for (const QStringView part : parts) {
        if (!first)
            out += u' ';
        out += part;
        first = false;
    }
    return out;
}

QString capped(QStringView name)
{
    return name.left(listing::kMaxNameLength).toString();
}

// "+" facts separated by ",", then the name: a self-describing line, whatever the dialect.
void readEplf(QStringView line, MFtpFileInfo *e, bool *isFolder)
{
    // These defaults stay for a line that has no "s" or "m" fact.
    e->size = QStringLiteral("0");
    e->date = listing::unreadableDate();
    QStringView rest = line.mid(1);
    // Each fact ends at a comma and the text after the last comma is the name, so
    // "+s120,r,\treadme" gives a file of size "120" named "readme" once the tab is trimmed.
    for (qsizetype comma = rest.indexOf(u','); comma >= 0; comma = rest.indexOf(u',')) {
        const QStringView fact = rest.left(comma);
        rest = rest.mid(comma + 1);
        if (fact.isEmpty())
            continue;
        switch (fact.at(0).unicode()) {
        case u'/': *isFolder = true; break;
        case u'r': *isFolder = false; break;
        case u's': e->size = fact.mid(1).toString(); break;
        case u'm': e->date = listing::eplfDate(fact.mid(1)); break;
        case u'i': e->linkTarget = fact.mid(1).toString(); break;
        default: break;
        }
    }
    e->name = capped(rest.trimmed());
}

bool readVms(QStringView line, MFtpFileInfo *e, bool *isFolder, QString *vmsPending)
{
    // Only lines with a ';' version separator can be entries, so header and total lines give none.
    if (!line.contains(u';'))
        return false;
    // token returns empty when the line has no blank after its first run of characters, which is
    // how a name standing alone is recognized.
    QStringView name = token(line, 0);
    if (name.isEmpty()) {
        // A long name stands alone on its line; the rest of the entry follows on the next one.
        if (vmsPending && line.size() <= kMaxVmsPendingLength)
            *vmsPending = line.toString();
        return false;
    }
    // The version is dropped and a ".DIR" marks a folder: "FOO.DIR;1" becomes the folder "FOO" and
    // "BAR.TXT;3" the file "BAR.TXT".
    name = name.left(name.indexOf(u';'));
    const qsizetype dir = name.indexOf(u".DIR");
    *isFolder = dir >= 0;
    if (dir >= 0)
        name = name.left(dir);
    e->name = capped(name);
    e->size = token(line, 1).toString();
    e->date = listing::monthFormDate(joined({token(line, 2), token(line, 3)}));
    return true;
}

bool readVmVps(QStringView line, MFtpFileInfo *e)
{
    // Summary and total lines of this listing contain one of these texts and give no entry.
    for (const char *summary : {"=", "totals:", " rf trks", "track limit"})
        if (line.contains(QLatin1String(summary)))
            return false;
    e->name = capped(QString(u'.') + token(line, 1).toString());
    e->size = token(line, 2).toString();
    e->date = listing::monthFormDate(joined({token(line, 7), token(line, 6)}));
    return true;
}

void readVm(QStringView line, MFtpFileInfo *e)
{
    // The name is tokens 0 and 1 joined by a dot, the size is token 3 and the date is tokens 6 and
    // 7.
    e->name = capped(token(line, 0).toString() + u'.' + token(line, 1).toString());
    e->size = token(line, 3).toString();
    e->date = listing::monthFormDate(joined({token(line, 6), token(line, 7)}));
}

// MM-DD-YY  HH:MMxx  <DIR> or size, the name from character 40 on.
void readDos(QStringView line, MFtpFileInfo *e, bool *isFolder)
{
    const QStringView size = token(line, 2);
    *isFolder = size == u"<DIR>";
    e->size = *isFolder ? QStringLiteral("0") : size.toString();
    e->date = listing::dosDate(token(line, 0), token(line, 1));
    e->name = capped(line.mid(39));
}

// Which token holds the size in a Unix-style line; -1 when the line has no such layout.
int unixSizeToken(TMFtpServerType dialect, QStringView line, QStringView attributes, bool isFolder)
{
    // These dialects have fixed size positions; every other dialect is judged from the line
    // itself.
    switch (dialect) {
    case ftpstNetTerm: return 2;
    case ftpstNetware: return 3;
    case ftpstNetPresenz: return isFolder ? 2 : 3;
    default: break;
    }
    const QStringView links = token(line, 1);
    // Without a second token that is followed by a blank, the line cannot have the Unix layout.
    if (links.isEmpty())
        return -1;
    if (links.startsWith(u'[') || attributes.size() > 10)
        return 3;
    // With a group column token 4 is the size; without one it is already the month.
    const QStringView fourth = token(line, 4);
    // In "-rw-r--r-- 1 ftp ftp 1234 Jan 5 12:30 a.txt" token 4 is "1234", which starts with a
    // digit, so the result is 4. In "-rw-r--r-- 1 ftp 1234 Jan 5 12:30 a.txt" token 4 is "Jan", so
    // the result is 3.
    return fourth.isEmpty() || fourth.at(0) <= u'9' ? 4 : 3;
}

bool readUnix(TMFtpServerType dialect, QStringView line, MFtpFileInfo *e, bool isFolder)
{
    const QStringView attributes = token(line, 0);
    const int n = unixSizeToken(dialect, line, attributes, isFolder);
    if (n < 0)
        return false;
    e->attributes = attributes.toString();
    e->owner = token(line, 2).toString();
    e->group = token(line, 3).toString();
    e->size = token(line, n).toString();
    // The three tokens after the size are month, day and time or year. In the first example above
    // n is 4, the date text is "Jan 5 12:30", and nameAfterToken gives "a.txt" with any "->" part
    // cut off.
    e->date = listing::monthFormDate(joined({token(line, n + 1), token(line, n + 2), token(line, n + 3)}));
    e->name = listing::nameAfterToken(line, n + 3);
    return true;
}

// What a rule made of a line: nothing, an entry, or an entry whose "->" still marks a link.
enum class Outcome { NoEntry, Entry, EntryWithLinks };

Outcome readLine(TMFtpServerType dialect, QStringView line, MFtpFileInfo *e, bool *isFolder, QString *vmsPending)
{
    switch (dialect) {
    case ftpstVmsMultinet:
    case ftpstVmsUcx:
        // Only the rules that return EntryWithLinks let ParseListLine look for "->"; DOS lines
        // never get a link target.
        return readVms(line, e, isFolder, vmsPending) ? Outcome::EntryWithLinks : Outcome::NoEntry;
    case ftpstVM:
        readVm(line, e);
        return Outcome::EntryWithLinks;
    case ftpstVMVPS:
        return readVmVps(line, e) ? Outcome::EntryWithLinks : Outcome::NoEntry;
    default:
        break;
    }
    // ParseListLine has already refused an empty line, so the first character exists.
    const char16_t first = line.at(0).unicode();
    if (first >= u'0' && first <= u'9') {
        readDos(line, e, isFolder);
        return Outcome::Entry;
    }
    // A link starts out as a folder; ParseListLine may change that from its target.
    if (first == u'd' || first == u'l')
        *isFolder = true;
    else if (first != u'-' && first != u'f')
        return Outcome::NoEntry;
    return readUnix(dialect, line, e, *isFolder) ? Outcome::EntryWithLinks : Outcome::NoEntry;
}

} // namespace

bool ParseListLine(TMFtpServerType dialect, const QString &line, MFtpFileInfo *entry, bool *isFolder,
                   QString *vmsPending)
{
    if (line.isEmpty())
        return false;
    MFtpFileInfo e;
    bool folder = false;
    if (line.startsWith(u'+')) {
        readEplf(line, &e, &folder);
    } else {
        QString text = line;
        const bool vms = dialect == ftpstVmsMultinet || dialect == ftpstVmsUcx;
        // The pending name line is used once: it goes in front of this line and is then cleared.
        if (vms && vmsPending && !vmsPending->isEmpty()) {
            text = *vmsPending + line;
            vmsPending->clear();
        }
        // Only VMS dialects get vmsPending, so only they can hold back a name line.
        const Outcome outcome = readLine(dialect, text, &e, &folder, vms ? vmsPending : nullptr);
        if (outcome == Outcome::NoEntry)
            return false;
        const qsizetype arrow = text.indexOf(u"->");
        // For "pub -> /srv/pub" the link target is "-> /srv/pub", arrow included. It counts as a
        // folder because it holds none of linkIsFolder's file marks, and this overrides what the
        // leading character said.
        if (outcome == Outcome::EntryWithLinks && arrow >= 0) {
            e.linkTarget = text.mid(arrow);
            folder = listing::linkIsFolder(e.linkTarget);
        }
    }
    if (e.name.isEmpty())
        return false; // nothing a view could show or a command could name
    // entry and isFolder may be null; when the result is false, neither is written.
    if (entry)
        *entry = e;
    if (isFolder)
        *isFolder = folder;
    return true;
}
