// The main menu, the notification-area icons' behaviours (no tray here:
// offscreen) and the window behaviours.
#include "app/vimboform.h"
#include "support/dialogpilot.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/aboutform.h"
#include "ui/skincontrols.h"
#include "ui/trayicon.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

using ShellTest = ReadyPlayerFixture;

// Flattens a menu into one string per action so a whole menu can be compared in one assertion: a
// separator becomes "-", and an action that opens a submenu gets " >" after its text. For example,
// a menu holding the Add submenu, a separator and Exit reads {"Add >", "-", "&Exit"}. Mnemonic
// ampersands are kept as they are.
QStringList menuText(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-")
                                 : a->text() + (a->menu() ? QStringLiteral(" >") : QString()));
    return out;
}

// Scripts and tests find the window's menu items and windows by these
// names: each names one object, the one with that caption.
TEST_F(ShellTest, MenuItemsAndWindowsAreFoundByTheirNames)
{
    // Each name must match exactly one object among all of the form's descendants, since
    // findChildren searches recursively by default. A caption also requires that object to be a
    // QAction whose text equals it, ampersands included. Pairs such as Directory1 and Directory2
    // share a caption, so only the name tells them apart.
    const struct
    {
        const char* name;
        const char* caption; // an action's text; nullptr for other objects
    } cases[] = {
        {"Directory1", "Directory..."},
        {"File1", "File(s)..."},
        {"AudioCd1", "Audio &CD..."},
        {"Directory2", "Directory..."},
        {"Files1", "File(s)..."},
        {"AudioCd2", "Audio &CD..."},
        {"SkinGenerator1", "Skin &Generator"},
        {"LyricsGenerator1", "Lyrics Generator"},
        {"TogglePlaylist", "&Playlist Visible"},
        {"OnTop", "Always On &Top"},
        {"DoubleSize1", "&Double Size"},
        {"AssociateExtensions1", "&Associate Extensions"},
        {"About1", "A&bout"},
        {"Exit1", "&Exit"},
        {"Search1", "&Search"},
        {"DeleteItem1", "&Delete Item"},
        {"ClearList1", "&Clear List"},
        {"RefreshList1", "&Refresh List"},
        {"ExportList1", "&Export List"},
        {"ExpandAll1", "Expand &All"},
        {"CollapseAll1", "C&ollapse All"},
        {"PlayPause1", "Play/Pa&use"},
        {"Previous1", "P&revious"},
        {"Play1", "&Play"},
        {"Pause1", "P&ause"},
        {"Stop1", "&Stop"},
        {"Next1", "&Next"},
        {"SeekBack1", "Seek &Back 5 s"},
        {"SeekForward1", "Seek &Forward 5 s"},
        {"VolumeUp1", "&Volume Up"},
        {"VolumeDown1", "Volume &Down"},
        {"PlaybackMenu", nullptr},
        {"MainMenu", nullptr},
        {"Add1", nullptr},
        {"SkinsMenu", nullptr},
        {"AddMenu", nullptr},
        {"PlaylistMenu", nullptr},
        {"SearchMenu", nullptr},
        {"TrayIcon", nullptr},
        {"PrevTray", nullptr},
        {"NextTray", nullptr},
        {"BrowseFolder", nullptr},
        {"MaskedForm", nullptr},
        {"TrackInfo", nullptr},
        {"LyricsForm", nullptr},
        {"SkinGenForm", nullptr},
        {"NewSkinForm", nullptr},
        {"AboutForm", nullptr},
    };
    for (const auto& c : cases) {
        const QList<QObject*> found = form->findChildren<QObject*>(QLatin1String(c.name));
        // ASSERT stops the test at the first name that is missing or doubled, because the cast
        // below needs that single object.
        ASSERT_EQ(found.size(), 1) << c.name;
        if (c.caption) {
            const auto* action = qobject_cast<QAction*>(found.first());
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_EQ(action->text(), c.caption) << c.name;
        }
    }
}

TEST_F(ShellTest, MainMenuItemsInOrder)
{
    // The comparison includes mnemonics, separators and submenu marks, so moving, renaming or
    // regrouping any main-menu item breaks it.
    EXPECT_EQ(menuText(part<QMenu>(*form, "MainMenu")),
              (QStringList{"Add >", "Pla&yback >", "-", "&Skins >", "Skin &Generator",
                           "Lyrics Generator", "-", "Scroll to C&urrent", "&Playlist Visible",
                           "Always On &Top", "&Double Size", "&Notify on Track Change", "-",
                           "&Associate Extensions", "-", "A&bout", "&Exit"}));
    EXPECT_EQ(menuText(part<QMenu>(*form, "Add1")),
              (QStringList{"Directory...", "File(s)...", "Audio &CD..."}));
    // The Skins menu is read only after the main menu has been opened and closed once, as the skin
    // tests' helpers also do. With no skin files it holds just the built-in entry and a separator.
    openAndCloseMainMenu(*form);
    EXPECT_EQ(menuText(part<QMenu>(*form, "SkinsMenu")), (QStringList{"&Default", "-"}))
        << "no skins installed";
    // The start-up state: the playlist is shown, the window is not on top, and both generators can
    // be used.
    EXPECT_TRUE(part<QAction>(*form, "TogglePlaylist")->isChecked());
    EXPECT_FALSE(part<QAction>(*form, "OnTop")->isChecked());
    EXPECT_TRUE(part<QAction>(*form, "SkinGenerator1")->isEnabled());
    EXPECT_TRUE(part<QAction>(*form, "LyricsGenerator1")->isEnabled());
}

