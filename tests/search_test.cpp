// The search over the playlist, typed into its box as the user types; the
// playing entry's mark and "Scroll to Current".
#include "app/vimboform.h"
#include "playlist/searchkey.h"
#include "support/audiofixtures.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

class SearchTest : public ReadyPlayerFixture
{
protected:
    SearchTest()
    {
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        const QString tone = makeToneWav(dir.filePath("tone.wav"), 0.3, {440});
        for (const char* name :
             {"Música/Été.wav", "Rock/Song_One.wav", "Jazz/blue.wav", "Rock/Other.wav"}) {
            const QString path = makeFile(dir, name);
            QFile::remove(path);
            QFile::copy(tone, path);
            form->PlaylistView.AddPlaylistEntry(path);
        }
        // What the shown window does soon after (its timers) is done before
        // a test types.
        QTest::qWait(300);
    }
    QTreeView* list() { return part<QTreeView>(*form, "Playlist"); }
    QLineEdit* box() { return part<QLineEdit>(*form, "SearchBox"); }
    // The user opens the playlist's menu and picks an item by its letter.
    void pickFromPlaylistMenu(Qt::Key letter)
    {
        QMenu* menu = part<QMenu>(*form, "PlaylistMenu");
        QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(5, 5),
                              list()->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list()->viewport(), &ask);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
        QTest::keyClick(menu, letter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    }
    void type(const QString& text)
    {
        box()->selectAll();
        QTest::keyClick(box(), Qt::Key_Backspace);
        QTest::keyClicks(box(), text);
    }
    // The file names the tree shows, folder by folder.
    QStringList shown()
    {
        QStringList out;
        const QAbstractItemModel* model = list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex folder = model->index(i, 0);
            for (int j = 0; j < model->rowCount(folder); ++j) {
                const QString path =
                    model->index(j, 0, folder).data(PlaylistModel::FullPathRole).toString();
                out << path.mid(dir.path().size() + 1);
            }
        }
        return out;
    }
    QModelIndex nodeOf(const QString& name)
    {
        const QAbstractItemModel* model = list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex folder = model->index(i, 0);
            for (int j = 0; j < model->rowCount(folder); ++j) {
                const QModelIndex node = model->index(j, 0, folder);
                if (node.data(PlaylistModel::FullPathRole).toString() == dir.filePath(name))
                    return node;
            }
        }
        return {};
    }
    // A real double click, through the window as the window system sends it.
    void doubleClick(const QString& name)
    {
        const QRect at = list()->visualRect(nodeOf(name));
        ASSERT_TRUE(at.isValid()) << name.toStdString();
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                           list()->viewport()->mapTo(form.get(), at.center()));
        QCoreApplication::processEvents();
    }
    bool isMarked(const QString& name)
    {
        return nodeOf(name).data(Qt::FontRole).value<QFont>().bold();
    }
};

