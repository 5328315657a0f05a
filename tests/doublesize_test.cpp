// Double Size, driven as a user drives it: Ctrl+D and clicks sent by xdotool
// to a window of this test program on an Xvfb of its own, and the screen's
// pixels read back.
#include "app/application.h"
#include "app/vimboform.h"
#include "skins/skinbitmap.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/playerprocess.h"
#include "support/testfiles.h"
#include "support/xdisplay.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"

#include <QAction>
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
    void open()
    {
        form = create();
        form->move(40, 40);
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

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnOwnDisplay<TApplication>(argc, argv);
}