TEST_F(ShellTest, MenuActions)
{
    QAction* onTop = part<QAction>(*form, "OnTop");
    QAction* togglePlaylist = part<QAction>(*form, "TogglePlaylist");
    // The window is shown first so the Always On Top step can check that it is still visible after
    // its window flags change. Changing window flags in Qt re-creates the native window and can
    // leave it hidden.
    form->show();
    // Always On Top, twice: the setting and the window come back to where they were.
    onTop->trigger();
    EXPECT_TRUE(onTop->isChecked());
    // The setting is stored as the words "on" and "off", not as a number or a boolean.
    EXPECT_EQ(settings().readString("OnTop"), "on");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    onTop->trigger();
    EXPECT_FALSE(onTop->isChecked());
    EXPECT_EQ(settings().readString("OnTop"), "off");
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);

    togglePlaylist->trigger();
    EXPECT_FALSE(part<QTreeView>(*form, "Playlist")->isVisible());
    togglePlaylist->trigger();
    EXPECT_TRUE(part<QTreeView>(*form, "Playlist")->isVisible());

    // The desktop entry is looked for inside the fixture's folder `dir`, under
    // xdg-data/applications.
    part<QAction>(*form, "AssociateExtensions1")->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("xdg-data/applications/vimbo.desktop")));

    part<QAction>(*form, "Exit1")->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ShellTest, ExitEndsTheProgramWhetherShownOrHidden)
{
    // Exit runs once with the window shown and once with it hidden, each time inside a real event
    // loop.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden to the tray" : "shown");
        form->show();
        if (hidden)
            form->hide(); // what "minimise to tray" does where there is a tray
        // Exit is queued on a zero-delay timer so it fires only after exec() has started the loop.
        // Asking the application to exit before exec() runs has no effect, and the loop would then
        // never end.
        QTimer::singleShot(0, part<QAction>(*form, "Exit1"), &QAction::trigger);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If the loop is still running after 5000 ms, the watchdog ends it with code 1. The
        // assertion then fails instead of the test hanging.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(5000);
        // 0 means the loop ended by itself after Exit; 1 can only come from the watchdog.
        EXPECT_EQ(QCoreApplication::exec(), 0)
            << "the program went on after its main window closed";
    }
}

