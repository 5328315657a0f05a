/*
 * Builds and serves the playlist tree. Each path goes to a folder node found by its fitted folder
 * text, and the path's name without extension is appended to that folder's shared name string. Add
 * grows the live tree and tells the views row by row. A whole list is built aside in a Content
 * with AddTo and put in place by Adopt inside one model reset. The first search builds key strings
 * per folder from the store's paths; after that each folder keeps the positions of its matching
 * files, and the model keeps a list of the folders shown, which the row, parent and data calls
 * read through while a query is set. A query that extends the last one narrows these lists under
 * one layout change and remaps the persistent indexes; any other query resets the model.
 */
#include "playlistmodel.h"

#include "platform/paths.h"
#include "playlist/displaynames.h"
#include "playlist/searchkey.h"

#include <algorithm>

namespace vimbo {

// The model keeps a reference to `store`, which must outlive it; the store is read for full paths,
// CD-Text titles and search keys.
PlaylistModel::PlaylistModel(const PlaylistStore& store, QObject* parent)
    : QAbstractItemModel(parent), m_store(store)
{
}

PlaylistModel::~PlaylistModel() = default;

void PlaylistModel::SetLook(const QFont& font, int width)
{
    // With the same font and width the cached last folder stays valid and nothing changes.
    if (font == m_font && width == m_width)
        return;
    // No rows are signalled: file names are fitted again on each DisplayRole request, while folder
    // texts keep the fit they were made with.
    m_font = font;
    m_metrics = QFontMetrics(font);
    m_width = width;
    ++m_look; // the last folder's text was cut for the old look
}

PlaylistModel::Folder& PlaylistModel::folderFor(Content& c, const QString& path, qint32 index,
                                                bool signal)
{
    // The folder part keeps its trailing delimiter, so "/m/a/x.mp3" gives "/m/a/". A hit on the
    // cached folder skips fitting the text, and it counts only while the look counter still
    // matches.
    const QStringView folderPath = QStringView(path).left(lastDelimiter(path) + 1);
    if (c.lastFolder && c.look == m_look && folderPath == c.lastFolderPath)
        return *c.lastFolder;
    // Two paths whose folder text fits to the same string share one node, because nodes are looked
    // up by the fitted text, not by the path.
    const QString text =
        fitDisplayName(uncutDisplayNames(path).folder, m_metrics, m_width, kFolderMargin);
    // This is a reference into the hash: a new key starts out null, and assigning it below fills
    // that slot without a second lookup.
    Folder*& folder = c.byText[text];
    if (!folder) {
        const int row = int(c.folders.size());
        if (signal)
            beginInsertRows({}, row, row);
        // The new folder takes the creating entry's index, so a folder node's EntryIndexRole is
        // its first-added entry; its row is its position in `folders`.
        c.folders.push_back(
            std::make_unique<Folder>(Folder{text, index, row, {}, {}, {}, {}, {}, 0}));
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
    // The name is appended to the folder's one `names` string, and the File records its start and
    // length. For example, "/m/a/song.live.mp3" added after 9 characters of names gives start 9
    // and length 9 ("song.live"). A name with no dot is kept whole; a name whose only dot comes
    // first becomes empty.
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

// While filtered, the whole tree is not what shows, so the folder and file are added silently and
// only a match is signalled, through showAdded.
void PlaylistModel::Add(qint32 index, const QString& path)
{
    // A filtered tree's rows are the shown ones: the entry shows only if it
    // matches.
    const bool signal = !IsFiltered();
    Folder& folder = folderFor(m_c, path, index, signal);
    appendTo(m_c, folder, index, path, signal);
    // Keys exist only once a search has run; adding one here keeps keySpans aligned with files and
    // lets matches test the new file.
    if (m_c.keyed)
        addKey(folder, path);
    // matches reads the last key span, so this test must follow addKey.
    if (!signal && matches(folder, folder.files.size() - 1))
        showAdded(folder);
}

void PlaylistModel::showAdded(Folder& folder)
{
    // The new file is the folder's last, so appending it keeps `shown` ascending, which
    // narrowedNode's binary search relies on.
    const qint32 file = qint32(folder.files.size() - 1);
    if (!folder.shown.empty()) {
        const int row = int(folder.shown.size());
        beginInsertRows(createIndex(folder.shownRow, 0, nullptr), row, row);
        folder.shown.push_back(file);
        endInsertRows();
        return;
    }
    // A folder that had no match before becomes the new last shown row, whatever its place in the
    // whole tree.
    const int row = int(m_shown.size());
    beginInsertRows({}, row, row);
    folder.shown = {file};
    folder.shownRow = row;
    m_shown.push_back(&folder);
    endInsertRows();
}

void PlaylistModel::AddTo(Content& content, qint32 index, const QString& path)
{
    // No signals are sent, because the Content is not yet the model's; folder texts are fitted
    // with the model's current font and width.
    appendTo(content, folderFor(content, path, index, false), index, path, false);
}

void PlaylistModel::Adopt(Content&& content)
{
    // Moving the content in destroys the old folders, so m_shown, which points into them, is
    // emptied and rebuilt from the new folders when a query is set.
    beginResetModel();
    m_c = std::move(content);
    for (const auto& folder : m_c.folders) {
        folder->files.shrink_to_fit();
        folder->names.squeeze();
    }
    m_shown.clear();
    if (IsFiltered())
        applyFilter();
    endResetModel();
}

void PlaylistModel::Reset(const QStringList& paths)
{
    Content content;
    // Entries are numbered from 1: paths[0] becomes entry 1.
    for (qsizetype i = 0; i < paths.size(); ++i)
        AddTo(content, qint32(i + 1), paths[i]);
    Adopt(std::move(content));
}

void PlaylistModel::Clear()
{
    // An empty Content replaces the tree inside one reset; the query stays set.
    Reset({});
}

void PlaylistModel::RemoveNode(const QModelIndex& node)
{
    Folder* folder = folderOf(node);
    if (!folder)
        return;
    // The cached folder may be the one about to be destroyed, so the cache is dropped before
    // anything is erased.
    m_c.lastFolder = nullptr;
    if (IsFiltered())
        return removeShown(node, *folder);
    // An unfiltered file node's row is its position in `files`. Its name and key text stay in the
    // folder's strings; only the File and its span go.
    if (node.parent().isValid()) {
        beginRemoveRows(node.parent(), node.row(), node.row());
        folder->files.erase(folder->files.begin() + node.row());
        if (m_c.keyed)
            folder->keySpans.erase(folder->keySpans.begin() + node.row());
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
    // Erasing the unique_ptr destroys the Folder. The later folders move up one, so their rows are
    // renumbered to keep each row equal to its position.
    const auto at = m_c.folders.begin() + folder->row;
    for (auto it = m_c.folders.erase(at); it != m_c.folders.end(); ++it)
        --(*it)->row;
    endRemoveRows();
}

void PlaylistModel::removeShown(const QModelIndex& node, Folder& folder)
{
    // Only what shows goes: a filtered folder node takes the files it shows,
    // and stays in the whole tree while it holds others.
    std::vector<qint32> gone;
    // A file row maps through `shown` to one position in `files`. A folder row takes every shown
    // position and leaves m_shown, and the later shownRows are renumbered.
    const bool fileRow = node.parent().isValid();
    if (fileRow) {
        beginRemoveRows(node.parent(), node.row(), node.row());
        gone = {folder.shown[size_t(node.row())]};
        folder.shown.erase(folder.shown.begin() + node.row());
    } else {
        beginRemoveRows({}, node.row(), node.row());
        gone = std::move(folder.shown);
        // A moved-from vector is valid but unspecified, so it is emptied explicitly.
        folder.shown.clear();
        m_shown.erase(m_shown.begin() + node.row());
        for (size_t i = size_t(node.row()); i < m_shown.size(); ++i)
            m_shown[i]->shownRow = int(i);
    }
    // From the last, so the positions before it stay put.
    std::sort(gone.begin(), gone.end(), std::greater<>());
    // Each erase shifts the later positions down, and the shown positions above it follow: shown
    // {2, 5} becomes {4} after file 2 is erased. keySpans are erased without a check because
    // filtering has already built the keys.
    for (const qint32 file : gone) {
        folder.files.erase(folder.files.begin() + file);
        folder.keySpans.erase(folder.keySpans.begin() + file);
        for (qint32& shown : folder.shown)
            shown -= shown > file ? 1 : 0;
    }
    m_c.entries -= qsizetype(gone.size());
    // A folder emptied by removing its folder row leaves the whole tree too; a folder that still
    // holds unmatched files stays, unshown.
    if (folder.files.empty() && !fileRow) {
        if (m_c.byText.value(folder.text) == &folder)
            m_c.byText.remove(folder.text);
        const auto at = m_c.folders.begin() + folder.row;
        for (auto it = m_c.folders.erase(at); it != m_c.folders.end(); ++it)
            --(*it)->row;
    }
    endRemoveRows();
    // A folder whose last match went is no row of the matches any more: a
    // match added to it later shows it anew, once.
    if (fileRow && folder.shown.empty()) {
        // The shown folder row is removed in a second step, after endRemoveRows, so the two
        // removals are not nested.
        const int row = folder.shownRow;
        beginRemoveRows({}, row, row);
        m_shown.erase(m_shown.begin() + row);
        for (size_t i = size_t(row); i < m_shown.size(); ++i)
            m_shown[i]->shownRow = int(i);
        endRemoveRows();
    }
}

void PlaylistModel::addKey(Folder& folder, const QString& path)
{
    // A separator no query holds, so that no match spans two keys.
    const QString key = searchKey(path);
    // The span leaves out the separator appended after the key, so the next key starts at start +
    // length + 1.
    folder.keySpans.emplace_back(qint32(folder.keys.size()), qint32(key.size()));
    folder.keys += key;
    folder.keys += QChar(0);
}

void PlaylistModel::makeKeys()
{
    if (m_c.keyed)
        return;
    // The paths are read at once: the tree holds only the names.
    QHash<qint32, QString> paths;
    // Every entry is read once and mapped by index; an index the store lacks yields an empty path.
    const auto entries = m_store.ReadEntries(m_store.LastPlItem());
    paths.reserve(entries.size());
    for (const auto& [index, path] : entries)
        paths.insert(index, path);
    // Keys are made in `files` order, so keySpans[i] belongs to files[i].
    for (const auto& folder : m_c.folders) {
        folder->keys.clear();
        folder->keySpans.clear();
        folder->keySpans.reserve(folder->files.size());
        for (const File& file : folder->files)
            addKey(*folder, paths.value(file.index));
        folder->keys.squeeze();
    }
    m_c.keyed = true;
}

bool PlaylistModel::matches(const Folder& folder, size_t file) const
{
    // This is false when no query is set or when the file has no span yet; the search stays inside
    // that file's span.
    if (!IsFiltered() || file >= folder.keySpans.size())
        return false;
    const auto [start, length] = folder.keySpans[file];
    return QStringView(folder.keys).mid(start, length).contains(m_query);
}

void PlaylistModel::matchAll(const Folder& folder, std::vector<qint32>& files) const
{
    // One search through the keys end to end, on from the key after each
    // match, rather than one per key: most keys hold no match. QStringView's
    // search (vectorised for one letter) beats QStringMatcher's tables here.
    const QStringView keys(folder.keys);
    const auto& spans = folder.keySpans;
    size_t file = 0;
    while (file < spans.size()) {
        // The search starts at the current file's key, and upper_bound finds the first span that
        // starts after the hit, so the span before it holds the hit. With spans (0,5), (6,4),
        // (11,3) and a 2-character hit at 7, upper_bound lands on index 2, so file 1, and 7 + 2 <=
        // 10 records it.
        const qsizetype at = keys.indexOf(m_query, spans[file].first);
        if (at < 0)
            return;
        const auto after = std::upper_bound(spans.begin() + qsizetype(file), spans.end(), at,
                                            [](qsizetype a, const auto& s) { return a < s.first; });
        file = size_t(after - spans.begin()) - 1;
        // A removed file's key stays in the text between the others'.
        const auto [start, length] = spans[file];
        // A hit in a removed file's leftover text fails this test and is skipped, and the search
        // resumes at the next file's start; positions come out ascending.
        if (at + m_query.size() <= start + length)
            files.push_back(qint32(file));
        ++file;
    }
}

void PlaylistModel::applyFilter()
{
    // This runs inside a reset: the shown rows follow whole-tree order and are numbered
    // consecutively.
    m_shown.clear();
    makeKeys();
    for (const auto& folder : m_c.folders) {
        folder->shown.clear();
        matchAll(*folder, folder->shown);
        if (!folder->shown.empty()) {
            folder->shownRow = int(m_shown.size());
            m_shown.push_back(folder.get());
        }
    }
}

void PlaylistModel::SetFilter(const QString& query)
{
    // Queries are compared in searchKey form, so two queries that fold alike change nothing.
    const QString folded = searchKey(query);
    if (folded == m_query)
        return;
    // A query that holds the last one (each keystroke as it is typed) can
    // only take matches away: far cheaper for a view showing many rows than
    // a reset.
    if (!folded.isEmpty() && folded.contains(m_query))
        return narrowFilter(folded);
    beginResetModel();
    m_query = folded;
    m_shown.clear();
    if (IsFiltered())
        applyFilter();
    endResetModel();
}

void PlaylistModel::narrowFilter(const QString& folded)
{
    // The keys may not exist yet when the tree was unfiltered.
    makeKeys();
    // This is read before m_query changes, because IsFiltered is true afterwards, and the old
    // shown lists and rows are needed to map nodes.
    const bool wasFiltered = IsFiltered();
    // The folders shown so far in row order, and the files each keeps.
    std::vector<Folder*> before;
    if (wasFiltered) {
        before = m_shown;
    } else {
        for (const auto& folder : m_c.folders)
            before.push_back(folder.get());
    }
    m_query = folded;
    std::vector<std::vector<qint32>> kept(before.size());
    bool changed = false;
    for (size_t row = 0; row < before.size(); ++row) {
        const Folder& folder = *before[row];
        const size_t count = wasFiltered ? folder.shown.size() : folder.files.size();
        // A folder that shows all its files is searched end to end. Otherwise only its shown files
        // are tested again, because a longer query matches no file that the shorter one missed.
        if (count == folder.files.size()) {
            matchAll(folder, kept[row]);
        } else {
            for (const qint32 file : folder.shown) {
                if (matches(folder, size_t(file)))
                    kept[row].push_back(file);
            }
        }
        // A folder left with nothing shown goes too, even one that held none.
        changed = changed || kept[row].size() != count || kept[row].empty();
    }
    // Each kept list is a subset of the old one, so the same count with none empty means the lists
    // are unchanged.
    if (!changed) {
        // The same rows: the views need not hear of it.
        m_shown.clear();
        for (size_t row = 0; row < before.size(); ++row)
            showKept(*before[row], std::move(kept[row]), int(row));
        return;
    }
    // One layout change rather than a removal per run of rows: a keystroke
    // may take away scattered files from every folder.
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    // These are the new rows of the kept folders, in old order: kept sizes 2, 0, 1 give rows 0,
    // -1, 1.
    std::vector<int> rows(before.size(), -1);
    int shown = 0;
    for (size_t row = 0; row < before.size(); ++row)
        rows[row] = kept[row].empty() ? -1 : shown++;
    QModelIndexList to;
    to.reserve(from.size());
    // Nodes are mapped before showKept runs, because showKept overwrites the shown lists and
    // shownRows that narrowedNode reads.
    for (const QModelIndex& node : from)
        to << narrowedNode(node, wasFiltered, before, kept, rows);
    m_shown.clear();
    for (size_t row = 0; row < before.size(); ++row)
        showKept(*before[row], std::move(kept[row]), rows[row]);
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void PlaylistModel::showKept(Folder& folder, std::vector<qint32>&& files, int row)
{
    folder.shown = std::move(files);
    if (folder.shown.empty())
        return;
    // Callers pass the rows in push order, so shownRow stays equal to the folder's position in
    // m_shown.
    folder.shownRow = row;
    m_shown.push_back(&folder);
}

QModelIndex PlaylistModel::narrowedNode(const QModelIndex& node, bool wasFiltered,
                                        const std::vector<Folder*>& before,
                                        const std::vector<std::vector<qint32>>& kept,
                                        const std::vector<int>& rows) const
{
    if (node.model() != this || node.column() != 0 || node.row() < 0)
        return {};
    auto* folder = static_cast<Folder*>(node.internalPointer());
    // A null pointer marks a folder node, which is mapped by its old row.
    if (!folder) {
        const size_t row = size_t(node.row());
        return row < rows.size() && rows[row] >= 0 ? createIndex(rows[row], 0, nullptr)
                                                   : QModelIndex();
    }
    // The check against before[row] rejects a file node whose folder was not among the folders
    // shown before.
    const size_t row = size_t(wasFiltered ? folder->shownRow : folder->row);
    const size_t at = size_t(node.row());
    if (row >= before.size() || before[row] != folder ||
        (wasFiltered && at >= folder->shown.size()))
        return {};
    // The old row maps to a position in `files`, which is looked up in the ascending kept list.
    // With old shown {1, 4, 7}, row 1 gives file 4, and kept {4, 7} puts it at row 0.
    const qint32 file = wasFiltered ? folder->shown[at] : qint32(at);
    const auto& files = kept[row];
    const auto it = std::lower_bound(files.begin(), files.end(), file);
    return it != files.end() && *it == file ? createIndex(int(it - files.begin()), 0, folder)
                                            : QModelIndex();
}

QModelIndex PlaylistModel::NodeOf(qint32 index) const
{
    // This is a linear scan over the nodes as they show, so an entry hidden by the query gives an
    // invalid node.
    for (int row = 0; row < rowCount(); ++row) {
        const Folder& folder = *folderAt(row);
        for (int file = 0; file < fileCount(folder); ++file) {
            if (fileAt(folder, file).index == index)
                return createIndex(file, 0, const_cast<Folder*>(&folder));
        }
    }
    return {};
}

qint32 PlaylistModel::IndexOf(const QModelIndex& node)
{
    // An invalid node gives 0.
    return node.isValid() ? node.data(EntryIndexRole).toInt() : 0;
}

QList<qint32> PlaylistModel::FileIndices(const QModelIndex& node) const
{
    const Folder* folder = folderOf(node);
    if (!folder)
        return {};
    // A file node gives its one index.
    if (node.parent().isValid())
        return {fileAt(*folder, node.row()).index};
    // A filtered folder node stands for the files it shows.
    QList<qint32> out;
    out.reserve(fileCount(*folder));
    for (int row = 0; row < fileCount(*folder); ++row)
        out << fileAt(*folder, row).index;
    return out;
}

PlaylistModel::Folder* PlaylistModel::folderOf(const QModelIndex& node) const
{
    // File nodes carry their folder as internal pointer; folder nodes carry none and are found by
    // row.
    if (!node.isValid() || node.model() != this)
        return nullptr;
    if (auto* folder = static_cast<Folder*>(node.internalPointer()))
        return folder;
    return folderAt(node.row());
}

PlaylistModel::Folder* PlaylistModel::folderAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (IsFiltered())
        return size_t(row) < m_shown.size() ? m_shown[size_t(row)] : nullptr;
    return size_t(row) < m_c.folders.size() ? m_c.folders[size_t(row)].get() : nullptr;
}

const PlaylistModel::File& PlaylistModel::fileAt(const Folder& folder, int row) const
{
    // `row` must be below fileCount; nothing here checks it.
    return folder.files[IsFiltered() ? size_t(folder.shown[size_t(row)]) : size_t(row)];
}

int PlaylistModel::fileCount(const Folder& folder) const
{
    return int(IsFiltered() ? folder.shown.size() : folder.files.size());
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return folderAt(row) ? createIndex(row, 0, nullptr) : QModelIndex();
    if (parent.parent().isValid())
        return {}; // files have no children
    Folder* folder = folderOf(parent);
    return folder && row < fileCount(*folder) ? createIndex(row, 0, folder) : QModelIndex();
}

QModelIndex PlaylistModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    // The parent's row is its shown row while filtered and its whole-tree row otherwise.
    return createIndex(rowOf(*static_cast<Folder*>(child.internalPointer())), 0, nullptr);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(IsFiltered() ? m_shown.size() : m_c.folders.size());
    if (parent.parent().isValid() || parent.column() != 0)
        return 0;
    const Folder* folder = folderOf(parent);
    return folder ? fileCount(*folder) : 0;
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
    // A folder node reports its first-added entry and is never marked as playing.
    const qint32 index = isFile ? fileAt(*folder, node.row()).index : folder->index;
    const bool playing = isFile && PlayingIndex && index == PlayingIndex();
    switch (role) {
    case Qt::DisplayRole:
        // File names are fitted again on each request with the current look; a folder's text stays
        // as it was fitted when the folder was made.
        return isFile ? fitDisplayName(folder->nameOf(fileAt(*folder, node.row())), m_metrics,
                                       m_width, kNameMargin)
                      : folder->text;
    case Qt::FontRole:
        if (playing) {
            QFont bold = m_font;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        return playing && MarkColour ? QVariant(MarkColour()) : QVariant();
    case EntryIndexRole:
        return index;
    case FullPathRole:
        // The path is read from the store on each request, because the tree holds no paths.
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
