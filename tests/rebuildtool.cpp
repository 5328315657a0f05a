// Test and benchmark helper: rebuilds the playlist of a settings store in a
// process of its own, so a test can kill it half-way.
//   vimbo-rebuildtool DB [STALL]
// prints "progress N" after every 1000 entries looked at, "writing N" once
// past every 1000 written (or staged), "swapping" when a staged list is put
// in place, and "done K" at the end. With STALL, it stops for good once
// STALL entries are written, or with STALL "swap" inside the swap's
// transaction, and says "stalled", for the test to kill it there.
#include "ui/playlistview.h"

#include <QApplication>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DB [STALL]\n", argv[0]);
        return 2;
    }
    const bool stallInSwap = argc == 3 && std::strcmp(argv[2], "swap") == 0;
    const long long stallAt = argc == 3 && !stallInSwap ? std::atoll(argv[2]) : -1;
    try {
        auto db = vimbo::RegistryDatabase::open(QString::fromLocal8Bit(argv[1]));
        vimbo::PlaylistStore store(vimbo::RegistryKey(db, vimbo::kSettingsKeyPath),
                                   vimbo::RegistryKey(db, vimbo::kPlaylistKeyPath));
        QTreeView tree;
        tree.resize(182, 213);
        vimbo::TPlaylist playlist(store, &tree);
        using Stage = vimbo::TPlaylist::RebuildStage;
        long long lastWriting = 0;
        playlist.OnRebuildProgress = [&](Stage stage, qsizetype done, qsizetype) {
            if (stage == Stage::Looking && done % 1000 == 0)
                std::printf("progress %lld\n", static_cast<long long>(done));
            if (stage == Stage::Writing && done / 1000 > lastWriting / 1000)
                std::printf("writing %lld\n", static_cast<long long>(done / 1000 * 1000));
            if (stage == Stage::Swapping)
                std::printf("swapping\n");
            std::fflush(stdout);
            const bool stall = stage == Stage::Writing ? lastWriting < stallAt && done >= stallAt
                                                       : stage == Stage::Swapping && stallInSwap;
            if (stage == Stage::Writing)
                lastWriting = done;
            if (stall) {
                std::printf("stalled\n");
                std::fflush(stdout);
                for (;;)
                    pause();
            }
        };
        const auto renumbered = playlist.RebuildPlaylist();
        std::printf("done %lld\n", static_cast<long long>(renumbered.size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