TEST_F(ShellTest, TrayBehavioursWithoutANotificationArea)
{
    // Offscreen there is no notification area: the icons stay hidden, and
    // "minimise to tray" minimises instead of hiding the window for good.
    EXPECT_FALSE(part<TTrayIcon>(*form, "TrayIcon")->Visible());
    form->show();
    // TrayBtn is the skin button for "minimise to tray". Offscreen it must leave the window
    // visible but minimised.
    clickPart(part<TSkinButton>(*form, "TrayBtn"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    // A double-click on the main icon restores the minimised window.
    part<TTrayIcon>(*form, "TrayIcon")->Activate(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(form->isMinimized());

    // The small icons step through the playlist.
    RegistryKey entries(store(), kPlaylistKeyPath);
    for (int i = 1; i <= 3; ++i)
        entries.writeString(QString::number(i), QString("/music/t%1.mp3").arg(i));
    settings().writeInteger("LastPlItem", 3);
    // Starting from index 1, a Trigger on NextTray moves to 2, and a Trigger on PrevTray moves
    // back to 1. PrevTray's DoubleClick and Context activations must leave the index where it is.
    form->Playback.CurrentIndex = 1;
    part<TTrayIcon>(*form, "NextTray")->Activate(QSystemTrayIcon::Trigger);
    EXPECT_EQ(form->Playback.CurrentIndex, 2);
    TTrayIcon* prevTray = part<TTrayIcon>(*form, "PrevTray");
    prevTray->Activate(QSystemTrayIcon::Trigger);
    prevTray->Activate(QSystemTrayIcon::DoubleClick); // no double-click action
    prevTray->Activate(QSystemTrayIcon::Context);     // no menu
    EXPECT_EQ(form->Playback.CurrentIndex, 1);
}

TEST_F(ShellTest, AboutLabelsOpenTheirAddresses)
{
    TAboutForm* about = part<TAboutForm>(*form, "AboutForm");
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(330, 241));
    EXPECT_EQ(about->ProductLabel1->text(), "Vimbo");
    EXPECT_EQ(about->ProductLabel2->text(), "Media Player");
    QList<QUrl> opened;
    // Clicks are routed to the OpenUrl hook instead of the desktop, so each address is recorded
    // and no program is started. Returning true reports the opening as successful.
    about->OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    // Only a left-button release is sent, at (2,2) inside the label, so a label that opens its
    // address must react on release.
    const auto click = [](QLabel* label) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                            label->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(label, &release);
    };
    click(about->BuildingEmail);
    click(about->WebAddress);
    click(about->NoticeLabel); // plain labels do not react
    // Exactly two addresses must be opened: the e-mail label's text with "mailto:" in front, and
    // the web label's text unchanged, which must use https.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl("mailto:" + about->BuildingEmail->text()));
    EXPECT_EQ(opened[1], QUrl(about->WebAddress->text()));
    EXPECT_EQ(opened[1].scheme(), "https");
}

using AboutTest = PlayerFixture;

TEST_F(AboutTest, LaidOutInTheFacesStartUpRegisters)
{
    // Fonts registered by earlier tests in this process are dropped, so only what create()
    // registers below can supply the faces.
    QFontDatabase::removeAllApplicationFonts(); // as in a process of its own
    settings().writeString("FirstRun2", "no");
    auto form = create();
    // The about window made here comes after create(), so its label font resolving to the named
    // family shows that create() registered that face. The form's own about window must then have
    // the same label geometry, meaning it was laid out with those faces too.
    const TAboutForm now;
    ASSERT_EQ(QFontInfo(now.ProductLabel1->font()).family(), "QSwitch Ax");
    EXPECT_EQ(part<TAboutForm>(*form, "AboutForm")->ProductLabel1->geometry(),
              now.ProductLabel1->geometry());
    EXPECT_EQ(part<TAboutForm>(*form, "AboutForm")->ProductLabel2->geometry(),
              now.ProductLabel2->geometry());
}

// Every text of the about window shows whole: each label's rectangle holds
// its text in the font it is drawn in, and lies inside the window. Run under
// the offscreen platform and, by a test of its own, under Xvfb.
TEST_F(AboutTest, EveryTextShowsWhole)
{
    settings().writeString("FirstRun2", "no");
    auto form = create(); // registers the player's own faces, as a start does
    TAboutForm* about = part<TAboutForm>(*form, "AboutForm");
    about->show();
    QCoreApplication::processEvents();
    const QList<QLabel*> labels = about->findChildren<QLabel*>();
    // At least 12 labels must exist, so a layout that loses labels fails here rather than passing
    // with fewer checks.
    ASSERT_GE(labels.size(), 12);
    const auto show = [](const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4")
            .arg(r.width())
            .arg(r.height())
            .arg(r.x())
            .arg(r.y())
            .toStdString();
    };
    QStringList texts;
    for (const QLabel* label : labels) {
        if (label->text().isEmpty())
            continue; // the logo
        texts << label->text();
        // contentsRect is the label minus its frame and margins. boundingRect, given the label's
        // alignment and word-wrap flags, returns the rectangle the text occupies when laid out in
        // that room, which must fit inside it.
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect needed = QFontMetrics(label->font()).boundingRect(room, flags, label->text());
        EXPECT_TRUE(room.contains(needed))
            << qPrintable(label->text()) << " needs " << show(needed) << " in " << show(room);
        // The label's top-left corner, mapped into the about window's coordinates, together with
        // its size gives its rectangle in the window. That rectangle must lie inside
        // about->rect().
        const QRect inWindow(label->mapTo(about, QPoint(0, 0)), label->size());
        EXPECT_TRUE(about->rect().contains(inWindow))
            << qPrintable(label->text()) << " at " << show(inWindow);
        EXPECT_TRUE(label->isVisibleTo(about)) << qPrintable(label->text());
    }
    EXPECT_TRUE(texts.contains(
        "For more information, downloads, skins and more, please visit our website!"));
    // Showing the window and processing events must not change its fixed size of 330x241.
    EXPECT_EQ(about->size(), QSize(330, 241));
    about->hide();
}

TEST_F(ShellTest, HintIsCutTo63Characters)
{
    TTrayIcon icon;
    icon.SetHint(QString(70, 'x'));
    // A 70-character hint is cut to its first 63 characters, while a shorter hint is kept whole.
    EXPECT_EQ(icon.Hint(), QString(63, 'x'));
    icon.SetHint("short");
    EXPECT_EQ(icon.Hint(), "short");
}

TEST_F(ShellTest, ResizingRemembersThePlace)
{
    form->show();
    form->move(123, 77);
    form->resize(500, 300);
    // processEvents delivers the move and resize events before the stored FormLeft and FormTop are
    // read. Both must equal the window's current position.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings().readInteger("FormLeft"), form->x());
    EXPECT_EQ(settings().readInteger("FormTop"), form->y());
}

} // namespace
