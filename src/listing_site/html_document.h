#pragma once
// A listing page parsed with libxml2's HTML parser, and the few questions the page readings ask of it:
// the elements in document order, a cell's text as the browser shows it line by line, an attribute.
// The page is decoded by the charset it declares (UTF-8; anything else, or nothing, as Latin-1), so the
// parser always sees text it can decode. The tree is walked without recursion: nesting is the page's choice.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace html {

using Node = _xmlNode;

// The charset a page declares in a <meta> of its head: "utf-8", or "latin-1" for anything else and none.
QByteArray declaredCharset(const QByteArray &page);

class Document
{
public:
    explicit Document(const QByteArray &page);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    bool isEmpty() const { return m_doc == nullptr; }

    // Calls visit for every element of the given name (lower case), in document order.
    void forEachElement(const char *name, const std::function<void(Node *)> &visit) const;
    // The text of the first element of that name, as it stands (entities decoded); null when there is none.
    QString firstElementText(const char *name) const;

    // The element children of an element with one of the given names (lower case).
    static QList<Node *> children(Node *element, std::initializer_list<const char *> names);
    // An element's lines of text as shown: a line ends at <br> and around block elements; runs of blanks
    // (no-break spaces too) become one blank; empty lines are left out. At most maxLines lines are read.
    // When stopAtTable is set, an element holding a table reads as no lines at all.
    static QStringList textLines(Node *element, int maxLines = 64, bool stopAtTable = false);
    // Whether the element's text begins with a decimal digit (blanks before it skipped): a cheap test that
    // rules out most cells before their lines are read. False for an element holding a table first.
    static bool textStartsWithDigit(Node *element);
    // The value of an attribute (lower-case name); null when absent.
    static QString attribute(Node *element, const char *name);
    // The first <a href> inside an element, or null.
    static QString firstLinkTarget(Node *element);
    static Node *parentOf(Node *n);

private:
    _xmlDoc *m_doc = nullptr;
};

} // namespace html
