// The stored playlist: one string value per entry in the "Playlist" key,
// named by its decimal index; "LastPlItem" in the settings key holds the
// highest index in use. Gaps (deleted entries) are normal.
#pragma once

#include "settings/registry.h"

#include <QHash>

#include <functional>

namespace vimbo {

class PlaylistStore
{
public:
    PlaylistStore(RegistryKey settings, RegistryKey playlist);

    // The path of entry `index`, or "" when there is none.
    QString ReadPlaylistEntry(qint32 index) const;
    bool EntryExists(qint32 index) const { return !ReadPlaylistEntry(index).isEmpty(); }
    qint32 LastPlItem() const;
    void SetLastPlItem(qint32 value);
    // Stores `path` as entry LastPlItem + 1 (the counter is written first)
    // and returns that index.
    qint32 Append(const QString& path);
    // Removes entry `index` (no error when missing); lowers LastPlItem by one
    // when it named that entry.
    void Delete(qint32 index);
    // Removes the value only, leaving LastPlItem alone.
    void DeleteValue(qint32 index);
    // Removes every entry value (whatever its name) and sets LastPlItem to 0,
    // all at once.
    void Clear();
    // Every entry from 0 to `last` that holds a path, in index order, read at once.
    QList<std::pair<qint32, QString>> ReadEntries(qint32 last) const;
    // What makes `paths` the whole list, as entries 1..k, given `current`,
    // what ReadEntries gives now. `tick` runs every so often (a long list
    // takes a while).
    struct Renumbering
    {
        qint32 count = 0;
        // (name, path) of 1..k, in the store's name order
        QList<std::pair<QString, QString>> all;
        // those of `all` that do not hold their path yet
        QList<std::pair<QString, QString>> changed;
    };
    static Renumbering PlanRenumbering(const QStringList& paths,
                                       const QHash<qint32, QString>& current,
                                       const std::function<void()>& tick = {});
    // Writes a plan made from the list as it still is: entries 1..k and
    // LastPlItem k; every other value named by an index up to the old
    // LastPlItem goes (whatever its type); values above it stay unread, as
    // ever. One transaction; `written` runs after each entry written (inside
    // it), with the number to write.
    void WriteRenumbered(const Renumbering& plan,
                         const std::function<void(qsizetype done, qsizetype total)>& written = {});
    // The same for a plan too big to write while the window waits: the new
    // list is staged aside, entries from..to-1 of `all` at a time, starting
    // afresh at 0, with nothing anyone reads changed; SwapStaged then puts
    // it in place in one short transaction, and the old list is freed with
    // database()->dropStaged(). Until the swap the store keeps the old list
    // whole, also when the process dies. The list must not change between
    // the first step and the swap (see Changes).
    void StageRenumbered(const Renumbering& plan, qsizetype from, qsizetype to);
    void SwapStaged(const Renumbering& plan);
    // Goes up with every write to the Playlist key made in this process,
    // and every LastPlItem written through this store. (Other processes'
    // writes show in RegistryDatabase::othersVersion.)
    quint64 Changes() const;

    const std::shared_ptr<RegistryDatabase>& database() const { return m_settings.database(); }

private:
    RegistryKey m_settings;
    RegistryKey m_playlist;
    quint64 m_counterWrites = 0; // LastPlItem written
};

} // namespace vimbo
