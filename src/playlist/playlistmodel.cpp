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
    ++m_look; // the last folder's text was cut for the old look
}

PlaylistModel::Folder& PlaylistModel::folderFor(Content& c, const QString& path, qint32 index,
                                                bool signal)
{
    const QStringView folderPath = QStringView(path).left(lastDelimiter(path) + 1);
    if (c.lastFolder && c.look == m_look && folderPath == c.lastFolderPath)
        return *c.lastFolder;
    const QString text =
        fitDisplayName(uncutDisplayNames(path).folder, m_metrics, m_width, kFolderMargin);
    Folder*& folder = c.byText[text];
    if (!folder) {
        const int row = int(c.folders.size());
        if (signal)
            beginInsertRows({}, row, row);
        c.folders.push_back(std::make_unique<Folder>(Folder{text, index, row, {}, {}}));
        folder = c.folders.back().get();
        if (signal)
            endInsertRows();
    }
    c.lastFolderPath = folderPath.toString();
    c.lastFolder = folder;
    c.look = m_look;
    return *folder;
}

void PlaylistModel::appendTo(Content& c, Folder& folder, qint32 index, const QString& path,
                             bool signal)
{
    const int row = int(folder.files.size());
    if (signal)
        beginInsertRows(createIndex(folder.row, 0, nullptr), row, row);
    // The name less its extension, as fileNameWithoutExtension has it.
    QStringView name = QStringView(path).mid(lastDelimiter(path) + 1);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name = name.left(dot);
    folder.files.push_back({index, qint32(folder.names.size()), qint32(name.size())});
    folder.names += name;
    ++c.entries;
    if (signal)
        endInsertRows();
}

void PlaylistModel::Add(qint32 index, const QString& path)
{
    appendTo(m_c, folderFor(m_c, path, index, true), index, path, true);
}

void PlaylistModel::AddTo(Content& content, qint32 index, const QString& path)
{
    appendTo(content, folderFor(content, path, index, false), index, path, false);
}

void PlaylistModel::Adopt(Content&& content)
{
    beginResetModel();
    m_c = std::move(content);
    for (const auto& folder : m_c.folders) {
        folder->files.shrink_to_fit();
        folder->names.squeeze();
    }
    endResetModel();
}

void PlaylistModel::Reset(const QStringList& paths)
{
    Content content;
    for (qsizetype i = 0; i < paths.size(); ++i)
        AddTo(content, qint32(i + 1), paths[i]);
    Adopt(std::move(content));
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
    m_c.lastFolder = nullptr;
    if (node.parent().isValid()) {
        beginRemoveRows(node.parent(), node.row(), node.row());
        folder->files.erase(folder->files.begin() + node.row());
        --m_c.entries;
        endRemoveRows();
        return;
    }
    beginRemoveRows({}, folder->row, folder->row);
    // The folder goes from the index of texts too, so a file added later
    // to that folder gets a node of its own again.
    if (m_c.byText.value(folder->text) == folder)
        m_c.byText.remove(folder->text);
    m_c.entries -= qsizetype(folder->files.size());
    const auto at = m_c.folders.begin() + folder->row;
    for (auto it = m_c.folders.erase(at); it != m_c.folders.end(); ++it)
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
    return size_t(node.row()) < m_c.folders.size() ? m_c.folders[size_t(node.row())].get()
                                                   : nullptr;
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < m_c.folders.size() ? createIndex(row, 0, nullptr) : QModelIndex();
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
        return int(m_c.folders.size());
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
        return isFile ? fitDisplayName(folder->nameOf(folder->files[size_t(node.row())]), m_metrics,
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
