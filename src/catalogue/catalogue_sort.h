#pragma once
// Comparing catalogue cells and sorting rows by them.
#include "catalogue_columns.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace catalogue {

// Reads a cell as a number the way the numeric sort does: the user's decimal separator stands for
// the point, an empty text is 0, anything else that is not a finite number gives nothing.
std::optional<double> readNumber(const QString &text);

// -1, 0 or 1 for a before, equal to, or after b under the given kind (ascending).
int compareCells(SortKind kind, const QString &a, const QString &b);

// Sorts positions 0..count-1 stably by cmp and returns the new order (old index at each new place).
// A top-down merge sort that only ever reads inside its ranges, so it stays safe and ends with a
// permutation whatever cmp answers, even when cmp is no ordering at all.
QList<int> stableOrder(int count, const std::function<int(int, int)> &cmp);

// The order of the rows after sorting their cells (one text per row) by kind and direction.
// In a numeric sort a text that is not a number equals every row; such rows keep their places and
// the number rows are sorted stably around them, so the numbers always end up in order.
QList<int> sortedOrder(const QList<QString> &cells, SortKind kind, bool ascending);

} // namespace catalogue
