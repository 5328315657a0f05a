// Double Size, driven as a user drives it: Ctrl+D and clicks sent by xdotool
// to a window of this test program on an Xvfb of its own, and the screen's
// pixels read back.
#include "app/application.h"
#include "app/vimboform.h"
#include "playlist/playlistmodel.h"
#include "skins/skinbitmap.h"
#include "support/audiofixtures.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/playerprocess.h"
#include "support/testfiles.h"
#include "support/xdisplay.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"
#include "ui/trackinfo.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

const QColor kRed(200, 0, 0), kBlue(0, 0, 200);

// 200 x 120: red left of x = 100, blue right of it, a white (transparent)
// corner of 20 x 20.
QImage twoColourPicture()
{
    QImage picture(200, 120, QImage::Format_RGB32);
    picture.fill(kRed);
    QPainter painter(&picture);
    painter.fillRect(100, 0, 100, 120, kBlue);
    painter.fillRect(0, 0, 20, 20, Qt::white);
    return picture;
}

class DoubleSizeTest : public PlayerFixture
{
protected:
    void SetUp() override
    {
        settings().writeString("FirstRun2", "no");
        settings().writeString("Skin", "Two");
        makeFile(dir, "program/Skins/Two.bmp", encodeBmp(twoColourPicture()));
        makeFile(dir, "program/Skins/Two.ssk",
                 "[Colors]\nTransparent=16777215\n"
                 "[27]\nX=150\nY=10\nW=10\nH=50\n"
                 "[29]\nX=30\nY=40\nW=20\nH=20\n"
                 "[4]\nX=40\nY=10\nW=100\nH=30\nFontSize=-10\n"
                 "[1]\nX=40\nY=45\nW=60\nH=15\nFontSize=9\n");
    }
    void TearDown() override
    {
        if (form)
            form->close();
    }
    // At `place`, or where the window places itself when none is given.
    void open(std::optional<QPoint> place = QPoint(40, 40))
    {
        form = create();
        if (place)
            form->move(*place);
        form->show();
        runEventsFor(300);
        xtool("xdotool", {"windowfocus", "--sync", QString::number(form->winId())});
        ASSERT_TRUE(waitFor([&] { return form->isActiveWindow(); }));
    }
    template <class F> bool waitFor(F done, int ms = 5000)
    {
        QElapsedTimer waited;
        for (waited.start(); !done() && waited.elapsed() < ms;)
            runEventsFor(10);
        return done();
    }
    void ctrlD(QSize expected)
    {
        xtool("xdotool", {"key", "ctrl+d"});
        ASSERT_TRUE(waitFor([&] { return form->size() == expected; }))
            << "the window is " << form->width() << "x" << form->height();
        runEventsFor(300);
    }
    // A press at `from` and a release at `to` (window pixels), by xdotool.
    void drag(QPoint from, QPoint to)
    {
        const QPoint a = form->mapToGlobal(from), b = form->mapToGlobal(to);
        xtool("xdotool", {"mousemove", "--sync", QString::number(a.x()), QString::number(a.y()),
                          "mousedown", "1"});
        runEventsFor(100);
        xtool("xdotool", {"mousemove", "--sync", QString::number(b.x()), QString::number(b.y())});
        runEventsFor(100);
        xtool("xdotool", {"mouseup", "1"});
        runEventsFor(200);
    }
    void click(QPoint at)
    {
        const QPoint g = form->mapToGlobal(at);
        xtool("xdotool", {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()),
                          "click", "1"});
        runEventsFor(200);
    }
    QImage screenOfWindow()
    {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(form->geometry());
    }
    // Each tagged control's box and font size, to compare 1x with 1x again.
    QStringList layout()
    {
        QStringList out;
        for (int tag = 1; tag <= 30; ++tag) {
            if (const QWidget* w = form->FindComponentByTag(tag)) {
                const QRect r = w->geometry();
                out << QString("%1:%2,%3 %4x%5 %6/%7")
                           .arg(tag)
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(w->font().pointSizeF())
                           .arg(w->font().pixelSize());
            }
        }
        return out;
    }

    std::unique_ptr<TVimboForm> form;
};

