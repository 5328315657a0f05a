// Search benchmark, run on demand:
//   QT_QPA_PLATFORM=offscreen build/bench/search_bench
// A playlist of 100,000 entries in 1,000 folders under a shown tree view:
// the time to open the search (the keys made once), the longest answer to
// one keystroke of a few typed queries and the answer to a backspace after
// each (filter, the view's update, the folders opened as the window opens
// them), in wall time and in the main thread's CPU time (the machine may be
// shared).
#include "ui/playlistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <ctime>

namespace {

qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    auto db = vimbo::RegistryDatabase::open(dir.filePath("registry.db"));
    vimbo::RegistryKey settings(db, vimbo::kSettingsKeyPath), entries(db, vimbo::kPlaylistKeyPath);
    vimbo::PlaylistStore store(settings, entries);
    constexpr int kCount = 100000;
    QStringList paths;
    for (int i = 0; i < kCount; ++i)
        paths << QStringLiteral("/home/user/Música/Artist %1/Album/%2 - Chanson_été %3.mp3")
                     .arg(i / 100)
                     .arg(i % 100, 2, 10, QChar('0'))
                     .arg(i);
    db->transaction([&] {
        for (int i = 0; i < kCount; ++i)
            entries.writeString(QString::number(i + 1), paths[i]);
        settings.writeInteger("LastPlItem", kCount);
    });
    QTreeView tree;
    tree.resize(182, 213);
    tree.setUniformRowHeights(true);
    vimbo::TPlaylist playlist(store, &tree);
    // As the window does: a filtered tree shows its matches open.
    vimbo::PlaylistModel* model = playlist.Model();
    QObject::connect(model, &QAbstractItemModel::modelReset, &tree, [&] {
        if (model->IsFiltered())
            playlist.OpenFolders();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &tree,
                     [&](const QModelIndex& parent, int first) {
                         if (model->IsFiltered() && !parent.isValid())
                             tree.expand(model->index(first, 0));
                     });
    playlist.Model()->Reset(paths);
    tree.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    playlist.SetFilter(QStringLiteral("x")); // the keys are made here, once
    QCoreApplication::processEvents();
    std::printf("first keystroke (keys made): %lld ms\n", static_cast<long long>(t.elapsed()));
    playlist.Model()->SetFilter({});
    for (const QString& query : {QStringLiteral("ete 999"), QStringLiteral("artist 5"),
                                 QStringLiteral("chanson"), QStringLiteral("zzzz")}) {
        qint64 longest = 0, longestCpu = 0;
        for (qsizetype n = 1; n <= query.size(); ++n) {
            t.restart();
            const qint64 cpu = threadCpuMs();
            playlist.SetFilter(query.left(n));
            QCoreApplication::processEvents();
            longest = std::max(longest, t.elapsed());
            longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
        }
        std::printf("\"%s\": longest keystroke %lld ms (thread CPU %lld ms)\n", qPrintable(query),
                    static_cast<long long>(longest), static_cast<long long>(longestCpu));
        // A backspace widens the query: the matches are found afresh.
        t.restart();
        const qint64 cpu = threadCpuMs();
        playlist.SetFilter(query.left(query.size() - 1));
        QCoreApplication::processEvents();
        std::printf("  then a backspace: %lld ms (thread CPU %lld ms)\n",
                    static_cast<long long>(t.elapsed()),
                    static_cast<long long>(threadCpuMs() - cpu));
        playlist.Model()->SetFilter({});
    }
    return 0;
}
