#include "support/playlisttext.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/playlistview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>

using namespace vimbo;

namespace {

class PlaylistTest : public ::testing::Test
{
protected:
    PlaylistTest()
        : db(RegistryDatabase::open(dir.filePath("registry.db"))), settings(db, kSettingsKeyPath),
          entries(db, kPlaylistKeyPath), store(settings, entries), playlist(store, &tree)
    {
        tree.resize(182, 213);
    }

    QString makeFile(const QString& name) { return ::makeFile(dir, name); }

    // kCount entries at the odd numbers, three songs by turns: enough of them
    // change their number in a rebuild for the new list to be staged aside.
    static constexpr int kCount = 12000;
    QStringList storeLongSpreadList()
    {
        const QStringList songs{makeFile("a/song.mp3"), makeFile("b/song.mp3"),
                                makeFile("c/song.mp3")};
        db->transaction([&] {
            for (int i = 0; i < kCount; ++i)
                entries.writeString(QString::number(2 * i + 1), songs[i % 3]);
            settings.writeInteger("LastPlItem", 2 * kCount - 1);
        });
        return songs;
    }

    QStringList treeText() const { return playlistText(*tree.model()); }

    QTemporaryDir dir;
    std::shared_ptr<RegistryDatabase> db;
    RegistryKey settings;
    RegistryKey entries;
    PlaylistStore store;
    QTreeView tree;
    TPlaylist playlist;
};

TEST_F(PlaylistTest, AddSharesFolderNodesAndKeepsDuplicates)
{
    const QString a = makeFile("Music/Best/a.mp3");
    const QString b = makeFile("Other/Best/b.wav");
    const QString c = makeFile("Music/Rock/c.mp3");
    EXPECT_EQ(playlist.AddPlaylistEntry(a), 1);
    EXPECT_EQ(playlist.AddPlaylistEntry(c), 2);
    EXPECT_EQ(playlist.AddPlaylistEntry(b), 3);
    EXPECT_EQ(playlist.AddPlaylistEntry(a), 4);
    EXPECT_EQ(playlist.AddPlaylistEntry(""), 5) << "an empty path takes an index but makes no node";
    EXPECT_EQ(treeText(), (QStringList{"Best[1]: a[1], b[3], a[4]", "Rock[2]: c[2]"}));
    EXPECT_EQ(store.LastPlItem(), 5);
    EXPECT_FALSE(tree.isExpanded(tree.model()->index(0, 0)));
}

TEST_F(PlaylistTest, DeleteLowersTheCounterOnlyForTheLastEntry)
{
    for (int i = 0; i < 9; ++i)
        store.Append(QString("/x/%1.mp3").arg(i));
    playlist.DeletePlaylistEntry(5);
    EXPECT_EQ(store.LastPlItem(), 9);
    EXPECT_EQ(store.ReadPlaylistEntry(5), "");
    playlist.DeletePlaylistEntry(9);
    EXPECT_EQ(store.LastPlItem(), 8);
    playlist.DeletePlaylistEntry(9); // missing: no error, and 9 is no longer the last
    EXPECT_EQ(store.LastPlItem(), 8);
}

TEST_F(PlaylistTest, RebuildRenumbersInPathOrderAndDropsMissingFiles)
{
    entries.writeString("9", makeFile("b/Zulu.mp3"));
    entries.writeString("4", makeFile("a/alpha.wav"));
    entries.writeString("1", makeFile("b/beta.mp3"));
    entries.writeString("6", dir.filePath("gone/missing.mp3"));
    entries.writeString("12", makeFile("beyond/last.mp3")); // above LastPlItem: never read
    settings.writeInteger("LastPlItem", 9);

    const QHash<qint32, qint32> renumbered = playlist.RebuildPlaylist();
    EXPECT_EQ(store.LastPlItem(), 3);
    EXPECT_EQ(store.ReadPlaylistEntry(1), dir.filePath("a/alpha.wav"));
    EXPECT_EQ(store.ReadPlaylistEntry(2), dir.filePath("b/beta.mp3"));
    EXPECT_EQ(store.ReadPlaylistEntry(3), dir.filePath("b/Zulu.mp3")) << "case-insensitive order";
    for (const char* gone : {"4", "6", "9"})
        EXPECT_FALSE(entries.valueExists(gone)) << gone;
    EXPECT_EQ(entries.readString("12"), dir.filePath("beyond/last.mp3"));
    EXPECT_EQ(renumbered, (QHash<qint32, qint32>{{4, 1}, {1, 2}, {9, 3}}));
    EXPECT_EQ(treeText(), (QStringList{"a[1]: alpha[1]", "b[2]: beta[2], Zulu[3]"}));
    EXPECT_FALSE(tree.viewport()->isHidden()) << "the list shows again";

    // An empty store: nothing listed, the counter written as 0.
    settings.writeInteger("LastPlItem", 0);
    entries.deleteValue("1");
    playlist.RebuildPlaylist();
    EXPECT_TRUE(treeText().isEmpty());
    EXPECT_EQ(settings.valueType("LastPlItem"), RegistryType::Integer);
    EXPECT_EQ(store.LastPlItem(), 0);
}

TEST_F(PlaylistTest, RebuildLeavesTheStoreToOthersWhileItLooks)
{
    for (const char* name : {"d.mp3", "c.mp3", "b.mp3", "a.mp3"})
        playlist.AddPlaylistEntry(makeFile(QString("m/") + name));
    entries.writeInteger("2x", 7); // not an entry's name: never read
    settings.writeInteger("LastPlItem", 5);
    entries.writeInteger("5", 12); // not a path: no entry, and the rebuild drops it
    const QString handedOver = makeFile("z/handed over.mp3");

    int storeToolExit = -1;
    playlist.OnRebuildProgress = [&](TPlaylist::RebuildStage stage, qsizetype done, qsizetype) {
        if (stage != TPlaylist::RebuildStage::Looking || done != 2 || storeToolExit != -1)
            return;
        // What window events may do while the rebuild looks: an entry comes
        // in, one goes, a setting changes; and another process writes.
        playlist.AddPlaylistEntry(handedOver);
        playlist.DeletePlaylistEntry(2); // c.mp3
        settings.writeString("OnTop", "on");
        const RegistryKey elsewhere(RegistryDatabase::open(dir.filePath("registry.db")),
                                    kSettingsKeyPath);
        EXPECT_EQ(elsewhere.readString("OnTop"), "on") << "a setting is written at once";
        storeToolExit = QProcess::execute(VIMBO_STORETOOL,
                                          {dir.filePath("registry.db"), "set", "Opened", "/x.mp3"});
    };
    const QHash<qint32, qint32> renumbered = playlist.RebuildPlaylist();

    EXPECT_EQ(storeToolExit, 0) << "another process can write during a rebuild";
    EXPECT_EQ(settings.readString("Opened"), "/x.mp3");
    EXPECT_EQ(store.LastPlItem(), 4);
    const QStringList expected{dir.filePath("m/a.mp3"), dir.filePath("m/b.mp3"),
                               dir.filePath("m/d.mp3"), handedOver};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(store.ReadPlaylistEntry(i + 1), expected[i]) << i + 1;
    EXPECT_FALSE(entries.valueExists("5"));
    EXPECT_EQ(entries.readInteger("2x"), 7);
    EXPECT_EQ(renumbered, (QHash<qint32, qint32>{{4, 1}, {3, 2}, {1, 3}, {6, 4}}));
    EXPECT_EQ(treeText(), (QStringList{"m[1]: a[1], b[2], d[3]", "z[4]: handed over[4]"}));

    // An append after the rebuild takes the next free number.
    EXPECT_EQ(playlist.AddPlaylistEntry(makeFile("m/e.mp3")), 5);
}

TEST_F(PlaylistTest, ChangesWhileALongListIsStagedAreKept)
{
    // Enough entries changing their number for the new list to be staged
    // aside, with window events running between the steps.
    const QStringList songs = storeLongSpreadList();
    const QString handedOver = makeFile("z/handed over.mp3");
    const QString fromElsewhere = makeFile("z/other process.mp3");

    bool changed = false;
    bool swapped = false;
    playlist.OnRebuildProgress = [&](TPlaylist::RebuildStage stage, qsizetype done, qsizetype) {
        swapped = swapped || stage == TPlaylist::RebuildStage::Swapping;
        if (stage != TPlaylist::RebuildStage::Writing || done < 4000 || changed)
            return;
        changed = true;
        // What window events may do meanwhile: an entry comes in, one goes;
        // and another connection appends one.
        playlist.AddPlaylistEntry(handedOver); // 24000
        playlist.DeletePlaylistEntry(1);       // an a/song.mp3
        auto other = RegistryDatabase::open(dir.filePath("registry.db"));
        other->transaction([&] {
            RegistryKey otherSettings(other, kSettingsKeyPath);
            const qint32 next = otherSettings.readInteger("LastPlItem") + 1;
            otherSettings.writeInteger("LastPlItem", next);
            RegistryKey(other, kPlaylistKeyPath).writeString(QString::number(next), fromElsewhere);
        });
    };
    const QHash<qint32, qint32> renumbered = playlist.RebuildPlaylist();

    ASSERT_TRUE(changed);
    EXPECT_TRUE(swapped);
    constexpr int kKept = kCount - 1 + 2;
    EXPECT_EQ(store.LastPlItem(), kKept);
    EXPECT_EQ(entries.valueNames().size(), kKept);
    EXPECT_EQ(store.ReadPlaylistEntry(kCount / 3 - 1), songs[0]);
    EXPECT_EQ(store.ReadPlaylistEntry(kCount / 3), songs[1]);
    EXPECT_EQ(store.ReadPlaylistEntry(kKept - 2), songs[2]);
    EXPECT_EQ(store.ReadPlaylistEntry(kKept - 1), handedOver);
    EXPECT_EQ(store.ReadPlaylistEntry(kKept), fromElsewhere);
    EXPECT_FALSE(renumbered.contains(1));
    EXPECT_EQ(renumbered.value(2 * kCount), kKept - 1);
    EXPECT_EQ(renumbered.value(2 * kCount + 1), kKept);
    ASSERT_EQ(tree.model()->rowCount(), 4);
    EXPECT_EQ(tree.model()->rowCount(tree.model()->index(0, 0)), kCount / 3 - 1);
    EXPECT_EQ(treeText().constLast(),
              QString("z[%1]: handed over[%1], other process[%2]").arg(kKept - 1).arg(kKept));
}

TEST_F(PlaylistTest, SettingsWrittenElsewhereWhileAListIsStagedDoNotRestartIt)
{
    // Another process writing settings all through a long staging (a second
    // start's "Opened", a volume): the list is untouched, so the staged one
    // is swapped in, not thrown away and written again with the store held.
    storeLongSpreadList();
    auto other = RegistryDatabase::open(dir.filePath("registry.db"));
    RegistryKey otherSettings(other, kSettingsKeyPath);
    int writes = 0;
    qsizetype lastStaged = 0;
    bool restarted = false, swapped = false;
    playlist.OnRebuildProgress = [&](TPlaylist::RebuildStage stage, qsizetype done, qsizetype) {
        swapped = swapped || stage == TPlaylist::RebuildStage::Swapping;
        if (stage != TPlaylist::RebuildStage::Writing)
            return;
        restarted = restarted || done < lastStaged;
        lastStaged = done;
        otherSettings.writeInteger("Volume", ++writes);
    };
    playlist.RebuildPlaylist();
    EXPECT_GT(writes, 2);
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(restarted);
    EXPECT_EQ(store.LastPlItem(), kCount);
    EXPECT_EQ(entries.valueNames().size(), kCount);
    EXPECT_EQ(settings.readInteger("Volume"), writes) << "the other process's last write is kept";
}

TEST_F(PlaylistTest, DoubleClickPlaysTheNodesEntryAndOpensAFolder)
{
    playlist.AddPlaylistEntry(makeFile("m/one.mp3"));
    playlist.AddPlaylistEntry(makeFile("m/two.mp3"));
    QList<qint32> played;
    playlist.OnPlayIndex = [&](qint32 index) { played << index; };
    playlist.PlaylistClick(); // nothing selected
    EXPECT_TRUE(played.isEmpty());

    // Real double clicks, as the window system delivers them: press,
    // release, press (a double click), release.
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const auto doubleClick = [&](const QModelIndex& node) {
        const QPoint at = tree.viewport()->mapTo(&tree, tree.visualRect(node).center());
        QTest::mouseDClick(tree.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    };
    const QModelIndex folder = tree.model()->index(0, 0);
    doubleClick(folder);
    EXPECT_TRUE(tree.isExpanded(folder)) << "the folder opens, and stays open";
    doubleClick(tree.model()->index(1, 0, folder));
    EXPECT_EQ(played, (QList<qint32>{1, 2})) << "a folder node plays its first-added file";
    EXPECT_TRUE(tree.isExpanded(folder));
}

TEST_F(PlaylistTest, KilledRebuildLeavesTheOldListOrTheNewOneWhole)
{
    // Entries at odd indices, so that every entry moves: of the same song
    // every second one changes its path too (a few are written in place;
    // many are staged aside first and then swapped in).
    const QString song = makeFile("m/song.mp3");
    const struct
    {
        const char* name;
        int count;
        const char* stallAt; // rebuildtool's STALL
    } cases[] = {
        {"written in place, half-way", 4000, "1000"},
        {"staged aside, half-way", 20000, "5000"},
        {"staged, inside the swap", 20000, "swap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dbPath =
            dir.filePath(QString("registry-%1-%2.db").arg(c.count).arg(c.stallAt));
        auto db = RegistryDatabase::open(dbPath);
        const RegistryKey settingsKey(db, kSettingsKeyPath);
        RegistryKey entriesKey(db, kPlaylistKeyPath);
        db->transaction([&] {
            for (int i = 0; i < c.count; ++i)
                entriesKey.writeString(QString::number(2 * i + 1), song);
            entriesKey.writeString("x", "kept");
            entriesKey.writeString(QString::number(2 * c.count + 5), "above LastPlItem: kept");
            RegistryKey(db, kSettingsKeyPath).writeInteger("LastPlItem", 2 * c.count - 1);
            RegistryKey(db, kSettingsKeyPath).writeString("OnTop", "on");
        });

        QProcess rebuild;
        rebuild.start(VIMBO_REBUILDTOOL, {dbPath, c.stallAt});
        ASSERT_TRUE(rebuild.waitForStarted());
        QByteArray output;
        while (!output.contains("stalled")) {
            ASSERT_TRUE(rebuild.waitForReadyRead(30000)) << "no progress: " << output.toStdString();
            output += rebuild.readAllStandardOutput();
        }
        ::kill(pid_t(rebuild.processId()), SIGKILL);
        rebuild.waitForFinished();

        // A fresh connection sees the old list, all of it.
        auto again = RegistryDatabase::open(dbPath);
        const RegistryKey oldEntries(again, kPlaylistKeyPath);
        const RegistryKey oldSettings(again, kSettingsKeyPath);
        EXPECT_EQ(oldSettings.readInteger("LastPlItem"), 2 * c.count - 1);
        EXPECT_EQ(oldEntries.valueNames().size(), c.count + 2);
        EXPECT_EQ(oldEntries.readString("1"), song);
        EXPECT_EQ(oldEntries.readString(QString::number(2 * c.count - 1)), song);
        EXPECT_FALSE(oldEntries.valueExists("2"));

        // And a rebuild that runs to its end, over what the killed one left,
        // leaves the whole new list, and the values that are no entries.
        QProcess complete;
        complete.start(VIMBO_REBUILDTOOL, {dbPath});
        ASSERT_TRUE(complete.waitForFinished(120000));
        EXPECT_TRUE(complete.readAllStandardOutput().contains(QByteArray("done ") +
                                                              QByteArray::number(c.count)));
        EXPECT_EQ(oldSettings.readInteger("LastPlItem"), c.count);
        EXPECT_EQ(oldSettings.readString("OnTop"), "on");
        EXPECT_EQ(oldEntries.valueNames().size(), c.count + 2);
        EXPECT_EQ(oldEntries.readString(QString::number(c.count)), song);
        EXPECT_EQ(oldEntries.readString("x"), "kept");
        EXPECT_EQ(oldEntries.readString(QString::number(2 * c.count + 5)),
                  "above LastPlItem: kept");
        EXPECT_FALSE(oldEntries.valueExists(QString::number(c.count + 1)));
    }
}

} // namespace