TEST_F(DoubleSizeTest, CtrlDDoublesTheWholeSkinAndEverythingWorksAtItsDoubledPlace)
{
    open();
    auto* slider = part<TSkinSlider>(*form, "Volume");
    QAction* item = part<QAction>(*form, "DoubleSize1");
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+D"));
    EXPECT_FALSE(item->isChecked());
    ASSERT_EQ(form->size(), QSize(200, 120));
    const QRegion natural = form->mask();
    const QStringList naturalLayout = layout();
    // A press on the volume slider at 1x: the value at its twentieth pixel from the top.
    click({155, 10 + 20});
    const qint32 volumeAt1x = form->Playback.VolumeLevel;

    ctrlD({400, 240});
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(settings().readString("DoubleSize"), "on");
    QRegion doubled;
    for (const QRect& r : natural)
        doubled += QRect(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2);
    EXPECT_EQ(form->mask(), doubled) << "the outline is the mask's, doubled";
    EXPECT_EQ(slider->geometry(), QRect(300, 20, 20, 100));
    auto* list = part<QTreeView>(*form, "Playlist");
    EXPECT_EQ(list->geometry(), QRect(80, 20, 200, 60));
    EXPECT_EQ(list->font().pixelSize(), 20);
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->font().pointSize(), 18);

    // Nearest neighbour: rows clear of the controls show each skin pixel as
    // a 2x2 block, red and blue meeting with no blend between them.
    const QImage shown = screenOfWindow();
    const QImage picture = twoColourPicture();
    for (int y = 160; y < 240; y += 7) {
        for (int x = 0; x < 400; ++x) {
            ASSERT_EQ(QColor(shown.pixel(x, y)), QColor(picture.pixel(x / 2, y / 2)))
                << "at " << x << "," << y;
        }
    }
    EXPECT_EQ(QColor(shown.pixel(39, 39)), QColor(Qt::black)) << "the transparent corner, doubled";
    EXPECT_EQ(QColor(shown.pixel(41, 41)), kRed);

    // The shuffle button at a place only its doubled box covers.
    const bool shuffle = form->Playback.ShuffleOn;
    click({98, 118});
    EXPECT_NE(form->Playback.ShuffleOn, shuffle) << "the doubled button ran its command";

    // Both screen pixels of the doubled skin pixel read as the one pixel at 1x did.
    form->Playback.VolumeLevel = 0;
    click({310, 2 * (10 + 20) + 1});
    EXPECT_EQ(form->Playback.VolumeLevel, volumeAt1x);
    drag({310, 25}, {310, 2 * (10 + 20)});
    EXPECT_EQ(form->Playback.VolumeLevel, volumeAt1x) << "a drag ends at the same value";

    // Dragging the window by its picture.
    const QPoint before = form->pos();
    drag({250, 200}, {280, 210});
    EXPECT_TRUE(waitFor([&] { return form->pos() == before + QPoint(30, 10); }))
        << "the window moved to " << form->x() << "," << form->y();

    ctrlD({200, 120});
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(settings().readString("DoubleSize"), "off");
    EXPECT_EQ(form->mask(), natural);
    EXPECT_EQ(layout(), naturalLayout) << "1x restored exactly";
}

TEST_F(DoubleSizeTest, TheChoiceOutlivesTheWindowAndHoldsForEverySkin)
{
    open();
    ctrlD({400, 240});
    form->close();
    form.reset();

    open();
    EXPECT_TRUE(part<QAction>(*form, "DoubleSize1")->isChecked());
    EXPECT_EQ(form->size(), QSize(400, 240)) << "a fresh window on the same store";
    ASSERT_TRUE(form->ApplyDefaultSkin());
    const QSize picture = part<TCoolForm>(*form, "MaskedForm")->Picture().size();
    EXPECT_EQ(form->size(), picture * 2) << "the built-in skin, doubled";
    ASSERT_TRUE(form->ApplySkin("Two"));
    EXPECT_EQ(form->size(), QSize(400, 240)) << "another skin, doubled";
    EXPECT_EQ(form->FindComponentByTag(29)->geometry(), QRect(60, 80, 40, 40));
}

