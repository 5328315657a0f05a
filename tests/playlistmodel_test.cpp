// The playlist's core pieces without a window: the model a view shows,
// entry titles and names without extensions, the exported page and the
// folder add.
#include "platform/paths.h"
#include "playlist/directoryscan.h"
#include "playlist/displaynames.h"
#include "playlist/playlistmodel.h"
#include "playlist/playlistpage.h"
#include "support/playlisttext.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QAbstractItemModelTester>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Fixture with a registry database in a temporary folder, the playlist store over its settings and
// playlist keys, the model over that store, and a model tester that checks every answer and signal
// of the model.
class PlaylistModelTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so dir exists before db takes a path in it, db
    // before store, and store before model; moving a declaration above what it uses would hand it
    // an unbuilt object.
    PlaylistModelTest()
        : db(RegistryDatabase::open(dir.filePath("registry.db"))),
          store(RegistryKey(db, kSettingsKeyPath), RegistryKey(db, kPlaylistKeyPath)), model(store),
          // Fails the test on any inconsistent answer or signal of the model.
          tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        // A width of 100000 is wide enough that no name is cut, so the tests see names whole
        // unless they set a narrower look.
        model.SetLook(QFont(), 100000);
    }

    // The store hands out the entry's number first, and the model is then given that same number,
    // which text() shows in brackets.
    qint32 add(const QString& path)
    {
        const qint32 index = store.Append(path);
        model.Add(index, path);
        return index;
    }

    // One line per folder node, as "Folder[number]: file[number], ...", the form every expectation
    // below uses.
    QStringList text() const { return playlistText(model); }

    QTemporaryDir dir;
    std::shared_ptr<RegistryDatabase> db;
    PlaylistStore store;
    PlaylistModel model;
    QAbstractItemModelTester tester;
};

TEST_F(PlaylistModelTest, FoldersGroupByTheirShownNameAndNodesGoAsTheyAreRemoved)
{
    add("/m/Best/a.mp3");
    add("/m/Rock/song.file.wav");
    add("/other/Best/b.flac");
    add("/m/Best/no extension");
    // /m/Best and /other/Best share one node because both show "Best"; the node takes its first
    // file's number, 1, and its files keep the order they were added in.
    EXPECT_EQ(text(),
              (QStringList{"Best[1]: a[1], b[3], no extension[4]", "Rock[2]: song.file[2]"}));
    EXPECT_EQ(model.EntryCount(), 4);

    const QModelIndex best = model.index(0, 0);
    EXPECT_EQ(model.index(1, 0, best).data(PlaylistModel::FullPathRole), "/other/Best/b.flac")
        << "the path is the store's";
    // FileIndices of a folder node lists the entry numbers of all its files.
    EXPECT_EQ(model.FileIndices(best), (QList<qint32>{1, 3, 4}));
    model.RemoveNode(model.index(1, 0, best));
    EXPECT_EQ(text(), (QStringList{"Best[1]: a[1], no extension[4]", "Rock[2]: song.file[2]"}));

    // A folder node goes with its files; its folder's next file makes a new one.
    model.RemoveNode(model.index(0, 0));
    EXPECT_EQ(text(), QStringList{"Rock[2]: song.file[2]"});
    EXPECT_EQ(model.EntryCount(), 1);
    // Best's node went with entries 1 and 4, so c, the next Best file with number 5, opens a new
    // Best node after Rock, while d, number 6, joins the existing Rock node.
    add("/m/Best/c.mp3");
    add("/m/Rock/d.mp3");
    EXPECT_EQ(text(), (QStringList{"Rock[2]: song.file[2], d[6]", "Best[5]: c[5]"}));

    // Reset replaces everything and numbers the given paths from 1 in the order given.
    model.Reset({"/z/Zed/x.mp3", "/z/Zed/y.mp3", "/a/Ay/z.mp3"});
    EXPECT_EQ(text(), (QStringList{"Zed[1]: x[1], y[2]", "Ay[3]: z[3]"}));
    model.Clear();
    EXPECT_TRUE(text().isEmpty());
    EXPECT_EQ(model.EntryCount(), 0);
}

