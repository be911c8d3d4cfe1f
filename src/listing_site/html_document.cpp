/*
 * Parses listing pages with libxml2's HTML parser and answers element, text and attribute
 * questions about the tree. The constructor first reads the page's declared charset
 * (declaredCharset scans only the head) and hands the parser either cleaned UTF-8 or Latin-1, with
 * the page's own encoding hints switched off. Every walk is iterative: it goes down into an
 * element's children and leaves through nextOutside, which climbs back up without crossing the
 * walk's own root. textLines rebuilds the lines a browser would show, using the block and hidden
 * element lists.
 */
#include "html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

namespace html {

namespace {

// Non-element nodes never match, so text and comments are passed over by every name test.
bool named(const Node *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

bool isOneOf(const Node *n, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (named(n, name))
            return true;
    return false;
}

// Elements whose start and end break a line in the browser.
bool isBlock(const Node *n)
{
    return isOneOf(n, {"p", "div", "table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption", "li", "ul", "ol",
                       "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "center", "blockquote", "pre",
                       "form", "address"});
}

// Elements whose text is never shown.
bool isHidden(const Node *n) { return isOneOf(n, {"script", "style", "head", "template"}); }

// The node after n in document order within root's subtree, not entering n's children.
Node *nextOutside(Node *n, const Node *root)
{
    // Climbs until an ancestor has a next sibling. Reaching root, or starting at root, ends the
    // walk with nullptr.
    while (n && n != root) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

// Where a page's head ends, as far as a charset declaration is looked for.
qsizetype headEnd(const QByteArray &page)
{
    // Example: with "<body" at byte 2000 of a 100 KB page the head is 2000 bytes; with no "<body"
    // in the first 64 KiB the head is those 64 KiB.
    const qsizetype limit = std::min<qsizetype>(page.size(), 64 * 1024);
    const qsizetype body = QByteArrayView(page.constData(), limit).indexOf(QByteArrayView("<body"));
    return body < 0 ? limit : body;
}

} // namespace

QByteArray declaredCharset(const QByteArray &page)
{
    // The head is lowered, so "<META" and "CHARSET" match too.
    const QByteArray head = page.left(headEnd(page)).toLower();
    qsizetype from = 0;
    for (;;) {
        const qsizetype meta = head.indexOf("<meta", from);
        if (meta < 0)
            break;
        qsizetype end = head.indexOf('>', meta);
        if (end < 0)
            end = head.size();
        const QByteArray tag = head.mid(meta, end - meta);
        // Both `<meta charset="UTF-8">` and `content="text/html; charset=utf-8"` are found,
        // because "charset" is searched anywhere inside the tag.
        qsizetype at = tag.indexOf("charset");
        if (at >= 0) {
            at += 7;
            while (at < tag.size() && (tag[at] == ' ' || tag[at] == '\t'))
                ++at;
            if (at < tag.size() && tag[at] == '=') {
                ++at;
                while (at < tag.size() && (tag[at] == ' ' || tag[at] == '"' || tag[at] == '\''))
                    ++at;
                qsizetype stop = at;
                while (stop < tag.size() && (std::isalnum(uchar(tag[stop])) || tag[stop] == '-' || tag[stop] == '_'))
                    ++stop;
                const QByteArray label = tag.mid(at, stop - at);
                // The first meta with "charset=" decides. Any other label, an empty one included,
                // reads as Latin-1.
                return label == "utf-8" || label == "utf8" ? QByteArray("utf-8") : QByteArray("latin-1");
            }
        }
        // A tag with "charset" but no "=" after it does not decide; the search goes on after its
        // ">".
        from = end;
    }
    return QByteArray("latin-1");
}

Document::Document(const QByteArray &page)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // htmlReadMemory takes an int length, so a larger page is left unparsed, like an empty one,
    // and isEmpty reports it.
    if (page.isEmpty() || page.size() > INT_MAX)
        return;
    // RECOVER keeps the tree of broken markup, NONET blocks fetches, and IGNORE_ENC makes the
    // parser use the encoding given here instead of the page's.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                        | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC;
    if (declaredCharset(page) == "utf-8") {
        // Bytes that are not UTF-8 become replacement characters here rather than end the parse.
        const QByteArray clean = QString::fromUtf8(page).toUtf8();
        m_doc = htmlReadMemory(clean.constData(), int(clean.size()), nullptr, "UTF-8", options);
    } else {
        // Every byte is valid Latin-1, so this path needs no cleaning.
        m_doc = htmlReadMemory(page.constData(), int(page.size()), nullptr, "ISO-8859-1", options);
    }
}

Document::~Document()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

void Document::forEachElement(const char *name, const std::function<void(Node *)> &visit) const
{
    if (!m_doc)
        return;
    Node *root = reinterpret_cast<Node *>(m_doc);
    Node *n = root->children;
    while (n) {
        if (named(n, name))
            visit(n);
        // Pre-order walk that only enters element nodes; every other node moves on through
        // nextOutside.
        n = n->children && n->type == XML_ELEMENT_NODE ? n->children : nextOutside(n, root);
    }
}

QString Document::firstElementText(const char *name) const
{
    if (!m_doc)
        return QString();
    Node *root = reinterpret_cast<Node *>(m_doc);
    for (Node *n = root->children; n;) {
        if (named(n, name)) {
            // Starts empty rather than null, so an element with no text still reads as found.
            QString text(QLatin1String(""));
            // Text of every depth is joined, including text inside hidden elements such as script.
            for (Node *t = n->children; t; t = t->children && t->type == XML_ELEMENT_NODE ? t->children : nextOutside(t, n))
                if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
                    text += QString::fromUtf8(reinterpret_cast<const char *>(t->content));
            return text;
        }
        n = n->children && n->type == XML_ELEMENT_NODE ? n->children : nextOutside(n, root);
    }
    return QString();
}

QList<Node *> Document::children(Node *element, std::initializer_list<const char *> names)
{
    QList<Node *> out;
    // Only direct children are looked at, in order; a null element gives an empty list.
    for (Node *c = element ? element->children : nullptr; c; c = c->next)
        if (isOneOf(c, names))
            out << c;
    return out;
}

QStringList Document::textLines(Node *element, int maxLines, bool stopAtTable)
{
    QStringList lines;
    QString current;
    auto endLine = [&] {
        // Example: "<td>12345 H<br>DVB-S2 <b>8PSK</b></td>" gives "12345 H" and "DVB-S2 8PSK".
        const QString line = current.simplified(); // no-break spaces are blanks too
        if (!line.isEmpty() && lines.size() < maxLines)
            lines << line;
        current.clear();
    };
    Node *n = element ? element->children : nullptr;
    while (n && lines.size() < maxLines) {
        bool descend = false;
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            current += QString::fromUtf8(reinterpret_cast<const char *>(n->content));
        } else if (n->type == XML_ELEMENT_NODE) {
            // A table anywhere on the walk discards the lines already read as well.
            if (stopAtTable && named(n, "table"))
                return {};
            if (named(n, "br"))
                endLine();
            else if (!isHidden(n)) {
                if (isBlock(n))
                    endLine();
                // Hidden elements are never entered, so their text is not read.
                descend = true;
            }
        }
        if (descend && n->children) {
            n = n->children;
            continue;
        }
        // Leave n and every ancestor it closes; a block element ends the line after it too.
        for (;;) {
            // A block element or block ancestor being left ends the current line, so text after it
            // starts a new one.
            if (isBlock(n))
                endLine();
            if (n->next) {
                n = n->next;
                break;
            }
            n = n->parent;
            // The walk never climbs above element, so its siblings are never read.
            if (!n || n == element) {
                n = nullptr;
                break;
            }
        }
    }
    // Flushes the last line; it is still dropped when empty or when maxLines has been reached.
    endLine();
    return lines;
}

bool Document::textStartsWithDigit(Node *element)
{
    for (Node *n = element ? element->children : nullptr; n;) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            for (const unsigned char *c = n->content; *c; ++c) {
                if (*c >= '0' && *c <= '9')
                    return true;
                // Blanks, and the no-break space (UTF-8 C2 A0), come before the text.
                if (*c == 0xC2 && c[1] == 0xA0) {
                    // Together with the loop's own ++c, this steps over both bytes of the no-break
                    // space.
                    ++c;
                    continue;
                }
                if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
                    return false;
            }
        }
        // A table reached before any digit ends the test with false.
        if (named(n, "table"))
            return false;
        const bool enter = n->type == XML_ELEMENT_NODE && n->children && !isHidden(n);
        n = enter ? n->children : nextOutside(n, element);
    }
    return false;
}

QString Document::attribute(Node *element, const char *name)
{
    if (!element)
        return QString();
    // xmlGetProp returns a copy, which is released with xmlFree below.
    xmlChar *value = xmlGetProp(element, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return QString();
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    // A present but empty attribute becomes an empty, non-null string, so null means absent.
    if (text.isNull())
        text = QLatin1String("");
    xmlFree(value);
    return text;
}

QString Document::firstLinkTarget(Node *element)
{
    for (Node *n = element ? element->children : nullptr; n;) {
        if (named(n, "a")) {
            const QString href = attribute(n, "href");
            if (!href.isNull())
                return href;
        }
        // Anchors without href are skipped, and the first one found in document order wins.
        n = n->children && n->type == XML_ELEMENT_NODE ? n->children : nextOutside(n, element);
    }
    return QString();
}

Node *Document::parentOf(Node *n) { return n ? n->parent : nullptr; }

} // namespace html
