// What needs a real X server: the notification-area icons in a real tray
// host, and the shaped window's outline (Xvfb and trayer, started by this
// test program before Qt connects; Qt's offscreen platform ignores masks).
#include "app/application.h"
#include "app/vimboform.h"
#include "app/vimboformprobe.h"
#include "support/audiofixtures.h"
#include "support/dialogpilot.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/playerprocess.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "support/traydisplay.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"
#include "ui/trayicon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

using TrayTest = ReadyPlayerFixture;

TEST_F(TrayTest, IconsStandInTheTrayAndAnswerClicks)
{
    EXPECT_TRUE(part<TTrayIcon>(*form, "TrayIcon")->Visible()) << "the tray host took the icon";
    EXPECT_TRUE(part<TTrayIcon>(*form, "PrevTray")->Visible());
    EXPECT_TRUE(part<TTrayIcon>(*form, "NextTray")->Visible());

    form->show();
    runEventsFor(200);
    const QPoint where = form->pos();
    clickPart(part<TSkinButton>(*form, "TrayBtn")); // with a tray: hidden, not minimised
    runEventsFor(100);
    EXPECT_FALSE(form->isVisible());
    part<TTrayIcon>(*form, "TrayIcon")->Activate(QSystemTrayIcon::DoubleClick);
    runEventsFor(200);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), where) << "back at the same place";

    part<TTrayIcon>(*form, "TrayIcon")->Activate(QSystemTrayIcon::Context);
    runEventsFor(100);
    EXPECT_TRUE(part<QMenu>(*form, "MainMenu")->isVisible()) << "right click opens the main menu";
    part<QMenu>(*form, "MainMenu")->hide();

    form->close();
    EXPECT_FALSE(part<TTrayIcon>(*form, "TrayIcon")->Visible()) << "closing takes the icons away";
    EXPECT_FALSE(part<TTrayIcon>(*form, "NextTray")->Visible());
}

// The screen's pixel at `at`, read until it is `want` or `ms` have passed
// (the window system takes a new outline in its own time).
QColor screenPixelOnceItIs(QPoint at, const QColor& want, int ms = 3000)
{
    QColor seen;
    QElapsedTimer waited;
    waited.start();
    do {
        runEventsFor(100);
        seen = QColor(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(at));
    } while (seen != want && waited.elapsed() < ms);
    return seen;
}

