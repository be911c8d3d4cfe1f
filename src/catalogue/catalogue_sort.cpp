/*
 * Compares catalogue cell texts and works out stable row orders for sorting. readNumber turns a
 * cell into a finite double using the system decimal separator, and upperAscii gives the
 * case-folded text keys. sortedOrder computes each row's key once, then hands an index comparator
 * to stableOrder, whose merge sort permutes positions 0..count-1 into the returned order. In a
 * numeric sort only cells that read as numbers are reordered, and they go back only into slots
 * that number cells held.
 */
#include "catalogue_sort.h"

#include <QLocale>
#include <cmath>

namespace catalogue {

std::optional<double> readNumber(const QString &text)
{
    if (text.isEmpty())
        return 0.0;
    QString t = text.trimmed();
    // The user's separator is swapped for a point so the C locale can parse it; with a comma
    // separator "12,5" becomes "12.5" and reads as 12.5.
    const QString separator = QLocale::system().decimalPoint();
    if (separator != QLatin1String("."))
        t.replace(separator, QLatin1String("."));
    // A digit-group separator makes no number: "1,000" is not a thousand.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(t, &ok);
    // A parse to infinity or NaN also gives nothing, so every value returned compares normally
    // with < and >.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

QString upperAscii(const QString &s)
{
    QString u = s;
    for (QChar &c : u) {
        // Only a to z are upper-cased; other letters keep their case, so accented capitals and
        // small letters still compare apart.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return u;
}

int sign(int v) { return (v > 0) - (v < 0); }

void mergeSort(QList<int> &a, QList<int> &scratch, qsizetype lo, qsizetype hi, const std::function<int(int, int)> &cmp)
{
    if (hi - lo < 2)
        return;
    const qsizetype mid = lo + (hi - lo) / 2;
    mergeSort(a, scratch, lo, mid, cmp);
    mergeSort(a, scratch, mid, hi, cmp);
    // Both halves are already sorted, so when the first right element is not smaller than the last
    // left one the range is in order; [1,2 | 2,3] is left untouched.
    if (cmp(a[mid], a[mid - 1]) >= 0)
        return; // already in order
    qsizetype i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        // The right element goes first only when it is strictly smaller: that keeps equal rows in order.
        if (cmp(a[j], a[i]) < 0)
            scratch[k++] = a[j++];
        else
            scratch[k++] = a[i++];
    }
    while (i < mid)
        scratch[k++] = a[i++];
    while (j < hi)
        scratch[k++] = a[j++];
    for (qsizetype p = lo; p < hi; ++p)
        a[p] = scratch[p];
}

} // namespace

int compareCells(SortKind kind, const QString &a, const QString &b)
{
    switch (kind) {
    case SortKind::Text:
        return sign(QString::compare(a, b, Qt::CaseSensitive));
    case SortKind::TextIgnoreCase:
        return sign(QString::compare(upperAscii(a), upperAscii(b), Qt::CaseSensitive));
    case SortKind::Numeric: {
        const auto x = readNumber(a), y = readNumber(b);
        // A cell that is no number compares equal to every cell.
        if (!x || !y)
            return 0;
        return (*x > *y) - (*x < *y);
    }
    }
    return 0;
}

QList<int> stableOrder(int count, const std::function<int(int, int)> &cmp)
{
    QList<int> order(qMax(count, 0));
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    QList<int> scratch(order.size());
    mergeSort(order, scratch, 0, order.size(), cmp);
    return order;
}

QList<int> sortedOrder(const QList<QString> &cells, SortKind kind, bool ascending)
{
    const int n = int(cells.size());
    const int dir = ascending ? 1 : -1;
    if (kind != SortKind::Numeric) {
        QList<QString> keys = cells;
        if (kind == SortKind::TextIgnoreCase)
            for (QString &k : keys)
                k = upperAscii(k);
        // dir flips the sign for a descending sort; ties still give 0, so equal keys keep their
        // old order in both directions.
        return stableOrder(n, [&](int x, int y) { return dir * sign(QString::compare(keys[x], keys[y])); });
    }
    // Numbers are read once; rows that are no number stay in their slots.
    QList<int> numberRows;
    QList<double> values;
    for (int i = 0; i < n; ++i) {
        if (const auto v = readNumber(cells[i])) {
            numberRows.append(i);
            values.append(*v);
        }
    }
    const QList<int> byValue = stableOrder(int(numberRows.size()), [&](int x, int y) {
        return dir * ((values[x] > values[y]) - (values[x] < values[y]));
    });
    QList<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // Cells ["5","x","2"] ascending give numberRows [0,2], values [5,2] and byValue [1,0];
    // order[0] becomes 2 and order[2] becomes 0, so the result is [2,1,0] and "x" keeps index 1.
    for (int slot = 0; slot < byValue.size(); ++slot)
        order[numberRows[slot]] = numberRows[byValue[slot]];
    return order;
}

} // namespace catalogue
