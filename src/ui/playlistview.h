// The playlist as the user sees it: the two-level tree (folder, file) over
// the stored entries, adding, deleting, the full rebuild and the double click.
#pragma once

#include "playlist/displaynames.h"
#include "playlist/playlistmodel.h"
#include "playlist/playliststore.h"

#include <QHash>
#include <QString>

#include <functional>

class QModelIndex;
class QTreeView;

namespace vimbo {

class TPlaylist
{
public:
    // Puts a model of the list under `tree`.
    TPlaylist(PlaylistStore& store, QTreeView* tree);

    PlaylistStore& Store() { return m_store; }
    QTreeView* Tree() const { return m_tree; }
    PlaylistModel* Model() const { return m_model; }

    QString ReadPlaylistEntry(qint32 index) const { return m_store.ReadPlaylistEntry(index); }
    DisplayNames MakeDisplayNames(const QString& path) const;
    // Entry `index`'s title (see vimbo::entryTitle), its CD-Text read.
    QString EntryTitle(qint32 index, bool tidy) const;
    // Appends `path` to the store and shows it under its folder node.
    // Returns the new index.
    qint32 AddPlaylistEntry(const QString& path);
    void DeletePlaylistEntry(qint32 index) { m_store.Delete(index); }
    // Renumbers the surviving entries 1..k in path order, drops entries whose
    // files are gone, and shows the list again. Window events run while the
    // entries are read, checked and sorted, with no hold on the store, and
    // while a long new numbering is staged aside; it is then put in place
    // in one short transaction (interrupted, the store keeps the old list
    // whole). Entries added or deleted meanwhile count: added ones follow the sorted ones. Returns
    // old index
    // -> new index of every entry kept. A rebuild asked for while one runs is
    // done again after it.
    QHash<qint32, qint32> RebuildPlaylist();
    // Deletes the selected node's entry, and for a folder node the entries
    // of all its files, and takes the node from the tree. Nothing without a
    // selected node.
    void DeleteSelectedNode();
    // Every entry and every node gone.
    void ClearPlaylist();
    // The entry a node stands for (a folder node: its first-added file's).
    static qint32 IndexOf(const QModelIndex& node);

    // The double click: the selected node's index, or nothing.
    void PlaylistClick();

    // Bulk changes (a rebuild, a folder add) hide the list while they run, so
    // it is not redrawn per node; they may nest. Only the list's contents
    // hide: whether the view itself shows ("Playlist Visible", a skin) is
    // left to whoever set it.
    void BeginBulkChange();
    void EndBulkChange();

    // Shows only the entries matching `text` (see PlaylistModel::SetFilter).
    // A search begins with nothing picked among its matches, and shows them
    // open.
    void SetFilter(const QString& text);
    // Opens every folder node.
    void OpenFolders();

    // Runs with the index of the node the user double-clicked.
    std::function<void(qint32 index)> OnPlayIndex;
    // Runs the moment a rebuild's new numbers are written (old index -> new
    // index of every entry kept), before any window event can run on them:
    // whoever holds an entry's number follows it here.
    std::function<void(const QHash<qint32, qint32>& renumbered)> OnRenumbered;
    enum class RebuildStage { Looking, Writing, Swapping };
    // Runs during a rebuild after each entry looked at (window events run
    // then), and after each entry written: inside the transaction for a few
    // changes; for many, after each step staged aside (window events run
    // then too) and once more inside the transaction that puts the staged
    // list in place (Swapping).
    std::function<void(RebuildStage stage, qsizetype done, qsizetype total)> OnRebuildProgress;

private:
    struct Renumbering
    {
        QStringList paths; // the new list: entry i + 1 is paths[i]
        QHash<qint32, qint32> remap;
    };
    // Tells whether anyone changed the list between two marks.
    struct StoreMark
    {
        qint64 othersVersion;
        quint64 ownChanges;
        qint32 lastPlItem;
    };
    using Entries = QList<std::pair<qint32, QString>>;
    QHash<qint32, qint32> rebuildOnce();
    StoreMark markStore() const;
    // Whether the list or LastPlItem may have changed since `mark`, after
    // which the list read was `read`.
    bool storeMoved(const StoreMark& mark, const Entries& read) const;
    static Renumbering renumber(const QHash<qint32, QString>& looked, const Entries& sorted,
                                const Entries& now, const QHash<qint32, QString>& current,
                                const std::function<void()>& tick = {});
    Renumbering commitRenumbering(const QHash<qint32, QString>& looked, const Entries& sorted,
                                  Entries now, StoreMark mark,
                                  const std::function<void()>& letEventsRun);
    // The names are cut for the list's font and width as they are now.
    void takeLook();

    PlaylistStore& m_store;
    QTreeView* m_tree;
    PlaylistModel* m_model;
    bool m_rebuilding = false;
    bool m_rebuildAgain = false;
    int m_bulkDepth = 0;
    PlaylistModel::Content* m_filling = nullptr; // a rebuild's new tree, while it is made
    quint64 m_clears = 0; // counts ClearPlaylist, so a fill in progress can tell
};

} // namespace vimbo
