#include "playliststore.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vimbo {

namespace {
const QString kLastPlItem = QStringLiteral("LastPlItem");
}

PlaylistStore::PlaylistStore(RegistryKey settings, RegistryKey playlist)
    : m_settings(std::move(settings)), m_playlist(std::move(playlist))
{
}

QString PlaylistStore::ReadPlaylistEntry(qint32 index) const
{
    return m_playlist.readString(QString::number(index));
}

qint32 PlaylistStore::LastPlItem() const
{
    return m_settings.readInteger(kLastPlItem);
}

void PlaylistStore::SetLastPlItem(qint32 value)
{
    ++m_counterWrites;
    m_settings.writeInteger(kLastPlItem, value);
}

qint32 PlaylistStore::Append(const QString& path)
{
    qint32 index = 0;
    // One transaction, so a second process appending at the same moment
    // cannot take the same index.
    database()->transaction([&] {
        index = LastPlItem() + 1;
        SetLastPlItem(index);
        m_playlist.writeString(QString::number(index), path);
    });
    return index;
}

void PlaylistStore::Delete(qint32 index)
{
    DeleteValue(index);
    if (index == LastPlItem())
        SetLastPlItem(index - 1);
}

void PlaylistStore::Clear()
{
    database()->transaction([&] {
        for (const QString& name : m_playlist.valueNames())
            m_playlist.deleteValue(name);
        SetLastPlItem(0);
    });
}

void PlaylistStore::DeleteValue(qint32 index)
{
    m_playlist.deleteValue(QString::number(index));
}

namespace {

// Only the names ReadPlaylistEntry would read: plain decimal, no sign or
// leading zeros, within 0..last.
std::optional<qint32> entryIndex(const QString& name, qint32 last)
{
    bool ok = false;
    const qint32 index = name.toInt(&ok);
    if (ok && index >= 0 && index <= last && name == QString::number(index))
        return index;
    return std::nullopt;
}

} // namespace

QList<std::pair<qint32, QString>> PlaylistStore::ReadEntries(qint32 last) const
{
    QList<std::pair<qint32, QString>> entries;
    for (const auto& [name, path] : m_playlist.readAllStrings()) {
        if (const auto index = entryIndex(name, last); index && !path.isEmpty())
            entries.append({*index, path});
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

namespace {

// 1..count in the order the store keeps their decimal names ("1", "10",
// "100", "11", ...), which is the order it writes them fastest in.
QList<qint32> inNameOrder(qint32 count)
{
    QList<qint32> out;
    out.reserve(count);
    qint64 n = 1;
    for (qint32 i = 0; i < count; ++i) {
        out.append(qint32(n));
        if (n * 10 <= count) {
            n *= 10;
        } else {
            if (n >= count)
                n /= 10;
            ++n;
            while (n % 10 == 0)
                n /= 10;
        }
    }
    return out;
}

} // namespace

quint64 PlaylistStore::Changes() const
{
    return database()->keyChanges(m_playlist.keyPath()) + m_counterWrites;
}

PlaylistStore::Renumbering PlaylistStore::PlanRenumbering(const QStringList& paths,
                                                          const QHash<qint32, QString>& current,
                                                          const std::function<void()>& tick)
{
    Renumbering plan;
    plan.count = qint32(std::min<qsizetype>(paths.size(), std::numeric_limits<qint32>::max()));
    plan.all.reserve(plan.count);
    // A list rebuilt again (every start does) mostly keeps its numbers: only
    // the entries that change need writing.
    for (const qint32 index : inNameOrder(plan.count)) {
        const QString& path = paths[index - 1];
        plan.all.append({QString::number(index), path});
        if (const auto it = current.constFind(index); it == current.cend() || *it != path)
            plan.changed.append(plan.all.constLast());
        if (tick && plan.all.size() % 1024 == 0)
            tick();
    }
    return plan;
}

void PlaylistStore::WriteRenumbered(
    const Renumbering& plan, const std::function<void(qsizetype done, qsizetype total)>& written)
{
    database()->transaction([&] {
        // Values 1..count are overwritten below; every other entry value
        // goes: few (a list rebuilt again) one by one, many at once.
        const qint32 last = LastPlItem();
        if (qint64(last) - plan.count < 4096) {
            m_playlist.deleteValue(QStringLiteral("0"));
            for (qint64 i = qint64(plan.count) + 1; i <= last; ++i)
                m_playlist.deleteValue(QString::number(i));
        } else {
            m_playlist.deleteNumberedValues(0, last, 1, plan.count);
        }
        SetLastPlItem(plan.count);
        m_playlist.writeStrings(plan.changed, [&](qsizetype done) {
            if (written)
                written(done, plan.changed.size());
        });
    });
}

void PlaylistStore::StageRenumbered(const Renumbering& plan, qsizetype from, qsizetype to)
{
    m_playlist.stageStrings(plan.all.mid(from, to - from), 0, LastPlItem(), from == 0);
}

void PlaylistStore::SwapStaged(const Renumbering& plan)
{
    database()->transaction([&] {
        m_playlist.replaceWithStaged();
        SetLastPlItem(plan.count);
    });
}

} // namespace vimbo
