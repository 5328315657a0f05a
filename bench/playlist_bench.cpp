// Playlist benchmark, run on demand:
//   build/bench/playlist_bench
// Rebuilds stores of 10,000 and 100,000 entries (all files present), adds
// 10,000 entries one by one, and reports the times, the longest stretch the
// event loop went without a turn (the window's responsiveness) and peak memory.
// Then the player's own window rebuilds 100,000 entries while four clients
// fetch now-playing pictures and a setting is written: pictures per second
// during the rebuild, and how soon another connection sees the setting.
#include "app/vimboformprobe.h"
#include "peakmemory.h"
#include "readyform.h"
#include "support/pictureclient.h"
#include "ui/playlistview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Longest time between two turns of the event loop while it runs.
class TurnWatch
{
public:
    // The timer fires only when the event loop turns, so each timeout measures the gap since the
    // previous turn. For example, timeouts at 0, 1 and 41 ms leave m_longest at 40.
    TurnWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceLast.restart()); });
    }
    // Resetting the maximum and restarting the clock before the timer starts makes the first gap
    // count from this call, not from construction or an earlier run.
    void start()
    {
        m_longest = 0;
        m_sinceLast.start();
        m_timer.start();
    }
    // Returns the largest gap between timeouts; the stretch since the last timeout before this
    // call is not counted.
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

// Fetches raw pictures over one connection until `stop`; counts whole answers.
void fetchPictures(quint16 port, const std::atomic<bool>& stop, std::atomic<int>& count)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return;
    QByteArray got;
    char buf[65536];
    while (!stop) {
        ::send(fd, "x", 1, MSG_NOSIGNAL);
        got.clear();
        while (!hasWholeRawAnswer(got)) {
            // Waiting at most 50 ms lets the thread see `stop` instead of blocking in recv for an
            // answer that may never come.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                // A partial answer cut off by `stop` ends the inner loop, and the check below
                // keeps it from being counted.
                if (stop)
                    break;
                continue;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // The server closed or failed the connection: this client stops without counting the
            // unfinished answer.
            if (n <= 0) {
                ::close(fd);
                return;
            }
            got.append(buf, qsizetype(n));
        }
        if (!stop)
            ++count;
    }
    ::close(fd);
}

