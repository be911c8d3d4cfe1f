#pragma once
// The remote list's rows, computed when the view asks: the parent row (outside the root folder), the
// folders, then the files. No item object is made per row, so a folder of many thousand entries costs
// only its entry lists.
#include "ftp_file_info_list.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QMimeDatabase>

class FtpListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FtpListModel(QObject *parent = nullptr);

    enum Column { Name, Size, Type, Modified, Attributes, Owner, Group, Description, ColumnCount };
    static constexpr int IsFolderRole = Qt::UserRole + 1;

    // Replaces the rows; the lists are taken as they are (already filtered and sorted).
    void setEntries(const TMFtpFileInfoList &directories, const TMFtpFileInfoList &files, bool parentRow);
    void clear();

    bool hasParentRow() const { return m_parentRow; }
    int directoryCount() const { return m_directories.Count(); }
    // The row's caption and whether it is shown as a folder (the parent row is one).
    QString caption(int row) const;
    bool isFolder(int row) const;
    // Type-ahead: the first row from start on (wrapping when asked) whose name starts with text,
    // ignoring case; the parent row never matches. -1 when none.
    int findPrefix(const QString &text, int start, bool wrap) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits,
                          Qt::MatchFlags flags) const override;

    // The tool tip of a file's name and size: its name and its exact size in bytes.
    static QString exactSizeText(const QString &name, const QString &sizeText);

private:
    QString typeName(const QString &fileName) const;
    QIcon fileIcon(const QString &fileName) const;

    TMFtpFileInfoList m_directories, m_files;
    QStringList m_upperNames; // folders then files, for type-ahead
    bool m_parentRow = false;
    QIcon m_folderIcon, m_fileIcon;
    QMimeDatabase m_mime;
    mutable QHash<QString, QIcon> m_iconBySuffix;
};