TEST_F(PlaylistModelTest, NamesAreCutToTheLookAndCdTracksHaveTheirTitles)
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(10);
    ASSERT_TRUE(QFontInfo(mono).fixedPitch());
    const int w = QFontMetrics(mono).horizontalAdvance('x');
    // With a fixed-pitch font every character is w wide, so this width leaves room for 12
    // characters after kNameMargin; "My Long S..." is exactly 12.
    model.SetLook(mono, kNameMargin + 12 * w + 1);
    add("/m/x/my long_song name.mp3");
    add("/cd/Track01.cda");
    const QModelIndex song = model.index(0, 0, model.index(0, 0));
    // At this narrow look the shown name is in capitalised words and cut; at the wide look below,
    // the same node shows the name as it is written.
    EXPECT_EQ(song.data().toString(), "My Long S...");
    model.SetLook(mono, 100000);
    EXPECT_EQ(song.data().toString(), "my long_song name") << "cut as drawn, for the look now";

    const QModelIndex track = model.index(0, 0, model.index(1, 0));
    EXPECT_EQ(track.data(PlaylistModel::CdTextTitleRole).toString(), "");
    // CdTextTitle is consulted when the role is read, so setting it afterwards changes the answer
    // for the existing .cda node; any other path still gets an empty title.
    model.CdTextTitle = [](const QString& path) {
        return path.endsWith(".cda") ? QString("Tone 1") : QString();
    };
    EXPECT_EQ(track.data(PlaylistModel::CdTextTitleRole).toString(), "Tone 1");
    EXPECT_EQ(song.data(PlaylistModel::CdTextTitleRole).toString(), "");
}

TEST_F(PlaylistModelTest, NarrowingTheQueryKeepsTheNodesThatStillShow)
{
    add("/m/Best/b two.mp3");
    add("/m/Rock/d three.mp3");
    add("/m/Rock/c one.mp3");
    add("/m/Jazz/e one.mp3");
    // A node the filter took away leaves its persistent index invalid, which shows as -1.
    const auto entryOf = [](const QPersistentModelIndex& node) {
        return node.isValid() ? PlaylistModel::IndexOf(node) : -1;
    };
    // Persistent indices follow their nodes through filter changes, so the table can tell which
    // nodes survived each narrowing and kept their entry numbers.
    const QPersistentModelIndex best = model.index(0, 0), rock = model.index(1, 0),
                                jazz = model.index(2, 0), two = model.index(0, 0, best),
                                three = model.index(0, 0, rock), one = model.index(1, 0, rock);
    // Each query holds the last: nodes that still show keep their entries.
    const struct
    {
        const char* query;
        QStringList text;
        int best, rock, jazz, two, three, one;
    } cases[] = {
        {"o",
         {"Best[1]: b two[1]", "Rock[2]: d three[2], c one[3]", "Jazz[4]: e one[4]"},
         1,
         2,
         4,
         1,
         2,
         3},
        {"on", {"Rock[2]: c one[3]", "Jazz[4]: e one[4]"}, -1, 2, 4, -1, -1, 3},
        {"one", {"Rock[2]: c one[3]", "Jazz[4]: e one[4]"}, -1, 2, 4, -1, -1, 3},
        {"jazz/e one", {"Jazz[4]: e one[4]"}, -1, -1, 4, -1, -1, -1},
    };
    // "o" matches all four files. "on" drops "b two" and "d three", and with them the Best node.
    // "jazz/e one" matches folder and name together, leaving only Jazz.
    for (const auto& c : cases) {
        model.SetFilter(c.query);
        EXPECT_EQ(text(), c.text) << c.query;
        EXPECT_EQ((std::vector{entryOf(best), entryOf(rock), entryOf(jazz), entryOf(two),
                               entryOf(three), entryOf(one)}),
                  (std::vector{c.best, c.rock, c.jazz, c.two, c.three, c.one}))
            << c.query;
    }
    // The same rows as a query set afresh.
    model.SetFilter("zz");
    model.SetFilter("on");
    EXPECT_EQ(text(), (QStringList{"Rock[2]: c one[3]", "Jazz[4]: e one[4]"}));
    // A file taken away is found no more, nor mistaken for its neighbour.
    model.SetFilter("");
    // With the filter cleared, the second file of node 1 (Rock) is c one, entry 3, and that is the
    // one removed.
    model.RemoveNode(model.index(1, 0, model.index(1, 0)));
    model.SetFilter("c one");
    EXPECT_EQ(text(), QStringList{});
}