TEST(ShapedWindow, OutlineFollowsTheMask)
{
    // A 200 x 100 picture: a blue body with a white (transparent) hole and
    // white corners cut off.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(qRgb(30, 60, 200));
    QPainter painter(&picture);
    painter.fillRect(80, 30, 40, 40, Qt::white);
    painter.fillRect(0, 0, 20, 20, Qt::white);
    painter.end();

    QTemporaryDir dir;
    const QString mask = dir.filePath("Shape.msk");
    TCoolForm::GenerateMaskFile(picture, 0xFFFFFF, mask);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(200, 100);
    auto* cool = new TCoolForm(&window);
    cool->SetPicture(picture);
    ASSERT_TRUE(cool->LoadMaskFile(mask));
    window.move(50, 50);
    window.show();
    runEventsFor(300);

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const auto at = [&](int x, int y) { return QColor(screen.pixel(50 + x, 50 + y)); };
    EXPECT_EQ(at(150, 50), QColor(30, 60, 200)) << "the body is drawn";
    EXPECT_EQ(at(100, 50), QColor(Qt::black)) << "the desktop shows through the hole";
    EXPECT_EQ(at(5, 5), QColor(Qt::black)) << "and through the cut corner";
    EXPECT_EQ(at(25, 5), QColor(30, 60, 200));

    // A mask without a region leaves the outline as it was.
    QFile empty(dir.filePath("Empty.msk"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(QByteArray(4, '\0'));
    empty.close();
    EXPECT_TRUE(cool->LoadMaskFile(empty.fileName()));
    runEventsFor(100);
    EXPECT_EQ(QColor(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(150, 100)),
              QColor(Qt::black));
    EXPECT_FALSE(cool->LoadMaskFile(dir.filePath("missing.msk")));

    // A region without pixels (a picture of only the transparent colour):
    // the window shows nothing at all.
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString nothing = dir.filePath("Nothing.msk");
    TCoolForm::GenerateMaskFile(blank, 0xFFFFFF, nothing);
    ASSERT_TRUE(cool->LoadMaskFile(nothing));
    EXPECT_EQ(screenPixelOnceItIs({50 + 150, 50 + 50}, Qt::black), QColor(Qt::black))
        << "the desktop shows where the body was";

    // A wider outline again (the transparent colour changed in an edit): the
    // picture, unchanged, fills it, though nothing else was repainted.
    ASSERT_TRUE(cool->LoadMaskFile(mask));
    EXPECT_EQ(screenPixelOnceItIs({50 + 150, 50 + 50}, QColor(30, 60, 200)), QColor(30, 60, 200))
        << "the body is drawn inside the new outline";
}

using MainWindowTest = ReadyPlayerFixture;

TEST_F(MainWindowTest, SkinOutlineShowsTheDesktopThrough)
{
    // Something behind the window whose colour must show through its holes.
    QWidget backdrop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    backdrop.setAutoFillBackground(true);
    backdrop.setPalette(QPalette(QColor(0, 200, 0)));
    backdrop.setGeometry(0, 100, 700, 500);
    backdrop.show();
    runEventsFor(200);

    form->move(60, 150);
    form->show(); // the built-in skin, white outside its rounded outline
    ASSERT_EQ(form->size(), QSize(449, 292));
    const QImage& picture = TVimboFormProbe::DefaultSkin(*form);
    // The title strip: only see-through buttons lie over the picture there.
    int holes = 0, mismatches = -1;
    QElapsedTimer waited;
    waited.start();
    while (mismatches != 0 && waited.elapsed() < 5000) { // until the window system has drawn it all
        runEventsFor(100);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        holes = 0, mismatches = 0;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const bool hole = picture.pixel(x, y) == qRgb(255, 255, 255);
                const QRgb want = hole ? qRgb(0, 200, 0) : picture.pixel(x, y);
                holes += hole;
                mismatches += QColor(screen.pixel(60 + x, 150 + y)).rgb() != QColor(want).rgb();
            }
        }
    }
    EXPECT_GT(holes, 100) << "the corners are cut";
    EXPECT_EQ(mismatches, 0)
        << "the desktop shows where the picture is white, the picture everywhere else";
}

TEST_F(MainWindowTest, AWiderOutlineOfTheWornSkinIsFilledWithItsPicture)
{
    // Navy, with a white corner: cut along navy, only the corner is left;
    // cut along white (an edit of the worn skin), all but the corner.
    const QString skins = options.folders.program + "Skins/";
    QImage picture(449, 292, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 128));
    QPainter(&picture).fillRect(0, 0, 21, 21, Qt::white);
    ASSERT_TRUE(picture.save(skins + "Navy.bmp", "BMP"));
    const auto transparent = [&](const char* colour) {
        makeFile(dir, "program/Skins/Navy.ssk",
                 QByteArray("[Images]\r\nMain=Navy.bmp\r\n[Colors]\r\nTransparent=") + colour +
                     "\r\n");
        QFile::remove(skins + "Navy.msk");
    };
    // Worn before: a skin of another size, so that the window is resized once.
    QImage other(520, 300, QImage::Format_RGB32);
    other.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(other.save(skins + "Other.bmp", "BMP"));
    makeFile(dir, "program/Skins/Other.ssk",
             "[Images]\r\nMain=Other.bmp\r\n[Colors]\r\nTransparent=16777215\r\n");
    form->move(60, 150);
    form->show();
    ASSERT_TRUE(form->ApplySkin("Other"));
    runEventsFor(300);
    transparent("8388608");
    ASSERT_TRUE(form->ApplySkin("Navy"));
    runEventsFor(300);
    transparent("16777215");
    ASSERT_TRUE(form->ApplySkin("Navy"));
    EXPECT_EQ(screenPixelOnceItIs({60 + 200, 150 + 10}, QColor(0, 0, 128)), QColor(0, 0, 128))
        << "the picture fills the wider outline";
}

