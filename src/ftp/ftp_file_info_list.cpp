/*
 * Keeps a remote folder's entries as nine parallel text lists: eight fields plus a scratch list of
 * sort keys, with m_count the shared length. AddEntry appends to all nine, and Exchange swaps the
 * same index in all nine, so index i always names one whole entry. Sort first fills the scratch
 * list with time-order keys for dates or type descriptions for file types. quickSort then reads
 * keys through key and moves whole entries with Exchange. GetInfo and Text read single entries
 * back, and Assign copies all nine lists.
 */
#include "ftp_file_info_list.h"

#include "listing_compare.h"
#include "listing_fields.h"
#include "remote_file_type.h"

void TMFtpFileInfoList::AddEntry(const QString &name, const QString &attributes, const QString &date,
                                 const QString &size, const QString &linkTarget, const QString &owner,
                                 const QString &group, const QString &description)
{
    m_columns[colAttributes].append(attributes);
    m_columns[colDate].append(date);
    m_columns[colSize].append(size);
    m_columns[colLinkTarget].append(linkTarget);
    m_columns[colDescription].append(description);
    m_columns[colName].append(name);
    m_columns[colOwner].append(owner);
    m_columns[colGroup].append(group);
    // The empty scratch item gives every entry a slot that Sort overwrites at the same index.
    m_columns[kScratch].append(QString());
    ++m_count;
}

void TMFtpFileInfoList::AddInfo(const MFtpFileInfo &info)
{
    AddEntry(info.name, info.attributes, info.date, info.size, info.linkTarget, info.owner, info.group,
             info.description);
}

MFtpFileInfo TMFtpFileInfoList::GetInfo(int i) const
{
    // Out-of-range indexes give a default, all-empty record rather than failing.
    if (i < 0 || i >= m_count)
        return {};
    MFtpFileInfo info;
    info.attributes = m_columns[colAttributes].at(i);
    info.date = m_columns[colDate].at(i);
    info.description = m_columns[colDescription].at(i);
    info.name = m_columns[colName].at(i);
    info.size = m_columns[colSize].at(i);
    info.linkTarget = m_columns[colLinkTarget].at(i);
    info.owner = m_columns[colOwner].at(i);
    info.group = m_columns[colGroup].at(i);
    return info;
}

QString TMFtpFileInfoList::Text(int code, int i) const
{
    // The upper bound colGroup keeps out colFileType, whose number 8 is also the scratch list's
    // index.
    if (code < colAttributes || code > colGroup || i < 0 || i >= m_count)
        return QString();
    return m_columns[code].at(i);
}

void TMFtpFileInfoList::Assign(const TMFtpFileInfoList &other)
{
    // The self-check matters: without it Clear would empty the very lists about to be copied.
    if (&other == this)
        return;
    Clear();
    for (int c = 0; c < kColumns; ++c)
        m_columns[c] = other.m_columns[c];
    m_count = other.m_count;
}

void TMFtpFileInfoList::Clear()
{
    for (QStringList &column : m_columns)
        column.clear();
    m_count = 0;
}

void TMFtpFileInfoList::Exchange(int i, int j)
{
    if (i < 0 || j < 0 || i >= m_count || j >= m_count || i == j)
        return;
    // The scratch list is swapped too, so a sort key stays with its entry during quickSort.
    for (QStringList &column : m_columns)
        column.swapItemsAt(i, j);
}

int TMFtpFileInfoList::IndexOfName(const QString &name) const
{
    const QStringList &names = m_columns[colName];
    // A linear scan that ignores case; with duplicates the lowest index wins.
    for (int i = 0; i < m_count; ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const QString &TMFtpFileInfoList::key(int code, int i) const
{
    // Dates and file types read the scratch list, which holds their keys only after Sort has
    // filled it.
    return m_columns[code == colDate || code == colFileType ? kScratch : code].at(i);
}

int TMFtpFileInfoList::compareKeys(int code, const QString &a, const QString &b) const
{
    if (a == b)
        return 0;
    // Sizes compare as numbers: 100 against 20 gives 1, where text order would put 100 first.
    // toLongLong returns 0 for text that is no number.
    if (code == colSize) {
        // Sizes are whole numbers; "<DIR>", "-" or garbage from a server count as 0.
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : 1;
    }
    return CompareNoCase(a, b);
}

void TMFtpFileInfoList::Sort(int code, bool ascending)
{
    // Fewer than two entries, a negative code, colLinkTarget or a code above colFileType leave the
    // order unchanged.
    if (m_count < 2 || code < 0 || code == colLinkTarget || code > colFileType)
        return;
    if (code == colDate) {
        for (int i = 0; i < m_count; ++i)
            m_columns[kScratch][i] = listing::dateSortKey(m_columns[colDate].at(i));
    } else if (code == colFileType) {
        const QMimeDatabase types;
        for (int i = 0; i < m_count; ++i)
            m_columns[kScratch][i] =
                mimeTypeForRemoteName(types, m_columns[colName].at(i)).comment();
    }
    quickSort(code, ascending, 0, m_count - 1);
}

// Hoare's quicksort around the middle entry's key, exchanging whole entries. It recurses into the
// smaller part and loops on the larger, so a hostile listing cannot exhaust the stack, and the
// scans stay inside left..right even when a comparison is no strict order (two sizes that
// differ as texts but not as numbers).
void TMFtpFileInfoList::quickSort(int code, bool ascending, int left, int right)
{
    // Multiplying each comparison by -1 turns the same partitioning into descending order.
    const int sign = ascending ? 1 : -1;
    while (left < right) {
        int i = left, j = right;
        // The pivot is copied, since key returns a reference into the lists and Exchange can move
        // other text into the middle index during partitioning.
        const QString pivot = key(code, (left + right) / 2);
        do {
            while (i <= right && sign * compareKeys(code, key(code, i), pivot) < 0)
                ++i;
            while (j >= left && sign * compareKeys(code, key(code, j), pivot) > 0)
                --j;
            if (i <= j) {
                Exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // Example: with left 0, right 99, j 9 and i 11, the part 0..9 is the smaller. It is sorted
        // by recursion, and the loop goes on with left 11.
        if (j - left < right - i) {
            if (left < j)
                quickSort(code, ascending, left, j);
            left = i;
        } else {
            if (i < right)
                quickSort(code, ascending, i, right);
            right = j;
        }
    }
}