TEST(SearchKey, FoldsCaseAccentsAndUnderscores)
{
    const struct
    {
        const char* text;
        const char* key;
    } cases[] = {
        {"Été", "ete"},           {"ÉTÉ", "ete"},
        {"Song_One", "song one"}, {"Ångström ﬁ", "angstrom fi"},
        {"/a/B.mp3", "/a/b.mp3"}, {"Straße", "strasse"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchKey(QString::fromUtf8(c.text)), QString::fromUtf8(c.key)) << c.text;
}

TEST_F(SearchTest, TypedQueriesShowOnlyMatchingEntries)
{
    pickFromPlaylistMenu(Qt::Key_S);
    ASSERT_TRUE(box()->isVisible());
    ASSERT_TRUE(box()->hasFocus());
    const QStringList all{"Música/Été.wav", "Rock/Song_One.wav", "Rock/Other.wav", "Jazz/blue.wav"};
    const struct
    {
        QString query;
        QStringList expected;
    } cases[] = {
        {"ete", {"Música/Été.wav"}}, // accents
        {QString::fromUtf8("ÉTÉ"), {"Música/Été.wav"}},
        {"ROCK", {"Rock/Song_One.wav", "Rock/Other.wav"}}, // case, the folder's name
        {"musica/e", {"Música/Été.wav"}},                  // a part of the path across the folder
        {"song one", {"Rock/Song_One.wav"}},               // as the display name shows it
        {"zzz", {}},
        {"", all},
    };
    for (const auto& c : cases) {
        type(c.query);
        EXPECT_EQ(shown(), c.expected) << c.query.toStdString();
    }
}

TEST_F(SearchTest, TypingOpensTheMatchesAndKeepsAMatchPickedInThem)
{
    // A search begins with its matches open and nothing picked among them,
    // whatever was open or picked in the whole tree.
    list()->collapseAll();
    list()->setCurrentIndex(nodeOf("Rock/Other.wav"));
    pickFromPlaylistMenu(Qt::Key_S);
    QTest::keyClicks(box(), "e");
    ASSERT_EQ(shown().size(), 4);
    EXPECT_FALSE(list()->currentIndex().isValid());
    for (int row = 0; row < list()->model()->rowCount(); ++row)
        EXPECT_TRUE(list()->isExpanded(list()->model()->index(row, 0))) << row;

    // Typing on takes the other matches away; the one picked stays picked,
    // its folder open.
    list()->setCurrentIndex(nodeOf("Rock/Other.wav"));
    QTest::keyClicks(box(), "r.w");
    EXPECT_EQ(shown(), QStringList{"Rock/Other.wav"});
    EXPECT_EQ(list()->currentIndex(), nodeOf("Rock/Other.wav"));
    EXPECT_TRUE(list()->isExpanded(nodeOf("Rock/Other.wav").parent()));
}

TEST_F(SearchTest, FilteredTreeDeletesAndPlaysTheRightEntriesAndEscapeKeepsTheSelection)
{
    pickFromPlaylistMenu(Qt::Key_S);
    type("rock/");
    ASSERT_EQ(shown(), (QStringList{"Rock/Song_One.wav", "Rock/Other.wav"}));
    // Delete on the second match: that entry, not the second of the whole tree.
    list()->setFocus();
    list()->setCurrentIndex(nodeOf("Rock/Other.wav"));
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(shown(), QStringList{"Rock/Song_One.wav"});
    EXPECT_EQ(form->PlaylistView.Store().ReadEntries(4).size(), 3);
    // An entry added meanwhile shows when it matches.
    const QString added = makeFile(dir, "Rock/Solo.wav");
    QFile::remove(added);
    QFile::copy(dir.filePath("tone.wav"), added);
    form->PlaylistView.AddPlaylistEntry(added);
    form->PlaylistView.AddPlaylistEntry(dir.filePath("Jazz/blue.wav"));
    EXPECT_EQ(shown(), (QStringList{"Rock/Song_One.wav", "Rock/Solo.wav"}));

    // Enter plays the first match.
    box()->setFocus();
    type("solo");
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(form->Playback.CurrentIndex), added);

    // A double click on a match plays it.
    type("song");
    doubleClick("Rock/Song_One.wav");
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(form->Playback.CurrentIndex),
              dir.filePath("Rock/Song_One.wav"));

    // Escape: the whole tree, the match still selected.
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(shown().size(), 5);
    EXPECT_EQ(list()->currentIndex(), nodeOf("Rock/Song_One.wav"));

    // The box's own menu returns to the playlist too, a folder node kept.
    pickFromPlaylistMenu(Qt::Key_S);
    type("jazz");
    list()->setCurrentIndex(nodeOf("Jazz/blue.wav").parent());
    QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(2, 2), box()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box(), &ask);
    QMenu* menu = part<QMenu>(*form, "SearchMenu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(shown().size(), 5);
    EXPECT_EQ(list()->currentIndex(), nodeOf("Jazz/blue.wav").parent());
}

