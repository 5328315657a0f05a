// Search benchmark, run on demand:
//   build/bench/search_bench
// A playlist of 100,000 entries in 1,000 folders under a shown tree view:
// the time to open the search (the keys made once) and the longest answer
// to one keystroke of a few typed queries (filter, reset, folders opened).
#include "ui/playlistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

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
    playlist.Model()->Reset(paths);
    tree.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    playlist.Model()->SetFilter(QStringLiteral("x")); // the keys are made here, once
    tree.expandAll();
    QCoreApplication::processEvents();
    std::printf("first keystroke (keys made): %lld ms\n", static_cast<long long>(t.elapsed()));
    playlist.Model()->SetFilter({});
    for (const QString& query : {QStringLiteral("ete 999"), QStringLiteral("artist 5"),
                                 QStringLiteral("chanson"), QStringLiteral("zzzz")}) {
        qint64 longest = 0;
        for (qsizetype n = 1; n <= query.size(); ++n) {
            t.restart();
            playlist.Model()->SetFilter(query.left(n));
            if (playlist.Model()->IsFiltered())
                tree.expandAll();
            QCoreApplication::processEvents();
            longest = std::max(longest, t.elapsed());
        }
        std::printf("\"%s\": longest keystroke %lld ms\n", qPrintable(query),
                    static_cast<long long>(longest));
        playlist.Model()->SetFilter({});
    }
    return 0;
}
