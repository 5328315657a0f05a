#include "playlistview.h"

#include "platform/filekinds.h"
#include "playback/cdplayer.h"
#include "ui/startupscherm.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTreeView>

#include <algorithm>
#include <climits>

#include <malloc.h>

namespace vimbo {

namespace {

// A CD track has no file of its own: it is there while its disc's drive
// or image is.
bool entryFileExists(const QString& path)
{
    if (kindOf(path) == FileKind::CdTrack)
        return cdTrackFileExists(path);
    return QFileInfo::exists(path);
}

} // namespace

TPlaylist::TPlaylist(PlaylistStore& store, QTreeView* tree)
    : m_store(store), m_tree(tree), m_model(new PlaylistModel(store, tree))
{
    m_tree->setModel(m_model);
    // A double click plays and opens the node itself; the view's own toggle,
    // which follows the click, would close the folder again.
    m_tree->setExpandsOnDoubleClick(false);
    // Every row is one line of the list's font: the view lays out a long
    // list (a search's matches opened at once) without asking each row.
    m_tree->setUniformRowHeights(true);
    QObject::connect(m_tree, &QTreeView::doubleClicked, m_tree, [this] { PlaylistClick(); });
}

QString TPlaylist::EntryTitle(qint32 index, bool tidy) const
{
    const QString path = m_store.ReadPlaylistEntry(index);
    return vimbo::entryTitle(path, m_model->CdTextTitle ? m_model->CdTextTitle(path) : QString(),
                             tidy);
}

void TPlaylist::takeLook()
{
    m_model->SetLook(m_tree->font(), m_tree->width());
}

DisplayNames TPlaylist::MakeDisplayNames(const QString& path) const
{
    return vimbo::MakeDisplayNames(path, QFontMetrics(m_tree->font()), m_tree->width());
}

qint32 TPlaylist::AddPlaylistEntry(const QString& path)
{
    const qint32 index = m_store.Append(path);
    const QString stored = m_store.ReadPlaylistEntry(index);
    if (!stored.isEmpty()) {
        takeLook();
        if (m_filling)
            m_model->AddTo(*m_filling, index, stored); // after the rebuild's entries
        else
            m_model->Add(index, stored);
    }
    return index;
}

void TPlaylist::BeginBulkChange()
{
    if (m_bulkDepth++ == 0)
        m_tree->viewport()->hide();
}

void TPlaylist::EndBulkChange()
{
    if (m_bulkDepth > 0 && --m_bulkDepth == 0)
        m_tree->viewport()->show();
}

namespace {

class BulkChange
{
public:
    explicit BulkChange(TPlaylist& playlist) : m_playlist(playlist)
    {
        m_playlist.BeginBulkChange();
    }
    ~BulkChange() { m_playlist.EndBulkChange(); }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

private:
    TPlaylist& m_playlist;
};

} // namespace

QHash<qint32, qint32> TPlaylist::RebuildPlaylist()
{
    // Window events run during a rebuild; a second one asked for meanwhile
    // runs once this one is over, on what it left.
    if (m_rebuilding) {
        m_rebuildAgain = true;
        return {};
    }
    m_rebuilding = true;
    const auto done = qScopeGuard([this] { m_rebuilding = false; });
    const BulkChange bulk(*this);
    QHash<qint32, qint32> remap;
    bool first = true;
    do {
        m_rebuildAgain = false;
        const QHash<qint32, qint32> pass = rebuildOnce();
        if (first) {
            remap = pass;
        } else {
            // Follow the first pass's numbers through the later ones.
            QHash<qint32, qint32> followed;
            for (auto it = remap.cbegin(); it != remap.cend(); ++it) {
                if (pass.contains(it.value()))
                    followed.insert(it.key(), pass.value(it.value()));
            }
            remap = followed;
        }
        first = false;
    } while (m_rebuildAgain);
    // A long list's working copies (paths, sort keys, plans) are freed by
    // now; the allocator keeps such memory unless it is asked to give it back.
    malloc_trim(0);
    return remap;
}

QHash<qint32, qint32> TPlaylist::rebuildOnce()
{
    struct Entry
    {
        qint32 index;
        QString path;
        // QCollatorSortKey has no default constructor; none for a list in order
        std::unique_ptr<QCollatorSortKey> key;
    };
    // The status window is made for this one operation and goes with it.
    std::unique_ptr<TStartupScherm> status(new TStartupScherm);
    status->Status->setText(QStringLiteral("Re-indexing playlist entries..."));
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Keep the window alive; a turn every few milliseconds is enough for
    // that and leaves the time to the work.
    const auto letEventsRun = [&] {
        if (sinceEvents.elapsed() < 8)
            return false;
        QCoreApplication::processEvents();
        sinceEvents.restart();
        return true;
    };

    // Looking: the list is read at once, then checked against the disk and
    // sorted while window events run. Nothing holds the store meanwhile, so
    // settings, picture requests and other processes go on as usual.
    // The mark goes first: whatever is written after it shows when the new
    // numbers are written.
    const StoreMark mark = markStore();
    Entries entries = m_store.ReadEntries(m_store.LastPlItem());
    QHash<qint32, QString> looked;
    looked.reserve(entries.size());
    status->Progress->setMaximum(int(std::min<qsizetype>(entries.size(), INT_MAX)));
    status->show();
    // Locale-aware, case-insensitive order through sort keys: computed
    // once per path, compared cheaply. Sort keys ignore the collator's
    // case setting on some back ends, so the paths are case-folded first.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The list the last rebuild left is in order already (every start
    // rebuilds it): while it is, neighbours are compared and no keys made.
    std::vector<Entry> work;
    bool inOrder = true;
    QString previous; // the last kept path, case-folded
    const auto keyOf = [&](const QString& folded) {
        return std::make_unique<QCollatorSortKey>(collator.sortKey(folded));
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto& [index, path] = entries[i];
        looked.insert(index, path);
        if (entryFileExists(path)) {
            QString folded = path.toCaseFolded();
            if (inOrder && !work.empty() && collator.compare(previous, folded) > 0) {
                inOrder = false;
                for (Entry& e : work) {
                    e.key = keyOf(e.path.toCaseFolded());
                    letEventsRun();
                }
            }
            work.push_back({index, path, inOrder ? nullptr : keyOf(folded)});
            previous = std::move(folded);
        }
        if (OnRebuildProgress)
            OnRebuildProgress(RebuildStage::Looking, i + 1, entries.size());
        // The bar moves when the window gets its turn, not once per entry.
        if (sinceEvents.elapsed() >= 8 || i + 1 == entries.size())
            status->Progress->setValue(int(std::min<qsizetype>(i + 1, INT_MAX)));
        letEventsRun();
    }
    // A long list takes a while to sort: the window gets its turns meanwhile
    // (nothing they run can reach `work`).
    int comparisons = 0;
    if (!inOrder)
        std::stable_sort(work.begin(), work.end(), [&](const Entry& a, const Entry& b) {
            if (++comparisons % 4096 == 0)
                letEventsRun();
            return a.key->compare(*b.key) < 0;
        });
    Entries sorted;
    sorted.reserve(qsizetype(work.size()));
    for (Entry& e : work) {
        sorted.append({e.index, std::move(e.path)});
        e.key.reset(); // freeing 100,000 sort keys takes a while too
        letEventsRun();
    }
    work.clear();

    const Renumbering renumbered =
        commitRenumbering(looked, sorted, std::move(entries), mark, letEventsRun);
    if (OnRenumbered)
        OnRenumbered(renumbered.remap);
    // Showing: the tree anew from the numbers just written. The old nodes go
    // before any window event runs; the new ones are made aside, a part at
    // a time, and put in place at once. An entry added meanwhile follows
    // them; a clear meanwhile leaves only what was added after it.
    m_model->Clear();
    PlaylistModel::Content fill;
    m_filling = &fill;
    const auto filled = qScopeGuard([this] { m_filling = nullptr; });
    const quint64 clears = m_clears;
    // Cut for the list's look as it is; only a window event may change it.
    takeLook();
    for (qsizetype i = 0; i < renumbered.paths.size() && m_clears == clears; ++i) {
        m_model->AddTo(fill, qint32(i + 1), renumbered.paths[i]);
        if (i % 256 == 255) {
            letEventsRun();
            takeLook();
        }
    }
    m_model->Adopt(std::move(fill));
    letEventsRun();
    m_store.database()->dropStaged();
    letEventsRun();
    status->hide();
    return renumbered.remap;
}

namespace {

QHash<qint32, QString> byIndex(const QList<std::pair<qint32, QString>>& entries)
{
    QHash<qint32, QString> out;
    out.reserve(entries.size());
    for (const auto& [index, path] : entries)
        out.insert(index, path);
    return out;
}

} // namespace

TPlaylist::StoreMark TPlaylist::markStore() const
{
    return {m_store.database()->othersVersion(), m_store.Changes(), m_store.LastPlItem()};
}

bool TPlaylist::storeMoved(const StoreMark& mark, const Entries& read) const
{
    // Our own writes to the list are counted. Another process's commits show
    // only as a new version of the whole store, which its writes of settings
    // (a second start's "Opened", say) move too: then the list itself is
    // read again and compared, so that those do not throw a staged list away.
    if (m_store.Changes() != mark.ownChanges)
        return true;
    if (m_store.database()->othersVersion() == mark.othersVersion)
        return false;
    const qint32 last = m_store.LastPlItem();
    return last != mark.lastPlItem || m_store.ReadEntries(last) != read;
}

TPlaylist::Renumbering TPlaylist::renumber(const QHash<qint32, QString>& looked,
                                           const Entries& sorted, const Entries& now,
                                           const QHash<qint32, QString>& current,
                                           const std::function<void()>& tick)
{
    Renumbering r;
    qsizetype seen = 0;
    // Entries deleted while we looked are gone from `current`.
    for (const auto& [index, path] : sorted) {
        if (tick && ++seen % 1024 == 0)
            tick();
        const auto it = current.constFind(index);
        if (it == current.cend() || *it != path)
            continue;
        r.paths << path;
        r.remap.insert(index, qint32(r.paths.size()));
    }
    // Entries added while we looked (a hand-over, an add, a number freed and
    // taken again), in the order they were added.
    for (const auto& [index, path] : now) {
        if (tick && ++seen % 1024 == 0)
            tick();
        const auto it = looked.constFind(index);
        if (it != looked.cend() && *it == path)
            continue;
        r.paths << path;
        r.remap.insert(index, qint32(r.paths.size()));
    }
    return r;
}

namespace {
// More changed entries than this are staged first (with window events
// between steps) rather than written while the window waits.
constexpr qsizetype kWriteAtOnce = 8192;
constexpr qsizetype kStagingStep = 1024;
} // namespace

TPlaylist::Renumbering TPlaylist::commitRenumbering(const QHash<qint32, QString>& looked,
                                                    const Entries& sorted, Entries now,
                                                    StoreMark mark,
                                                    const std::function<void()>& letEventsRun)
{
    // The new list is planned from what the store holds at the mark and
    // written only if nobody changed the list since (a hand-over, a
    // deletion, another process): else it is planned again from the list
    // as it is then. The transaction holds the store only for the writes, or
    // for the swap of a list staged beforehand.
    QHash<qint32, QString> current = looked;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            current = byIndex(now);
        // Window events may run while the plan is made: whatever they change
        // shows at the mark.
        Renumbering r = renumber(looked, sorted, now, current, letEventsRun);
        PlaylistStore::Renumbering plan =
            PlaylistStore::PlanRenumbering(r.paths, current, letEventsRun);
        const bool staged = plan.changed.size() > kWriteAtOnce && attempt < 2;
        // Staging a list already out of date (an entry came in while we
        // looked) would be for nothing.
        const bool outOfDate = staged && storeMoved(mark, now);
        for (qsizetype from = 0; staged && !outOfDate && from < plan.all.size();
             from += kStagingStep) {
            // Window events run between steps: the list they see is the
            // old one, whole, until the swap.
            const qsizetype to = std::min(from + kStagingStep, plan.all.size());
            m_store.StageRenumbered(plan, from, to);
            if (OnRebuildProgress)
                OnRebuildProgress(RebuildStage::Writing, to, plan.all.size());
            letEventsRun();
        }
        bool done = false;
        m_store.database()->transaction([&] {
            if (outOfDate || storeMoved(mark, now)) {
                // Rather than chase a list that keeps changing, the third
                // plan is made and written with the store held.
                if (attempt < 2)
                    return;
                now = m_store.ReadEntries(m_store.LastPlItem());
                current = byIndex(now);
                r = renumber(looked, sorted, now, current);
                plan = PlaylistStore::PlanRenumbering(r.paths, current);
            } else if (staged) {
                m_store.SwapStaged(plan);
                if (OnRebuildProgress)
                    OnRebuildProgress(RebuildStage::Swapping, plan.all.size(), plan.all.size());
                done = true;
                return;
            }
            m_store.WriteRenumbered(plan, [&](qsizetype written, qsizetype total) {
                if (OnRebuildProgress)
                    OnRebuildProgress(RebuildStage::Writing, written, total);
            });
            done = true;
        });
        if (done)
            return r; // the old list is freed once the new numbers are followed
        if (staged)
            m_store.database()->dropStaged();
        mark = markStore();
        now = m_store.ReadEntries(m_store.LastPlItem());
    }
}