TEST_F(DoubleSizeTest, TheDoubledWindowIsKeptOnItsScreenAndAWindowThatFitsStaysPut)
{
    // The skin is 200 x 120, 400 x 240 doubled, on a screen of 1024 x 768.
    const struct
    {
        QPoint at, doubled;
    } rows[] = {
        {{100, 100}, {100, 100}}, // it fits: it stays
        {{800, 700}, {624, 528}}, // right and down past the corner
        {{900, 50}, {624, 50}},   // past the right edge only
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString("at %1,%2").arg(row.at.x()).arg(row.at.y()).toStdString());
        open(row.at);
        ctrlD({400, 240});
        EXPECT_TRUE(waitFor([&] { return form->pos() == row.doubled; }))
            << "the window is at " << form->x() << "," << form->y();
        ctrlD({200, 120});
        EXPECT_EQ(form->pos(), row.doubled) << "back at 1x, the corner stays";
        settings().writeString("DoubleSize", "off");
        form->close();
        form.reset();
    }
}

TEST_F(DoubleSizeTest, AStartDoubledPlacesTheWholeDoubledWindowOnTheScreen)
{
    settings().writeString("DoubleSize", "on");
    // A place kept from a doubled window that later ran off the screen.
    settings().writeInteger("FormLeft", 800);
    settings().writeInteger("FormTop", 700);
    open(std::nullopt);
    EXPECT_EQ(form->size(), QSize(400, 240));
    EXPECT_EQ(form->pos(), QPoint(624, 528));
    form->close();
    form.reset();

    // A first start (no place kept), with the built-in skin of 449 x 292:
    // centred by its doubled size.
    settings().writeString("Skin", "Default");
    settings().writeInteger("FormLeft", 0);
    settings().writeInteger("FormTop", 0);
    open(std::nullopt);
    ASSERT_EQ(form->size(), QSize(898, 584));
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(form->frameGeometry()))
        << "the window is at " << form->x() << "," << form->y();
    EXPECT_LE(std::abs(form->geometry().center().x() - screen.center().x()), 2);
}

TEST_F(DoubleSizeTest, AStoredChoiceThatIsNoTextReadsAsOffAndTheStartGoesOn)
{
    // Neither a number nor the text "ON" is the text "on".
    QDir().mkpath(dir.filePath("music"));
    const QString wav = makeToneWav(dir.filePath("music/a.wav"), 0.2, {440});
    settings().writeInteger("DoubleSize", 1);
    settings().writeInteger("Notify", 1); // the other choice of the player's own
    settings().writeInteger("FormLeft", 300);
    settings().writeInteger("FormTop", 200);
    options.arguments = {wav};
    open(std::nullopt);
    EXPECT_TRUE(pilot.texts().isEmpty()) << pilot.texts().join("\n").toStdString();
    EXPECT_FALSE(part<QAction>(*form, "DoubleSize1")->isChecked());
    EXPECT_FALSE(part<QAction>(*form, "NotifyOnTrackChange1")->isChecked());
    EXPECT_EQ(form->size(), QSize(200, 120));
    EXPECT_EQ(form->pos(), QPoint(300, 200)) << "the window was placed";
    EXPECT_EQ(part<QTreeView>(*form, "Playlist")->model()->rowCount(), 1)
        << "the command line's file was taken in";
    ctrlD({400, 240});
    EXPECT_EQ(settings().readString("DoubleSize"), "on") << "a choice made replaces it";
}

