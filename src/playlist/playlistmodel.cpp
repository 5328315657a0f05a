#include "playlistmodel.h"

#include "platform/paths.h"
#include "playlist/displaynames.h"

#include <algorithm>

namespace vimbo {

PlaylistModel::PlaylistModel(const PlaylistStore& store, QObject* parent)
    : QAbstractItemModel(parent), m_store(store)
{
}

PlaylistModel::~PlaylistModel() = default;

void PlaylistModel::SetLook(const QFont& font, int width)
{
    if (font == m_font && width == m_width)
        return;
    m_font = font;
    m_metrics = QFontMetrics(font);
    m_width = width;
    forgetLastFolder(); // its text was cut for the old look
}

void PlaylistModel::forgetLastFolder()
{
    m_lastFolderPath.clear();
    m_lastFolder = nullptr;
}

PlaylistModel::Folder& PlaylistModel::folderFor(const QString& path, qint32 index, bool signal)
{
    const QStringView folderPath = QStringView(path).left(lastDelimiter(path) + 1);
    if (m_lastFolder && folderPath == m_lastFolderPath)
        return *m_lastFolder;
    const QString text =
        FitDisplayName(UncutDisplayNames(path).folder, m_metrics, m_width, kFolderMargin);
    Folder*& folder = m_byText[text];
    if (!folder) {
        const int row = int(m_folders.size());
        if (signal)
            beginInsertRows({}, row, row);
        m_folders.push_back(std::make_unique<Folder>(Folder{text, index, row, {}, {}}));
        folder = m_folders.back().get();
        if (signal)
            endInsertRows();
    }
    m_lastFolderPath = folderPath.toString();
    m_lastFolder = folder;
    return *folder;
}

void PlaylistModel::appendTo(Folder& folder, qint32 index, const QString& path, bool signal)
{
    const int row = int(folder.files.size());
    if (signal)
        beginInsertRows(createIndex(folder.row, 0, nullptr), row, row);
    // The name less its extension, as FileNameWithoutExtension has it.
    QStringView name = QStringView(path).mid(lastDelimiter(path) + 1);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name = name.left(dot);
    folder.files.push_back({index, qint32(folder.names.size()), qint32(name.size())});
    folder.names += name;
    ++m_entries;
    if (signal)
        endInsertRows();
}

void PlaylistModel::Add(qint32 index, const QString& path)
{
    appendTo(folderFor(path, index, true), index, path, true);
}

void PlaylistModel::Reset(const QStringList& paths)
{
    beginResetModel();
    m_folders.clear();
    m_byText.clear();
    m_entries = 0;
    forgetLastFolder();
    for (qsizetype i = 0; i < paths.size(); ++i)
        appendTo(folderFor(paths[i], qint32(i + 1), false), qint32(i + 1), paths[i], false);
    for (const auto& folder : m_folders) {
        folder->files.shrink_to_fit();
        folder->names.squeeze();
    }
    endResetModel();
}

void PlaylistModel::Clear()
{
    Reset({});
}

void PlaylistModel::RemoveNode(const QModelIndex& node)
{
    Folder* folder = folderOf(node);
    if (!folder)
        return;
    forgetLastFolder();
    if (node.parent().isValid()) {
        beginRemoveRows(node.parent(), node.row(), node.row());
        folder->files.erase(folder->files.begin() + node.row());
        --m_entries;
        endRemoveRows();
        return;
    }
    beginRemoveRows({}, folder->row, folder->row);
    // The folder goes from the index of texts too, so a file added later
    // to that folder gets a node of its own again.
    if (m_byText.value(folder->text) == folder)
        m_byText.remove(folder->text);
    m_entries -= qsizetype(folder->files.size());
    const auto at = m_folders.begin() + folder->row;
    for (auto it = m_folders.erase(at); it != m_folders.end(); ++it)
        --(*it)->row;
    endRemoveRows();
}

qint32 PlaylistModel::IndexOf(const QModelIndex& node)
{
    return node.isValid() ? node.data(EntryIndexRole).toInt() : 0;
}

QList<qint32> PlaylistModel::FileIndices(const QModelIndex& node) const
{
    const Folder* folder = folderOf(node);
    if (!folder)
        return {};
    if (node.parent().isValid())
        return {folder->files[size_t(node.row())].index};
    QList<qint32> out;
    out.reserve(qsizetype(folder->files.size()));
    for (const File& f : folder->files)
        out << f.index;
    return out;
}

PlaylistModel::Folder* PlaylistModel::folderOf(const QModelIndex& node) const
{
    if (!node.isValid() || node.model() != this)
        return nullptr;
    if (auto* folder = static_cast<Folder*>(node.internalPointer()))
        return folder;
    return size_t(node.row()) < m_folders.size() ? m_folders[size_t(node.row())].get() : nullptr;
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < m_folders.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    if (parent.parent().isValid())
        return {}; // files have no children
    Folder* folder = folderOf(parent);
    return folder && size_t(row) < folder->files.size() ? createIndex(row, 0, folder)
                                                        : QModelIndex();
}

QModelIndex PlaylistModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    return createIndex(static_cast<Folder*>(child.internalPointer())->row, 0, nullptr);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_folders.size());
    if (parent.parent().isValid() || parent.column() != 0)
        return 0;
    const Folder* folder = folderOf(parent);
    return folder ? int(folder->files.size()) : 0;
}

int PlaylistModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant PlaylistModel::data(const QModelIndex& node, int role) const
{
    const Folder* folder = folderOf(node);
    if (!folder)
        return {};
    const bool isFile = node.parent().isValid();
    const qint32 index = isFile ? folder->files[size_t(node.row())].index : folder->index;
    switch (role) {
    case Qt::DisplayRole:
        return isFile ? FitDisplayName(folder->nameOf(folder->files[size_t(node.row())]), m_metrics,
                                       m_width, kNameMargin)
                      : folder->text;
    case EntryIndexRole:
        return index;
    case FullPathRole:
        return m_store.ReadPlaylistEntry(index);
    case CdTextTitleRole:
        return CdTextTitle ? CdTextTitle(m_store.ReadPlaylistEntry(index)) : QString();
    default:
        return {};
    }
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& node) const
{
    return node.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace vimbo