qint32 TPlaylist::IndexOf(const QModelIndex& node)
{
    return PlaylistModel::IndexOf(node);
}

void TPlaylist::DeleteSelectedNode()
{
    const QModelIndex node = m_tree->currentIndex();
    if (!node.isValid() || !m_tree->selectionModel()->isSelected(node))
        return;
    // A folder node carries its first file's index. Once that file's node
    // was deleted on its own, the number may have been freed and taken by a
    // file elsewhere: a folder's index is deleted only while one of its own
    // files carries it.
    const QList<qint32> files = m_model->FileIndices(node);
    const bool ownIndexIsAFile = !m_model->IsFolder(node) || files.contains(IndexOf(node));
    m_store.database()->transaction([&] {
        if (ownIndexIsAFile)
            DeletePlaylistEntry(IndexOf(node));
        if (m_model->IsFolder(node)) {
            for (const qint32 index : files)
                DeletePlaylistEntry(index);
        }
    });
    m_model->RemoveNode(node);
}

void TPlaylist::SetFilter(const QString& text)
{
    // Typing narrows the matches without a reset of the model, so what a
    // reset would drop from the view goes here.
    const bool entering = !m_model->IsFiltered();
    m_model->SetFilter(text);
    if (!entering || !m_model->IsFiltered())
        return;
    m_tree->selectionModel()->reset();
    OpenFolders();
}

void TPlaylist::OpenFolders()
{
    // Not expandAll: that keeps every file node as opened too, a persistent
    // index each, which every later change of the rows then walks through.
    m_tree->expandToDepth(0);
}

void TPlaylist::ClearPlaylist()
{
    m_store.Clear();
    m_model->Clear();
    if (m_filling)
        *m_filling = {};
    ++m_clears;
}

void TPlaylist::PlaylistClick()
{
    const QModelIndex node = m_tree->currentIndex();
    if (!node.isValid() || !m_tree->selectionModel()->isSelected(node))
        return;
    if (OnPlayIndex)
        OnPlayIndex(IndexOf(node));
    m_tree->expand(node);
}

} // namespace vimbo