TEST(PlayerProcess, WindowTitleIsTheTickerAlone)
{
    QTemporaryDir dir;
    QProcessEnvironment env = playerEnvironment(dir);
    // Playing: the ticker shows the track's name, which does not end with the program's.
    const QString tone = makeToneWav(dir.filePath("quiet tone.wav"), 20, {440});
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(VIMBO_EXECUTABLE, {tone});
    ASSERT_TRUE(player.waitForStarted());

    QStringList windows;
    QElapsedTimer waited;
    waited.start();
    while (windows.isEmpty() && waited.elapsed() < 20000) {
        QThread::msleep(100);
        windows = windowsOf(player.processId(), "449x292");
    }
    ASSERT_EQ(windows.size(), 1) << "the player's main window";
    const auto title = [&] {
        return xtool("xprop", {"-id", windows[0], "_NET_WM_NAME"}).trimmed();
    };
    QStringList titles;
    for (waited.restart();
         waited.elapsed() < 10000 && !titles.value(0).contains("Tone", Qt::CaseInsensitive);
         QThread::msleep(100))
        titles = QStringList{title()};
    for (int i = 0; i < 4; ++i, QThread::msleep(150))
        titles << title();
    player.kill();
    player.waitForFinished();
    // What the desktop shows is the ticker's text, nothing added to it.
    ASSERT_TRUE(titles[0].contains("Tone", Qt::CaseInsensitive)) << titles[0].toStdString();
    for (const QString& t : titles) {
        EXPECT_TRUE(t.startsWith("_NET_WM_NAME(UTF8_STRING) = \"")) << t.toStdString();
        EXPECT_FALSE(t.contains("Vimbo Media Player")) << t.toStdString();
    }
}