TEST_F(SearchTest, PlayingEntryIsMarkedThroughRebuildsAndCtrlJBringsItIntoView)
{
    list()->expandAll();
    doubleClick("Rock/Other.wav");
    ASSERT_TRUE(QTest::qWaitFor([&] { return isMarked("Rock/Other.wav"); }));
    EXPECT_FALSE(isMarked("Rock/Song_One.wav"));
    // The built-in skin's "Active" colour is all but the list's background:
    // the mark takes a colour that can be read, the list's own text colour.
    EXPECT_EQ(nodeOf("Rock/Other.wav").data(Qt::ForegroundRole).value<QColor>(),
              list()->palette().color(QPalette::Text));

    // The rebuild sorts and renumbers: the mark stays on the file.
    form->RebuildPlaylist();
    EXPECT_TRUE(isMarked("Rock/Other.wav"));
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(form->Playback.CurrentIndex),
              dir.filePath("Rock/Other.wav"));

    // Collapsed and elsewhere: Ctrl+J opens its folder and selects it.
    list()->collapseAll();
    list()->setCurrentIndex(nodeOf("Jazz/blue.wav"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(list()->currentIndex(), nodeOf("Rock/Other.wav"));
    EXPECT_TRUE(list()->isExpanded(nodeOf("Rock/Other.wav").parent()));

    // From a search that does not show it: the whole tree again.
    pickFromPlaylistMenu(Qt::Key_S);
    type("blue");
    list()->setCurrentIndex(nodeOf("Jazz/blue.wav"));
    pickFromPlaylistMenu(Qt::Key_U);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(list()->currentIndex(), nodeOf("Rock/Other.wav"));
}

TEST_F(SearchTest, EscapeFromTheMatchesGivesBackTheTreeAsItWas)
{
    // The whole tree as the user left it: one folder open, an entry picked;
    // the list hidden, which a search shows again.
    list()->collapseAll();
    list()->expand(nodeOf("Jazz/blue.wav").parent());
    list()->setCurrentIndex(nodeOf("Jazz/blue.wav"));
    part<QAction>(*form, "TogglePlaylist")->setChecked(false);
    part<QAction>(*form, "Search1")->trigger();
    EXPECT_TRUE(list()->isVisible());
    // Slashes around it: the folder's random name may hold any letters.
    type("/rock/");
    ASSERT_EQ(shown().size(), 2) << shown().join(", ").toStdString();
    // Up and Down are the box's, not the window's volume keys; Down goes on
    // into the matches.
    const qint32 volume = settings().readInteger("Volume");
    QTest::keyClick(box(), Qt::Key_Up);
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_EQ(settings().readInteger("Volume"), volume);
    EXPECT_EQ(form->focusWidget(), list()); // whether or not the window is active
    EXPECT_TRUE(list()->currentIndex().isValid());

    // The user picks nothing in the matches and presses Escape there.
    list()->setCurrentIndex({});
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(shown().size(), 4);
    EXPECT_EQ(list()->currentIndex(), nodeOf("Jazz/blue.wav"));
    EXPECT_TRUE(list()->isExpanded(nodeOf("Jazz/blue.wav").parent()));
    EXPECT_FALSE(list()->isExpanded(nodeOf("Rock/Other.wav").parent()));
}

TEST_F(SearchTest, AFolderWhoseLastMatchIsDeletedShowsOnceWhenAMatchComesAgain)
{
    pickFromPlaylistMenu(Qt::Key_S);
    type("jazz/");
    ASSERT_EQ(shown(), QStringList{"Jazz/blue.wav"});
    list()->setFocus();
    list()->setCurrentIndex(nodeOf("Jazz/blue.wav"));
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(list()->model()->rowCount(), 0) << "no folder row without matches";
    form->PlaylistView.AddPlaylistEntry(dir.filePath("Jazz/blue.wav"));
    EXPECT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(shown(), QStringList{"Jazz/blue.wav"});
    // Its folder row deleted, nothing is left behind that a repaint reads.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    list()->viewport()->repaint();
}

} // namespace
