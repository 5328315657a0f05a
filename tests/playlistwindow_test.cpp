// Adding a folder tree to a player run as a process of its own on a real X
// server (Xvfb, started by this program before Qt connects), driven with
// real clicks and keys: what the status window shows while the tree is
// searched, and closing the player half-way through.
#include "playlist/playliststore.h"
#include "support/playerprocess.h"
#include "support/xdisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace vimbo;

namespace {

// 20,000 folders, one track in each: the search takes a while, the adding longer.
const QString& bigTree()
{
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString r = dir.filePath("Music");
        for (int a = 0; a < 200; ++a) {
            for (int b = 0; b < 100; ++b) {
                const QString folder = QString("%1/Artist %2/Album %3").arg(r).arg(a).arg(b);
                QDir().mkpath(folder);
                QFile(folder + "/Track.mp3").open(QIODevice::WriteOnly);
            }
        }
        return r;
    }();
    return root;
}

// A player process whose folder dialog offers `folder`, its main window shown.
class PlayerWithATree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString db = dir.filePath("config/") + kRegistryFileName;
        QProcessEnvironment env = playerEnvironment(dir);
        env.insert("SDL_AUDIODRIVER", "dummy");
        RegistryKey(RegistryDatabase::open(db), kSettingsKeyPath)
            .writeString("LastDir", bigTree() + "/");
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.start(VIMBO_EXECUTABLE, QStringList{});
        ASSERT_TRUE(player.waitForStarted());
        QElapsedTimer waited;
        for (waited.start(); mainWindow.isEmpty() && waited.elapsed() < 20000; QThread::msleep(100))
            mainWindow = windowsOf(player.processId(), "449x292").value(0);
        ASSERT_FALSE(mainWindow.isEmpty()) << "the player's main window";
    }
    void TearDown() override
    {
        ::kill(pid_t(player.processId()), SIGCONT);
        player.kill();
        player.waitForFinished();
    }

    // "Add > Directory...": the Open button, the menu's first item, and the
    // folder dialog confirmed with the folder it offers. `whileSearching`, when
    // given, runs while the player is held still (SIGSTOP) during the search;
    // it is asked again at a later moment until it says true.
    void addTheTree(const std::function<bool()>& whileSearching = {})
    {
        xtool("xdotool", {"mousemove", "--window", mainWindow, "155", "145", "click", "1"});
        QThread::msleep(300);
        xtool("xdotool", {"key", "Down", "Return"});
        QElapsedTimer waited;
        for (waited.start(); visible().size() < 2 && waited.elapsed() < 10000;)
            QThread::msleep(50);
        const QStringList shown = visible();
        ASSERT_EQ(shown.size(), 2) << "the folder dialog";
        const QString main = QString::number(mainWindow.toULongLong(nullptr, 16));
        const QString dialog = shown.value(shown.value(0) == main ? 1 : 0);
        // Confirmed once it has the keyboard (a fresh display takes a moment).
        for (waited.restart(); visible().contains(dialog) && waited.elapsed() < 10000;) {
            xtool("xdotool", {"windowfocus", "--sync", dialog});
            xtool("xdotool", {"key", "Return"});
            // In the search: the dialog gone, the status window up a moment
            // (the window system maps it a little before the player can
            // paint it), nothing added yet.
            QElapsedTimer spin, up;
            for (spin.start(); whileSearching && lastPlItem() == 0 && spin.elapsed() < 10000;) {
                const bool statusUp = !visible().contains(dialog) && visible().size() == 2;
                if (statusUp && !up.isValid())
                    up.start();
                if (!statusUp || up.elapsed() < 50)
                    continue;
                if (holdStill() && lastPlItem() == 0 && whileSearching())
                    return;
                ::kill(pid_t(player.processId()), SIGCONT);
                QThread::msleep(1);
            }
            QThread::msleep(500);
        }
        ASSERT_FALSE(visible().contains(dialog)) << "the folder dialog took the folder";
    }
    // Whether the player has a folder of the tree open.
    bool searching()
    {
        const QDir fds(QString("/proc/%1/fd").arg(player.processId()));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(bigTree() + "/"))
                return true;
        return false;
    }
    // Stops the player and waits until it stands still.
    bool holdStill()
    {
        ::kill(pid_t(player.processId()), SIGSTOP);
        QFile stat(QString("/proc/%1/stat").arg(player.processId()));
        for (int i = 0; i < 1000; ++i, QThread::usleep(100)) {
            stat.open(QIODevice::ReadOnly);
            const QByteArray line = stat.readAll();
            stat.close();
            if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
                return true;
        }
        return false;
    }
    QStringList visible()
    {
        return xtool("xdotool",
                     {"search", "--onlyvisible", "--pid", QString::number(player.processId())})
            .split('\n', Qt::SkipEmptyParts);
    }
    QList<std::pair<qint32, QString>> entries()
    {
        auto db = RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName);
        PlaylistStore store(RegistryKey(db, kSettingsKeyPath), RegistryKey(db, kPlaylistKeyPath));
        return store.ReadEntries(INT_MAX);
    }
    qint32 lastPlItem()
    {
        return RegistryKey(RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName),
                           kSettingsKeyPath)
            .readInteger("LastPlItem");
    }

    QTemporaryDir dir;
    QProcess player;
    QString mainWindow;
};