TEST(PlayerProcess, ALyricLineAppearsAtTheTopCentreOfTheScreen)
{
    QTemporaryDir dir;
    QProcessEnvironment env = playerEnvironment(dir);
    env.insert("SDL_AUDIODRIVER", "dummy");
    const QString tone = makeToneWav(dir.filePath("Sung.wav"), 20, {440});
    QFile lrc(dir.filePath("Sung.lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write("[00:01.00]A line sung one second in\r\n");
    lrc.close();
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(VIMBO_EXECUTABLE, {tone});
    ASSERT_TRUE(player.waitForStarted());

    // A window of the player's, on screen, its top edge 10 pixels down and
    // its middle at the screen's.
    static const QRegularExpression line(R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    QString found;
    QElapsedTimer waited;
    for (waited.start(); found.isEmpty() && waited.elapsed() < 20000; QThread::msleep(100)) {
        for (const QString& l : xtool("xwininfo", {"-root", "-children"}).split('\n')) {
            const QRegularExpressionMatch m = line.match(l);
            if (!m.hasMatch() || m.captured(5).toInt() != 10 ||
                std::abs(m.captured(4).toInt() + m.captured(2).toInt() / 2 - screenWidth / 2) > 1)
                continue;
            if (xtool("xprop", {"-id", m.captured(1), "_NET_WM_PID"})
                    .contains(" = " + QString::number(player.processId())) &&
                xtool("xwininfo", {"-id", m.captured(1)}).contains("IsViewable"))
                found = m.captured(1);
        }
    }
    player.kill();
    player.waitForFinished();
    EXPECT_FALSE(found.isEmpty()) << "no lyric pop-up at the top of the screen";
}

TEST(PlayerProcess, AWindowDraggedByItsPictureIsRememberedWhereItWasLeft)
{
    QTemporaryDir dir;
    QProcess player;
    player.setProcessEnvironment(playerEnvironment(dir));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(VIMBO_EXECUTABLE, QStringList{});
    ASSERT_TRUE(player.waitForStarted());
    QStringList windows;
    QElapsedTimer waited;
    for (waited.start(); windows.isEmpty() && waited.elapsed() < 20000; QThread::msleep(100))
        windows = windowsOf(player.processId(), "449x292");
    ASSERT_EQ(windows.size(), 1);
    const auto place = [&] {
        static const QRegularExpression corner(
            R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+))");
        const QRegularExpressionMatch m = corner.match(xtool("xwininfo", {"-id", windows[0]}));
        return QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    };
    RegistryKey settings(RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName),
                         kSettingsKeyPath);
    const QPoint before = place();
    QThread::msleep(1000); // start-up's own writes are done

    // Pressed on the picture beside the logo, dragged in steps, let go.
    const QPoint grip = before + QPoint(300, 20);
    xtool("xdotool",
          {"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        xtool("xdotool", {"mousemove", QString::number(grip.x() - 8 * step),
                          QString::number(grip.y() + 5 * step)});
    xtool("xdotool", {"mouseup", "1"});
    const QPoint after = before + QPoint(-80, 50);
    for (waited.restart(); place() != after && waited.elapsed() < 5000;)
        QThread::msleep(100);
    ASSERT_EQ(place(), after) << "the drag moved the window";
    for (waited.restart();
         settings.readInteger("FormLeft") != after.x() && waited.elapsed() < 5000;)
        QThread::msleep(100);
    // Read while the player still runs: nothing at exit is needed for it.
    EXPECT_EQ(settings.readInteger("FormLeft"), after.x());
    EXPECT_EQ(settings.readInteger("FormTop"), after.y());

    // Dragged again and ended at once (logout, kill): still remembered.
    const QPoint grip2 = after + QPoint(300, 20);
    xtool("xdotool",
          {"mousemove", QString::number(grip2.x()), QString::number(grip2.y()), "mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        xtool("xdotool", {"mousemove", QString::number(grip2.x() + 6 * step),
                          QString::number(grip2.y() - 3 * step)});
    xtool("xdotool", {"mouseup", "1"});
    const QPoint last = after + QPoint(60, -30);
    for (waited.restart(); place() != last && waited.elapsed() < 5000;)
        QThread::msleep(20);
    ASSERT_EQ(place(), last) << "the drag moved the window";
    player.terminate();
    ASSERT_TRUE(player.waitForFinished(10000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << "closed as Exit closes it";
    EXPECT_EQ(settings.readInteger("FormLeft"), last.x());
    EXPECT_EQ(settings.readInteger("FormTop"), last.y());
}

TEST(PlayerProcess, TrayIconsFollowATrayHostThatComesLateAndGoes)
{
    // A display of this test's own, with no tray host yet.
    QProcess xvfb;
    const int number = startXvfb(xvfb);
    ASSERT_GE(number, 0) << "Xvfb did not start";
    const QString display = ":" + QString::number(number);
    QTemporaryDir dir;
    QProcessEnvironment env = playerEnvironment(dir);
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DBUS_SESSION_BUS_ADDRESS"); // the X tray, not a bus one
    const auto x = [&](const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(VIMBO_EXECUTABLE, QStringList{});
    ASSERT_TRUE(player.waitForStarted());
    const QString pid = QString::number(player.processId());
    const auto shown = [&] {
        return x("xdotool", {"search", "--onlyvisible", "--pid", pid})
            .split('\n', Qt::SkipEmptyParts);
    };
    // Until `done` holds at two looks in a row: a window the player maps
    // and maps again at its start is seen settled, not in between.
    const auto until = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        int inARow = 0;
        while (inARow < 2 && waited.elapsed() < 20000) {
            inARow = done() ? inARow + 1 : 0;
            if (inARow < 2)
                QThread::msleep(100);
        }
        return inARow == 2;
    };
    ASSERT_TRUE(until([&] { return shown().size() == 1; })) << "the main window alone";
    const QString window = shown().value(0);
    const auto viewable = [&] { return x("xwininfo", {"-id", window}).contains("IsViewable"); };
    // The skin's minimise button.
    const auto minimise = [&] {
        x("xdotool", {"mousemove", "--window", window, "406", "27", "click", "1"});
        QThread::msleep(500);
    };
    QProcess trayer;
    trayer.setProcessEnvironment(env);
    const auto startTrayer = [&] {
        trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                "--width", "120"});
        return trayer.waitForStarted();
    };

    // No host: minimising cannot hide the window.
    minimise();
    EXPECT_TRUE(viewable()) << "hidden with no icon to bring it back";
    // A host that starts later gets the three icons, and minimising hides.
    ASSERT_TRUE(startTrayer());
    EXPECT_TRUE(until([&] { return shown().size() == 4; })) << "the icons did not dock";
    minimise();
    EXPECT_FALSE(viewable()) << "hidden in the tray";
    // The host goes away: the window comes back, and is no longer hidden.
    trayer.kill();
    trayer.waitForFinished();
    EXPECT_TRUE(until(viewable)) << "a window hidden behind a tray that went away";
    minimise();
    EXPECT_TRUE(viewable());
    // And the icons dock again in the next host.
    ASSERT_TRUE(startTrayer());
    EXPECT_TRUE(until([&] { return shown().size() == 4; }));

    player.kill();
    player.waitForFinished();
    trayer.kill();
    trayer.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
}

// A second start hands over `file`, whose taking-in opens a dialog; the
// second start is killed while the dialog waits, then the dialog is answered.
// Says what went wrong, or nothing.
QString answerADialogAfterTheSecondStartWasKilled(const QTemporaryDir& dir, const QString& file)
{
    QProcessEnvironment env = playerEnvironment(dir);
    // Freed memory is overwritten at once (the thread cache would keep it
    // intact), so that an object used after it was deleted is more likely to
    // crash without the address sanitizer too.
    env.insert("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0");
    env.insert("MALLOC_PERTURB_", "165");
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(VIMBO_EXECUTABLE, QStringList{});
    if (!player.waitForStarted())
        return "the player did not start";
    const auto visible = [&] {
        return xtool("xdotool",
                     {"search", "--onlyvisible", "--pid", QString::number(player.processId())})
            .split('\n', Qt::SkipEmptyParts);
    };
    QElapsedTimer waited;
    for (waited.start();
         windowsOf(player.processId(), "449x292").isEmpty() && waited.elapsed() < 20000;)
        QThread::msleep(100);
    const QStringList before = visible();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(VIMBO_EXECUTABLE, {file});
    second.waitForStarted();
    QString dialog;
    for (waited.restart(); dialog.isEmpty() && waited.elapsed() < 20000; QThread::msleep(100)) {
        for (const QString& w : visible())
            if (!before.contains(w))
                dialog = w;
    }
    QString fault;
    if (before.isEmpty()) {
        fault = "the player showed no window";
    } else if (dialog.isEmpty()) {
        fault = "no dialog came";
    } else {
        second.kill();
        second.waitForFinished();
        QThread::msleep(300);
        // Answered once it has the keyboard (a fresh display takes a moment).
        for (waited.restart(); visible().contains(dialog) && waited.elapsed() < 10000;) {
            xtool("xdotool", {"windowfocus", "--sync", dialog});
            xtool("xdotool", {"key", "Escape"});
            QThread::msleep(300);
        }
        if (visible().contains(dialog))
            fault = "the dialog took no answer";
        // (QProcess learns of an end only while it is waited for.)
        else if (player.waitForFinished(1000))
            fault = QString("the player ended: exit status %1, code %2")
                        .arg(player.exitStatus())
                        .arg(player.exitCode());
    }
    second.kill();
    second.waitForFinished();
    player.kill();
    player.waitForFinished();
    return fault;
}

TEST(PlayerProcess, ADialogAnsweredAfterTheSecondStartGaveUpLeavesThePlayerRunning)
{
    // A lyric file with no track beside it asks which track it belongs to;
    // a skin whose picture is missing says so.
    const struct
    {
        const char* name;
        QByteArray content;
    } files[] = {{"look/Look.ssk", "[Colors]\nBackground=#112233\n"},
                 {"lonely/lonely.lrc", "[00:01.00]lonely\r\n"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const QString file = makeFile(dir, QString("music/") + f.name, f.content);
        EXPECT_EQ(answerADialogAfterTheSecondStartWasKilled(dir, file), QString());
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnOwnDisplayWithTray<TApplication>(argc, argv);
}
