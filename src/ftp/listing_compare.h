#pragma once
// Text order and wildcard masks for listing entries, as the views sort and filter them.
#include <QString>

// -1, 0 or 1: an empty text orders before any other and two empty texts are equal; otherwise the
// user's locale order ignoring case.
int CompareNoCase(const QString &a, const QString &b);

// Whether the whole text matches mask: "*" matches any run of characters (none too), "?" exactly
// one character, every other character itself (case-sensitive). Runs in time of at most
// mask length times text length, whatever the mask.
bool MatchesMask(const QString &mask, const QString &text);
