// The playlist as a two-level tree for a view: a node per folder, and under
// it a node per entry, in the order they were added. A folder node stands
// for every entry whose folder shows under its text (folders of the same
// name elsewhere share it), and carries its first-added entry's index.
// Only the entry's index and file name are held per node: the texts are cut
// to the view's width as they are drawn, and the full path is read from the
// store when asked for.
#pragma once

#include "playlist/playliststore.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace vimbo {

class PlaylistModel : public QAbstractItemModel
{
public:
    enum Role {
        EntryIndexRole = Qt::UserRole, // qint32; a folder node: its first-added entry's
        FullPathRole,                  // the stored path of the node's entry
        CdTextTitleRole,               // a CD track's CD-Text title, or ""
    };

    explicit PlaylistModel(const PlaylistStore& store, QObject* parent = nullptr);
    ~PlaylistModel() override;

    // The font and width the names are cut for; folder nodes made before
    // keep the text they were made with.
    void SetLook(const QFont& font, int width);
    // The CD-Text title of a CD track's path (supplied by whoever can read
    // discs); without it the role is empty.
    std::function<QString(const QString& path)> CdTextTitle;

    // Shows entry `index` of `path` under its folder node, made if new.
    void Add(qint32 index, const QString& path);
    // The whole list anew: entry i + 1 is paths[i].
    void Reset(const QStringList& paths);
    void Clear();
    // Takes a node from the tree (a folder node with its entries).
    void RemoveNode(const QModelIndex& node);
    static qint32 IndexOf(const QModelIndex& node);
    bool IsFolder(const QModelIndex& node) const
    {
        return node.isValid() && !node.parent().isValid();
    }
    // The entry indices a node stands for: a file node's own; a folder
    // node's files'.
    QList<qint32> FileIndices(const QModelIndex& node) const;
    int EntryCount() const { return int(m_c.entries); }

    // The search: while a query is set, only the entries whose path holds
    // it (compared by searchKey) show, under their folders; "" shows all.
    // Rows then count the entries shown; every call above takes the nodes
    // as they show. A query holding the last one keeps the nodes that still
    // show (a layout change, or nothing when every one does); any other
    // query resets the model.
    void SetFilter(const QString& query);
    bool IsFiltered() const { return !m_query.isEmpty(); }
    // The node that shows entry `index` now, or an invalid one.
    QModelIndex NodeOf(qint32 index) const;
    // The playing entry's node is drawn bold, in MarkColour's colour.
    std::function<qint32()> PlayingIndex;
    std::function<QColor()> MarkColour;

    // The tree's contents, made aside a part at a time (with window events
    // between) and then put in place at once with Adopt.
    // A long list holds many short names: they are kept end to end in one
    // string per folder rather than one string each.
    struct File
    {
        qint32 index;
        qint32 start; // of the name (less its extension, uncut) in Folder::names
        qint32 length;
    };
    struct Folder
    {
        QString text; // cut as the folder was made; nodes are found by it
        qint32 index;
        int row;
        std::vector<File> files;
        QString names;
        QString nameOf(const File& file) const { return names.mid(file.start, file.length); }
        // The search's keys of the files, end to end, made when first searched.
        QString keys;
        std::vector<std::pair<qint32, qint32>> keySpans; // start, length per file
        // While filtered: the files shown (positions in `files`) and the
        // folder's row among the folders shown.
        std::vector<qint32> shown;
        int shownRow = 0;
    };
    struct Content
    {
        std::vector<std::unique_ptr<Folder>> folders;
        QHash<QString, Folder*> byText;
        qsizetype entries = 0;
        // The last folder found, by the path's folder part (a list in path
        // order mostly stays in one folder), and the look it was cut for.
        QString lastFolderPath;
        Folder* lastFolder = nullptr;
        quint64 look = 0;
        bool keyed = false; // every folder has its keys
    };
    void AddTo(Content& content, qint32 index, const QString& path);
    void Adopt(Content&& content);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& node, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& node) const override;

private:
    Folder* folderOf(const QModelIndex& node) const;
    // Rows and files as they show, filtered or not.
    Folder* folderAt(int row) const;
    int rowOf(const Folder& folder) const { return IsFiltered() ? folder.shownRow : folder.row; }
    const File& fileAt(const Folder& folder, int row) const;
    int fileCount(const Folder& folder) const;
    static void addKey(Folder& folder, const QString& path);
    void makeKeys();
    bool matches(const Folder& folder, size_t file) const;
    // Appends the positions of the folder's files that match.
    void matchAll(const Folder& folder, std::vector<qint32>& files) const;
    void applyFilter();
    void narrowFilter(const QString& folded);
    // Puts a folder's kept files in place and appends it to the folders
    // shown, at `row`, unless it keeps none.
    void showKept(Folder& folder, std::vector<qint32>&& files, int row);
    // Where a node shown before a narrowing shows after it, or an invalid node.
    QModelIndex narrowedNode(const QModelIndex& node, bool wasFiltered,
                             const std::vector<Folder*>& before,
                             const std::vector<std::vector<qint32>>& kept,
                             const std::vector<int>& rows) const;
    void showAdded(Folder& folder);
    void removeShown(const QModelIndex& node, Folder& folder);
    // `signal`: tell the views row by row (not inside a reset).
    Folder& folderFor(Content& c, const QString& path, qint32 index, bool signal);
    void appendTo(Content& c, Folder& folder, qint32 index, const QString& path, bool signal);

    const PlaylistStore& m_store;
    QFont m_font;
    QFontMetrics m_metrics{m_font};
    int m_width = 0;
    quint64 m_look = 0; // counts SetLook's changes
    Content m_c;
    QString m_query;              // folded
    std::vector<Folder*> m_shown; // the folders shown while filtered
};

} // namespace vimbo