TEST_F(DoubleSizeTest, ThePopUpAndThePlaylistFollowTheScale)
{
    // A folder name too long for the playlist: cut to fit its width.
    const QString folder =
        dir.filePath("music/" + QString("A rather long folder name ").repeated(4));
    QDir().mkpath(folder);
    const QString first = makeToneWav(folder + "/one.wav", 0.2, {440});
    const QString second = makeToneWav(folder + "/two.wav", 0.2, {660});
    open();
    form->AddFileSelection({first});
    auto* list = part<QTreeView>(*form, "Playlist");
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 1; }));
    auto* info = part<TTrackInfo>(*form, "TrackInfo");
    const int fontAt1x = info->NameLabel->font().pixelSize();

    // The entry selected stays selected through the list's rebuild.
    list->expand(list->model()->index(0, 0));
    list->setCurrentIndex(list->model()->index(0, 0, list->model()->index(0, 0)));
    const qint32 selected = PlaylistModel::IndexOf(list->currentIndex());
    ASSERT_GT(selected, 0);
    ctrlD({400, 240});
    EXPECT_EQ(PlaylistModel::IndexOf(list->currentIndex()), selected);
    form->AddFileSelection({second});
    runEventsFor(200);
    EXPECT_EQ(list->model()->rowCount(), 1) << "one folder, one node";
    EXPECT_EQ(list->model()->rowCount(list->model()->index(0, 0)), 2);

    // The pop-up over the playlist's folder, as the pointer brings it.
    EXPECT_EQ(info->NameLabel->font().pixelSize(), 2 * fontAt1x);
    const QRect node = list->visualRect(list->model()->index(0, 0));
    const QPoint over = list->viewport()->mapToGlobal(node.center());
    xtool("xdotool",
          {"mousemove", "--sync", QString::number(over.x() - 3), QString::number(over.y())});
    runEventsFor(100);
    xtool("xdotool", {"mousemove", "--sync", QString::number(over.x()), QString::number(over.y())});
    ASSERT_TRUE(waitFor([&] { return info->isVisible(); }));
    EXPECT_EQ(info->height(), 56) << "one line, at twice the pop-up's height";
    EXPECT_EQ(info->NameLabel->geometry().topLeft(), QPoint(16, 16));
    // Shown while the size changes back: the text at once at the new size.
    const int wide = info->width();
    ctrlD({200, 120});
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->height(), 28);
    EXPECT_NEAR(info->width(), wide / 2, 2);
}

TEST_F(DoubleSizeTest, TheListIsLeftOpenClosedAndSelectedAsItWas)
{
    // A list of most of the window's height.
    makeFile(dir, "program/Skins/Two.ssk",
             "[Colors]\nTransparent=16777215\n[4]\nX=20\nY=25\nW=170\nH=90\nFontSize=-10\n");
    // Three folders of eight files each, added out of order (folders and
    // the files in them): each rebuild numbers the list anew.
    const QString tone = makeToneWav(dir.filePath("tone.wav"), 0.1, {440});
    QStringList files;
    for (const char* name : {"c", "a", "b"}) {
        QDir().mkpath(dir.filePath(QString("music/") + name));
        for (int file = 8; file >= 1; --file) {
            files << dir.filePath(QString("music/%1/%2.wav").arg(name).arg(file));
            ASSERT_TRUE(QFile::copy(tone, files.constLast()));
        }
    }
    open();
    form->AddFileSelection(files);
    auto* list = part<QTreeView>(*form, "Playlist");
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 3; }));
    // A folder's node by its name, a file's by its folder's and its own.
    const auto node = [&](char name, int file = 0) {
        QAbstractItemModel* m = list->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            const QModelIndex f = m->index(row, 0);
            if (f.data().toString().toLower() != QString(QChar(name)))
                continue;
            for (int r = 0; file && r < m->rowCount(f); ++r)
                if (m->index(r, 0, f).data().toString() == QString::number(file))
                    return m->index(r, 0, f);
            return f;
        }
        return QModelIndex();
    };
    const auto named = [](const QModelIndex& at) {
        return at.parent().isValid()
                   ? at.parent().data().toString().toLower() + "/" + at.data().toString()
                   : at.data().toString().toLower();
    };
    const auto shown = [&] {
        QString open;
        for (const char name : {'a', 'b', 'c'})
            if (list->isExpanded(node(name)))
                open += name;
        return open + " " + named(list->currentIndex()) + " top " +
               named(list->indexAt(QPoint(1, 1)));
    };
    // Folders opened, then what is selected (a file's folder may be closed
    // after the file was chosen), then the entry scrolled to the top.
    const struct
    {
        const char* open;
        char folder;
        int file; // 0: the folder itself
        bool closeSelectedFolder;
        char topFolder;
        int topFile;
        const char* expected;
    } cases[] = {
        {"ac", 'b', 0, false, 'a', 7, "ac b top a/7"},
        {"ab", 'b', 2, true, 'a', 0, "a b/2 top a"},
        {"bc", 'c', 1, false, 'b', 7, "bc c/1 top b/7"},
    };
    QSize size = form->size();
    for (const auto& c : cases) {
        for (const char name : {'a', 'b', 'c'})
            list->setExpanded(node(name), QByteArray(c.open).contains(name));
        list->setCurrentIndex(node(c.folder, c.file));
        if (c.closeSelectedFolder)
            list->collapse(node(c.folder));
        list->scrollTo(node(c.topFolder, c.topFile), QAbstractItemView::PositionAtTop);
        runEventsFor(50);
        const QString before = shown();
        ASSERT_EQ(before.toStdString(), c.expected) << "as set";
        size = size.width() == 200 ? QSize(400, 240) : QSize(200, 120);
        ctrlD(size);
        EXPECT_EQ(shown().toStdString(), before.toStdString())
            << "after Ctrl+D to " << size.width() << "x" << size.height();
    }
}

