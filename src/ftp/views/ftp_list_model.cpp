/*
 * A flat table model over two listings, folders first and then files, with an optional leading
 * parent-directory row. Each reset rebuilds an upper-cased name list in row order, without the
 * parent row, for keyboard search. Display text, tooltips and sizes are read from the listings on
 * demand, and file icons are cached by suffix.
 */
#include "ftp_list_model.h"
#include "ftp_size_text.h"
#include "remote_file_type.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

FtpListModel::FtpListModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    m_fileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// Replaces the whole content in one model reset, so views drop every index they held.
void FtpListModel::setEntries(const TMFtpFileInfoList &directories, const TMFtpFileInfoList &files, bool parentRow)
{
    beginResetModel();
    m_directories = directories;
    m_files = files;
    m_parentRow = parentRow;
    // The upper-cased names follow the row order after the parent row: directories, then files.
    m_upperNames.clear();
    m_upperNames.reserve(m_directories.Count() + m_files.Count());
    for (int i = 0; i < m_directories.Count(); ++i)
        m_upperNames << m_directories.Text(colName, i).toUpper();
    for (int i = 0; i < m_files.Count(); ++i)
        m_upperNames << m_files.Text(colName, i).toUpper();
    endResetModel();
}

void FtpListModel::clear() { setEntries({}, {}, false); }

int FtpListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // For example, 3 folders, 5 files and a parent row give 9 rows.
    return m_directories.Count() + m_files.Count() + (m_parentRow ? 1 : 0);
}

int FtpListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString FtpListModel::caption(int row) const
{
    if (m_parentRow) {
        if (row == 0)
            return QStringLiteral("Parent Directory");
        // Past the parent row, rows index the listings one lower.
        --row;
    }
    if (row < m_directories.Count())
        return m_directories.Text(colName, row);
    return m_files.Text(colName, row - m_directories.Count());
}

bool FtpListModel::isFolder(int row) const
{
    // With a parent row, row 0 gives entry -1, which is below any count, so the parent row counts
    // as a folder.
    const int entry = row - (m_parentRow ? 1 : 0);
    return entry < m_directories.Count();
}

QString FtpListModel::typeName(const QString &fileName) const
{
    const QMimeType type = mimeTypeForRemoteName(m_mime, fileName);
    // A name whose type the database cannot tell shows the plain word "File".
    return type.isDefault() ? QStringLiteral("File") : type.comment();
}

QIcon FtpListModel::fileIcon(const QString &fileName) const
{
    // The cache key is the lower-cased suffix, so the MIME lookup runs once per suffix; names
    // without a suffix share the empty key.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    auto it = m_iconBySuffix.constFind(suffix);
    if (it != m_iconBySuffix.constEnd())
        return *it;
    const QMimeType type = mimeTypeForRemoteName(m_mime, fileName);
    // Falls back from the type's themed icon to its generic icon, then to the style's file icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), m_fileIcon));
    m_iconBySuffix.insert(suffix, icon);
    return icon;
}

QVariant FtpListModel::data(const QModelIndex &index, int role) const
{
    // rowCount() with its default parent is the top-level count, so rows past the end give
    // nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    int row = index.row();
    const int column = index.column();
    // The parent row has only its caption, the folder icon and the folder flag.
    if (m_parentRow && row == 0) {
        if (column == Name && role == Qt::DisplayRole)
            return caption(0);
        if (column == Name && role == Qt::DecorationRole)
            return m_folderIcon;
        if (role == IsFolderRole)
            return true;
        return {};
    }
    if (m_parentRow)
        --row;
    const bool folder = row < m_directories.Count();
    const TMFtpFileInfoList &list = folder ? m_directories : m_files;
    // With a parent row and 2 folders, view row 3 becomes row 2, which is the first file, at index
    // 0.
    const int i = folder ? row : row - m_directories.Count();
    if (role == IsFolderRole)
        return folder;
    if (role == Qt::DecorationRole && column == Name)
        return folder ? m_folderIcon : fileIcon(list.Text(colName, i));
    if (role == Qt::TextAlignmentRole && column == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Tooltips on a file's name or size give the exact byte count.
    if (role == Qt::ToolTipRole && !folder && (column == Name || column == Size))
        return exactSizeText(list.Text(colName, i), list.Text(colSize, i));
    if (role == Qt::ToolTipRole && (column == Modified || column == Attributes || column == Description))
        return list.Text(column == Modified ? colDate : column == Attributes ? colAttributes : colDescription, i);
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case Name: return list.Text(colName, i);
    // Folders show no size.
    case Size: return folder ? QString() : FtpSizeText(list.Text(colSize, i));
    case Type: return folder ? QStringLiteral("File Folder") : typeName(list.Text(colName, i));
    case Modified: return list.Text(colDate, i);
    case Attributes: return list.Text(colAttributes, i);
    case Owner: return list.Text(colOwner, i);
    case Group: return list.Text(colGroup, i);
    case Description: return list.Text(colDescription, i);
    }
    return {};
}

QString FtpListModel::exactSizeText(const QString &name, const QString &sizeText)
{
    // The list rounds to kilobytes; the tip tells the exact count (a 6-byte file is not "1KB").
    bool ok = false;
    const qint64 bytes = sizeText.toLongLong(&ok);
    // A size that is not a number, or is negative, leaves only the name in the tooltip.
    if (!ok || bytes < 0)
        return name;
    QString digits = QString::number(bytes);
    // Commas go in every three digits from the right: for 1234567 they are inserted at 4 and then
    // at 1, giving "1,234,567"; three digits or fewer get none.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return QStringLiteral("%1\n%2 %3").arg(name, digits, bytes == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

QVariant FtpListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles are looked up by section number after the range check below.
    static const char *const titles[] = {"Name", "Size", "Type", "Modified", "Attributes", "Owner", "Group", "Description"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::TextAlignmentRole && section == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FtpListModel::flags(const QModelIndex &index) const
{
    // Valid items are enabled and selectable, never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Case-insensitive prefix search from start, clamped to the rows. It looks at each row at most
// once, passes over the parent row, and without wrap stops after the last row. Returns the row, or
// -1 when nothing matches or the text is empty.
int FtpListModel::findPrefix(const QString &text, int start, bool wrap) const
{
    const int rows = rowCount();
    if (rows == 0 || text.isEmpty())
        return -1;
    const QString upper = text.toUpper();
    const int offset = m_parentRow ? 1 : 0;
    // With 10 rows, a start of 12 becomes 9; with wrap the rows are then checked as 9, 0, 1, and
    // so on up to 8.
    start = qBound(0, start, rows - 1);
    for (int n = 0, row = start; n < rows; ++n, ++row) {
        if (row >= rows) {
            if (!wrap)
                break;
            row = 0;
        }
        // row - offset maps a model row into the name list, which has no entry for the parent row.
        if (row >= offset && m_upperNames.at(row - offset).startsWith(upper))
            return row;
    }
    return -1;
}

QModelIndexList FtpListModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                    Qt::MatchFlags flags) const
{
    // The views' keyboard search asks here; names are compared upper-cased from the start row on.
    if (role != Qt::DisplayRole || start.column() != Name)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    // Only the first match is returned, however many hits are asked for.
    const int row = findPrefix(value.toString(), start.row(), flags.testFlag(Qt::MatchWrap));
    if (row < 0)
        return {};
    return {index(row, Name)};
}