void rebuildUnderLoad(const QTemporaryDir& dir, const QStringList& files, TurnWatch& watch)
{
    constexpr int kCount = 100000;
    // makeReadyForm opens this same store file, so `db` below is a second connection to the form's
    // own store.
    auto form = makeReadyForm(dir);
    form->show();
    QCoreApplication::processEvents();
    const QString dbPath = dir.filePath("config/") + vimbo::kRegistryFileName;
    auto db = vimbo::RegistryDatabase::open(dbPath);
    vimbo::RegistryKey settings(db, vimbo::kSettingsKeyPath), entries(db, vimbo::kPlaylistKeyPath);
    // Keys 1 to kCount in one transaction; the stride 7919 scatters the files (i = 1 gives index
    // 919, i = 2 gives 838), so neighbouring entries are not in folder order.
    db->transaction([&] {
        for (int i = 0; i < kCount; ++i)
            entries.writeString(QString::number(i + 1), files[(i * 7919) % files.size()]);
        settings.writeInteger("LastPlItem", kCount);
    });
    // Key 1 exists, since entries start at 1.
    form->Playback.CurrentIndex = 1;

    std::atomic<bool> stop{false};
    std::atomic<int> pictures{0};
    std::vector<std::thread> clients;
    // std::cref and std::ref are needed because std::thread would otherwise copy the atomics; all
    // four clients share one stop flag and one counter.
    for (int c = 0; c < 4; ++c)
        clients.emplace_back(fetchPictures, TVimboFormProbe::ImageServer(*form).Port(),
                             std::cref(stop), std::ref(pictures));
    // Half-way through looking, the player writes a setting; a connection of
    // another process's kind waits for it to show.
    qint64 seenAfterMs = -1;
    // Acts once, when the Looking stage reaches exactly half the entries. If that point never
    // comes, seenAfterMs stays -1.
    form->PlaylistView.OnRebuildProgress = [&](vimbo::TPlaylist::RebuildStage stage, qsizetype done,
                                               qsizetype) {
        if (stage != vimbo::TPlaylist::RebuildStage::Looking || done != kCount / 2)
            return;
        form->SettingsKey().writeString("OnTop", "on");
        QElapsedTimer seen;
        seen.start();
        // Each read goes through a fresh key on the second connection, polled every 1 ms and given
        // up after 20 s, so the printed wait is at most about 20000.
        while (vimbo::RegistryKey(db, vimbo::kSettingsKeyPath).readString("OnTop") != "on" &&
               seen.elapsed() < 20000)
            QThread::msleep(1);
        seenAfterMs = seen.elapsed();
    };
    QElapsedTimer t;
    watch.start();
    t.start();
    // Pictures fetched before the rebuild are subtracted, so `during` counts only those served
    // while RebuildPlaylist ran.
    const int before = pictures;
    form->RebuildPlaylist();
    const double seconds = t.nsecsElapsed() / 1e9;
    const qint64 longest = watch.stop();
    const int during = pictures - before;
    // Clients are stopped only after the timings are taken, so their shutdown adds nothing to the
    // measured time.
    stop = true;
    for (auto& c : clients)
        c.join();
    std::printf("player window rebuilding %d entries: %.2f s, longest wait for the event loop %lld "
                "ms; 4 clients got "
                "%d pictures meanwhile (%.1f pictures/s); a setting written half-way was seen by "
                "another connection "
                "after %lld ms\n",
                kCount, seconds, static_cast<long long>(longest), during, during / seconds,
                static_cast<long long>(seenAfterMs));
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform, but a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // 1,000 real files in 50 folders, listed over and over.
    QStringList files;
    // Each file is created empty and really exists; i % 50 picks the folder, so album 0 holds
    // tracks 0, 50, 100 and so on.
    for (int i = 0; i < 1000; ++i) {
        const QString path =
            dir.filePath(QString("music/album %1/track_%2.mp3").arg(i % 50).arg(i));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        files << path;
    }
    TurnWatch watch;
    for (int count : {10000, 100000}) {
        const QString dbPath = dir.filePath(QString("registry-%1.db").arg(count));
        auto db = vimbo::RegistryDatabase::open(dbPath);
        vimbo::RegistryKey settings(db, vimbo::kSettingsKeyPath),
            entries(db, vimbo::kPlaylistKeyPath);
        // Only odd keys are written, leaving gaps: count = 10000 gives keys 1 to 19999 and
        // LastPlItem 20000. The entry count printed after the rebuild shows what the rebuild made
        // of them.
        db->transaction([&] {
            for (int i = 0; i < count; ++i)
                entries.writeString(QString::number(2 * i + 1), files[(i * 7919) % files.size()]);
            settings.writeInteger("LastPlItem", 2 * count);
        });
        {
            // Start-up checks the whole store as it opens it.
            QElapsedTimer opening;
            opening.start();
            // A second connection, opened only so its opening is timed, then dropped at the end of
            // the block.
            auto again = vimbo::RegistryDatabase::open(dbPath);
            std::printf("open of a store of %6d entries (checked): %6lld ms\n", count,
                        static_cast<long long>(opening.elapsed()));
        }
        vimbo::PlaylistStore store(settings, entries);
        QTreeView tree;
        tree.resize(182, 213);
        // The tree is shown at the window's size, so the rebuild also pays for updating a visible
        // view.
        tree.show();
        vimbo::TPlaylist playlist(store, &tree);
        QElapsedTimer t;
        watch.start();
        t.start();
        playlist.RebuildPlaylist();
        const qint64 ms = t.elapsed();
        const qint64 longest = watch.stop();
        std::printf("rebuild of %6d entries: %6lld ms, longest wait for the event loop %lld ms, %d "
                    "entries after\n",
                    count, static_cast<long long>(ms), static_cast<long long>(longest),
                    store.LastPlItem());
        // Every start rebuilds a list that is in order already.
        watch.start();
        // The second rebuild starts from the list the first one left.
        t.restart();
        playlist.RebuildPlaylist();
        const qint64 again = t.elapsed();
        std::printf(
            "  the same list rebuilt again: %6lld ms, longest wait for the event loop %lld ms\n",
            static_cast<long long>(again), static_cast<long long>(watch.stop()));
    }
    {
        // A fresh, empty store; this tree is never shown, so the time is the store writes and the
        // model.
        auto db = vimbo::RegistryDatabase::open(dir.filePath("registry-add.db"));
        vimbo::PlaylistStore store(vimbo::RegistryKey(db, vimbo::kSettingsKeyPath),
                                   vimbo::RegistryKey(db, vimbo::kPlaylistKeyPath));
        QTreeView tree;
        tree.resize(182, 213);
        vimbo::TPlaylist playlist(store, &tree);
        QElapsedTimer t;
        t.start();
        // files[i % 1000] makes each of the 1,000 files appear ten times.
        for (int i = 0; i < 10000; ++i)
            playlist.AddPlaylistEntry(files[i % files.size()]);
        std::printf("adding 10000 entries one by one (each its own committed write): %lld ms\n",
                    static_cast<long long>(t.elapsed()));
    }
    // The peak covers everything so far; rebuildUnderLoad runs after it and is not included.
    std::printf("peak memory (VmHWM): %ld KiB\n", peakMemoryKiB());
    rebuildUnderLoad(dir, files, watch);
    return 0;
}