TEST(DoubleSizeFirstStart, AScreenOfDevicePixelRatioTwoGetsACrispDoubledSkinNotAQuadrupledOne)
{
    // Qt scales the window itself on such a screen: the skin is drawn at
    // twice its size by Qt, and Double Size adds nothing to that.
    QTemporaryDir dir;
    QProcessEnvironment env = playerEnvironment(dir);
    env.insert("QT_SCREEN_SCALE_FACTORS", "2");
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(VIMBO_EXECUTABLE, {});
    ASSERT_TRUE(player.waitForStarted(5000));
    const RegistryKey settings(RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName),
                               kSettingsKeyPath);
    QStringList windows;
    for (int i = 0; i < 200 && windows.isEmpty(); ++i) {
        QThread::msleep(50);
        windows = windowsOf(player.processId(), "898x584");
    }
    EXPECT_EQ(windows.size(), 1) << "the 449 x 292 skin as 898 x 584 screen pixels";
    EXPECT_TRUE(windowsOf(player.processId(), "1796x1168").isEmpty());
    EXPECT_EQ(settings.readString("DoubleSize"), "on") << "chosen on the first start, and kept";
    player.terminate();
    player.waitForFinished(10000);
}

// Run with QT_SCREEN_SCALE_FACTORS=2 (its own entry in the test list): Qt
// doubles every window, and Double Size has nothing to add.
TEST_F(DoubleSizeTest, OnA2xScreenTheItemIsCheckedAndDisabledAndTheChoiceWaits)
{
    ASSERT_GE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2);
    settings().writeString("DoubleSize", "off");
    // A place stored on a screen of large pixels runs off this one.
    settings().writeInteger("FormLeft", 450);
    settings().writeInteger("FormTop", 330);
    open(std::nullopt);
    QAction* item = part<QAction>(*form, "DoubleSize1");
    EXPECT_TRUE(item->isChecked()) << "the skin is shown doubled";
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(form->frameGeometry()))
        << "kept on the screen as any doubled window: " << form->frameGeometry().x() << ","
        << form->frameGeometry().y() << " on " << screen.width() << "x" << screen.height();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(form->size(), QSize(200, 120)) << "in the window's own pixels";
    xtool("xdotool", {"key", "ctrl+d"});
    runEventsFor(300);
    EXPECT_EQ(form->size(), QSize(200, 120));
    EXPECT_EQ(settings().readString("DoubleSize"), "off") << "the choice for a 1x screen stays";
    EXPECT_TRUE(item->isChecked());
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnOwnDisplay<TApplication>(argc, argv);
}
