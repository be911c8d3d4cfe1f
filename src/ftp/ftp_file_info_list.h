#pragma once
// The entries of one remote folder, stored column by column: one text list per field.
#include "ftp_file_info.h"

#include <QString>
#include <QStringList>

// The column codes, which are also the sort codes.
enum MFtpColumn {
    colAttributes = 0,
    colDate = 1,
    colSize = 2,
    colLinkTarget = 3,
    colDescription = 4,
    colName = 5,
    colOwner = 6,
    colGroup = 7,
    colFileType = 8, // sort only: the file-type description of the name
};

class TMFtpFileInfoList
{
public:
    int Count() const { return m_count; }

    void AddEntry(const QString &name, const QString &attributes, const QString &date, const QString &size,
                  const QString &linkTarget, const QString &owner, const QString &group,
                  const QString &description);
    void AddInfo(const MFtpFileInfo &info);
    // Entry i as a record; an empty record when i is out of range.
    MFtpFileInfo GetInfo(int i) const;
    // The text of entry i in column code (colAttributes to colGroup); empty when out of range.
    QString Text(int code, int i) const;

    void Assign(const TMFtpFileInfoList &other);
    void Clear();
    // Swaps entries i and j in every column; nothing when either is out of range.
    void Exchange(int i, int j);
    // The first entry whose name equals name ignoring case, or -1.
    int IndexOfName(const QString &name) const;

    // Sorts by a column code (not colLinkTarget): dates in time order, sizes as whole numbers
    // (a size that is no number counts as 0), the file type by its description, the rest with
    // CompareNoCase. Equal keys keep no particular order.
    void Sort(int code, bool ascending);

private:
    static constexpr int kScratch = 8; // sort keys of dates and file types
    static constexpr int kColumns = 9;

    const QString &key(int code, int i) const;
    int compareKeys(int code, const QString &a, const QString &b) const;
    void quickSort(int code, bool ascending, int left, int right);

    QStringList m_columns[kColumns];
    int m_count = 0;
};
