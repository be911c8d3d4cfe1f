#include "listing_compare.h"

#include <QCollator>

int CompareNoCase(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() ? (b.isEmpty() ? 0 : -1) : 1;
    // One collator per thread: making one per call would cost more than the comparison.
    static thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool MatchesMask(const QString &mask, const QString &text)
{
    // Greedy matching that goes back only to the last "*": no recursion, no blow-up on "*a*a*a*b".
    qsizetype m = 0, t = 0;
    qsizetype starMask = -1, starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask.at(m) == u'*') {
            starMask = m++;
            starText = t;
        } else if (m < mask.size() && (mask.at(m) == u'?' || mask.at(m) == text.at(t))) {
            ++m;
            ++t;
        } else if (starMask >= 0) {
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}