TEST(EntryNames, WithoutExtensionAndTitles)
{
    const struct
    {
        const char* path;
        const char* name;
    } names[] = {
        {"/m/Song.mp3", "Song"},
        {"C:\\Music\\Song.flac", "Song"}, // any length
        {"/m/a.b.wav", "a.b"},
        {"/m/dotted.dir/plain", "plain"}, // a dot in a folder is no extension
        {"/m/no extension", "no extension"},
        {"/m/.mp3", ""},
        {"", ""},
    };
    // The extension is whatever follows the last dot of the last path part, whichever separator
    // comes before it; "/m/.mp3" is all extension and leaves an empty name.
    for (const auto& c : names)
        EXPECT_EQ(fileNameWithoutExtension(c.path), c.name) << c.path;

    // The title is put in capitalised words only when asked; a CD-Text title wins over the path
    // and is never tidied.
    EXPECT_EQ(entryTitle("/m/my_song.flac", "", false), "my_song");
    EXPECT_EQ(entryTitle("/m/my_song.flac", "", true), "My Song");
    EXPECT_EQ(entryTitle("/cd/Track01.cda", "a title", true), "a title")
        << "CD-Text as it is, untidied";
}

TEST(PlaylistPage, ColoursAndEscapedNames)
{
    // One entry with the characters &, <, > and ' plus a non-ASCII letter; the three colours are
    // the background, the text and the rule line.
    const QByteArray page =
        playlistPage({{1, "/m/R&B/<b>'Beyoncé'.mp3"}},
                     {QColor(0x47, 0x51, 0x58), QColor(0x5C, 0x67, 0x70), QColor(1, 2, 3)},
                     QFontMetrics(QFont()), 100000);
    // Folder and name are joined by " :: ". Reserved characters become entities, the apostrophe
    // &#39; and the accented letter a decimal reference, so the page is plain ASCII.
    EXPECT_EQ(page, "<html><head><title>Vimbo - Exported Playlist</title></head>\r\n"
                    "<body bgcolor=\"#475158\" text=\"#5C6770\">\r\n"
                    "<font face=Verdana size=5><b>Vimbo Playlist</font>\r\n"
                    "<p><hr size=1 color=\"#010203\"></p><font face=Verdana size=1>\r\n"
                    "R&amp;B :: &lt;b&gt;&#39;Beyonc&#233;&#39;<br>\r\n"
                    "</b></font><br>\r\n</body></html>\r\n");
}

TEST(AddFolderTree, AddsInOrderStopsBetweenFilesAndNothingFromACutSearch)
{
    QTemporaryDir dir;
    // Every playable kind in any case; a longer or an inner extension is none.
    for (const char* name :
         {"m/b.mp3", "m/A.wav", "m/sub/c.mp3", "m/notes.txt", "m/Song.flac", "m/sub/X.OPUS",
          "m/sub/d.oga", "m/e.Ogg", "m/f.flac.part", "m/g.opusx"})
        makeFile(dir, name);
    // The root keeps its trailing slash, and every added path is that root plus the path below it.
    const QString root = dir.filePath("m/");
    QStringList added;
    qsizetype found = -1;
    const auto add = [&](const QString& path) { added << path; };
    // The first callback is asked whether to go on, the second gets the number of files found, and
    // the third is asked with each file's position before it is added. Case is ignored in sorting,
    // so A.wav comes before b.mp3; the .part and .opusx files are not counted.
    EXPECT_EQ(addFolderTree(root, add, {{}, [&](qsizetype n) { found = n; }, {}}), 7);
    EXPECT_EQ(found, 7);
    EXPECT_EQ(added,
              (QStringList{root + "A.wav", root + "b.mp3", root + "e.Ogg", root + "Song.flac",
                           root + "sub/c.mp3", root + "sub/d.oga", root + "sub/X.OPUS"}));

    added.clear();
    // Returning false once the position reaches 2 ends the add, and the two files already handed
    // over stay added.
    EXPECT_EQ(addFolderTree(root, add, {{}, {}, [](qsizetype i) { return i < 2; }}), 2);
    EXPECT_EQ(added.size(), 2) << "the files before the stop stay";

    added.clear();
    // A search cut before it starts adds nothing and returns 0.
    EXPECT_EQ(addFolderTree(root, add, {[] { return false; }, {}, {}}), 0);
    EXPECT_TRUE(added.isEmpty());
}

} // namespace