// A light background (the black of the bare screen shows through an
// unpainted window), and the label's dark text on it.
bool showsText(const QImage& shot)
{
    if (shot.size() != QSize(250, 66))
        return false;
    QHash<QRgb, int> colours;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++colours[shot.pixel(x, y) | 0xff000000];
    const QRgb background =
        *std::max_element(colours.keyBegin(), colours.keyEnd(),
                          [&](QRgb a, QRgb b) { return colours[a] < colours[b]; });
    int textPixels = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        textPixels += qGray(it.key()) < qGray(background) - 80 ? it.value() : 0;
    return qGray(background) > 150 && textPixels > 50;
}

TEST_F(PlayerWithATree, TheStatusWindowShowsItsTextWhileTheTreeIsSearched)
{
    // Held in the middle of the search, where the player runs no window events.
    bool held = false, shows = false;
    addTheTree([&] {
        held = true;
        const QString status = windowsOf(player.processId(), "250x66").value(0);
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(status.toULongLong(nullptr, 16)).toImage();
        shows = !status.isEmpty() && showsText(shot);
        return true;
    });
    ::kill(pid_t(player.processId()), SIGCONT);
    ASSERT_TRUE(held) << "the player was never held in its search";
    EXPECT_TRUE(shows) << "the status window is blank during the search";
}

TEST_F(PlayerWithATree, ClosingThePlayerDuringAnAddEndsItAndKeepsTheEntriesSoFar)
{
    addTheTree();
    QElapsedTimer waited;
    for (waited.start(); lastPlItem() < 100 && waited.elapsed() < 30000;)
        QThread::msleep(20);
    ASSERT_GE(lastPlItem(), 100) << "the adding began";
    // The skin's close button.
    xtool("xdotool", {"mousemove", "--window", mainWindow, "431", "27", "click", "1"});
    ASSERT_TRUE(player.waitForFinished(60000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    // Ended before all of the tree was in; what is in is whole: entries 1..k
    // without gaps, in the tree's order.
    const auto added = entries();
    EXPECT_LT(added.size(), 20000) << "the add went on to its end after the window closed";
    EXPECT_EQ(lastPlItem(), added.size());
    for (qsizetype i = 0; i < added.size(); ++i) {
        ASSERT_EQ(added[i].first, i + 1);
        ASSERT_TRUE(added[i].second.startsWith(bigTree() + "/Artist "))
            << added[i].second.toStdString();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnOwnDisplay<QApplication>(argc, argv);
}
