// Files and folders dropped on the player's window from a file manager: a
// real XDND drag, made by an X client of the test's own on a thread, onto the
// main window under Xvfb.
#include "app/application.h"
#include "app/vimboform.h"
#include "playlist/playliststore.h"
#include "settings/registry.h"
#include "support/audiofixtures.h"
#include "support/encodedfixtures.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "support/xdisplay.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"
#include "ui/startupscherm.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <future>

#include "support/xdndsource.h"

using namespace vimbo;

namespace {

// Counts the status windows shown anywhere in the program.
class StatusWindowWatch : public QObject
{
public:
    StatusWindowWatch() { qApp->installEventFilter(this); }
    ~StatusWindowWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;
    std::function<void()> onShown; // runs as the window shows, before its work

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TStartupScherm*>(watched)) {
            ++shown;
            if (onShown)
                onShown();
        }
        return false;
    }
};

// Where on the window the drop lands.
enum class Over { Playlist, Picture, Button };

struct DropCase
{
    const char* name;
    QStringList dropped; // names under the music folder, or URLs with a scheme
    Over over;
    bool accepted;      // the pointer shows the drop is taken
    QStringList stored; // the entries afterwards, in order
    QString plays;      // "" when nothing plays
    bool statusWindow;  // a folder's scan showed its status window
};

const DropCase kCases[] = {
    {"FilesOfSeveralKinds",
     {"one.mp3", "notes.txt", "Zoë two.flac", "three.ogg", "four.wav"},
     Over::Playlist,
     true,
     {"one.mp3", "Zoë two.flac", "three.ogg", "four.wav"},
     "one.mp3",
     false},
    {"AFolder", {"album"}, Over::Picture, true, {"album/A.wav", "album/b.mp3"}, "", true},
    {"FilesAndAFolderInTheirOrder",
     {"four.wav", "album", "one.mp3"},
     Over::Button,
     true,
     {"four.wav", "album/A.wav", "album/b.mp3", "one.mp3"},
     "four.wav",
     true},
    {"APlaylistFileAmongFiles",
     {"four.wav", "mix.m3u8"},
     Over::Playlist,
     true,
     {"four.wav", "three.ogg", "album/b.mp3"},
     "four.wav",
     false},
    {"OnlyUnplayableFiles", {"notes.txt", "clip.m4a"}, Over::Playlist, false, {}, "", false},
    {"TheLocalHostNamed",
     {"file://localhost{root}one.mp3", "file://{host}{root}four.wav"},
     Over::Playlist,
     true,
     {"one.mp3", "four.wav"},
     "one.mp3",
     false},
    {"AnotherSchemeOrHost",
     {"https://example.com/one.mp3", "sftp://example.com/album",
      "file://elsewhere.example{root}one.mp3"},
     Over::Picture,
     false,
     {},
     "",
     false},
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class DropFixture : public ReadyPlayerFixture
{
protected:
    // The music folder: files of every played kind, others, and a folder.
    QString music()
    {
        const QString m = dir.filePath("music/");
        QDir().mkpath(m + "album");
        QDir().mkpath(m + "big");
        const QString wav = makeToneWav(m + "four.wav", 0.5, {440});
        makeMp3(wav, m + "one.mp3");
        encode(Encoded::Flac, wav, m + "Zoë two.flac");
        encode(Encoded::Vorbis, wav, m + "three.ogg");
        makeMp3(wav, m + "album/b.mp3");
        QFile::copy(wav, m + "album/A.wav");
        writeBytes(m + "album/cover.jpg", "not a picture");
        writeBytes(m + "notes.txt", "a note");
        writeBytes(m + "clip.m4a", "not played here");
        writeBytes(m + "mix.m3u8", "#EXTM3U\r\nthree.ogg\r\nalbum/b.mp3\r\nnotes.txt\r\n");
        return m;
    }

    QPoint pointOver(Over over) const
    {
        switch (over) {
        case Over::Playlist: {
            QWidget* list = part<QTreeView>(*form, "Playlist");
            return list->mapToGlobal(list->rect().center());
        }
        case Over::Button: {
            QWidget* play = part<TSkinButton>(*form, "PlayBtn");
            return play->mapToGlobal(play->rect().center());
        }
        case Over::Picture:
            break;
        }
        return form->mapToGlobal(QPoint(300, 20)); // beside the logo, no control there
    }

    QStringList storedEntries(const QString& root)
    {
        QStringList entries;
        PlaylistStore list(settings(), RegistryKey(store(), kPlaylistKeyPath));
        for (const auto& [index, path] : list.ReadEntries(list.LastPlItem()))
            entries << QString(path).remove(root);
        return entries;
    }

    // A file manager's list of `names` under `root`; a name with a scheme is a
    // URL, in which {root} stands for the folder and {host} for this machine's name.
    static QByteArray uriList(const QString& root, const QStringList& names)
    {
        QByteArray uris;
        for (QString n : names) {
            n.replace("{root}", QUrl::fromLocalFile(root).path(QUrl::FullyEncoded))
                .replace("{host}", QSysInfo::machineHostName());
            uris +=
                (n.contains(':') ? QUrl(n) : QUrl::fromLocalFile(root + n)).toEncoded() + "\r\n";
        }
        return uris;
    }

    // From the window's picture to `at`, where it is let go.
    std::future<XdndOutcome> startDrag(QPoint at, const QByteArray& uris)
    {
        const QList<QPoint> path{form->mapToGlobal(QPoint(20, 20)), at};
        return std::async(std::launch::async, dragAndDrop, ulong(form->winId()), path, uris, 10000);
    }

    // The window's events run until the drag is over.
    static XdndOutcome finish(std::future<XdndOutcome>& drag)
    {
        while (drag.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return drag.get();
    }

    void showWindow()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};

class DropTest : public DropFixture, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(DropTest, TakesWhatThePlayerPlays)
{
    const DropCase& c = GetParam();
    const QString root = music();
    showWindow();
    StatusWindowWatch status;
    auto drag = startDrag(pointOver(c.over), uriList(root, c.dropped));
    const XdndOutcome outcome = finish(drag);
    runEventsFor(500); // the drop is added after it has ended

    ASSERT_EQ(outcome.answered, 2) << "the window answered each move of the drag";
    EXPECT_GT(outcome.dataRequests, 0) << "the window read the dropped list";
    EXPECT_EQ(outcome.accepted, c.accepted);
    EXPECT_EQ(outcome.finished, c.accepted) << "a refused drag is left, not dropped";
    EXPECT_EQ(outcome.finishedAccepted, c.accepted);
    EXPECT_EQ(storedEntries(root), c.stored);
    EXPECT_EQ(QString(form->Playback.CurrentPath()).remove(root), c.plays);
    if (!c.plays.isEmpty()) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return form->Playback.Active().State() == TransportState::Playing; }));
    }
    EXPECT_EQ(status.shown > 0, c.statusWindow);
}

// How the folder that is being added when a drop comes was chosen.
enum class FolderFrom { Drop, Menu };

void PrintTo(FolderFrom from, std::ostream* os)
{
    *os << (from == FolderFrom::Drop ? "dropped" : "from the menu");
}

class DropDuringAScan : public DropFixture, public ::testing::WithParamInterface<FolderFrom>
{
};

TEST_P(DropDuringAScan, IsAddedAfterTheFolderAndPlays)
{
    // A folder long enough to scan that a second drop comes while it is added
    // (window events run then); the second drop starts as its status window shows.
    const QString root = music();
    QStringList folder;
    for (int i = 0; i < 300; ++i)
        folder << writeBytes(root + QString("big/%1.mp3").arg(i, 3, 10, QChar('0')), "mp3");
    for (QString& f : folder)
        f.remove(root);
    showWindow();
    StatusWindowWatch status;
    std::future<XdndOutcome> second;
    status.onShown = [&] {
        if (!second.valid())
            second = startDrag(pointOver(Over::Playlist), uriList(root, {"one.mp3"}));
    };
    if (GetParam() == FolderFrom::Drop) {
        auto first = startDrag(pointOver(Over::Picture), uriList(root, {"big"}));
        ASSERT_TRUE(finish(first).finished);
    } else {
        pilot.other = [&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(root + "big");
                QMetaObject::invokeMethod(dialog, "accept");
            }
        };
        QTimer::singleShot(0, part<QAction>(*form, "Directory1"), &QAction::trigger);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.valid(); }));
    EXPECT_TRUE(finish(second).finishedAccepted) << "taken while the folder was added";
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedEntries(root).size() == 301; }, 20000));
    EXPECT_EQ(storedEntries(root), folder + QStringList{"one.mp3"});
    EXPECT_EQ(QString(form->Playback.CurrentPath()).remove(root), "one.mp3");
    EXPECT_EQ(status.shown, 1);
}

TEST_F(DropFixture, FilesDroppedOnAnEmptyListPlayInTurnFromTheFirst)
{
    // The first plays as it is added; continuous play goes on to the second,
    // not back to the first.
    const QString root = music();
    showWindow();
    QStringList started;
    const auto lyricLookUp = form->Playback.TrackStarted;
    form->Playback.TrackStarted = [&](const QString& path) {
        started << QString(path).remove(root);
        lyricLookUp(path);
    };
    form->Playback.CurrentIndex = 3; // as a cleared list leaves it
    auto drag = startDrag(pointOver(Over::Picture), uriList(root, {"four.wav", "one.mp3"}));
    ASSERT_EQ(finish(drag).finishedAccepted, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started.size() >= 2; }, 10000));
    EXPECT_EQ(started.mid(0, 2), QStringList({"four.wav", "one.mp3"}));
    form->Playback.TrackStarted = lyricLookUp;
}

INSTANTIATE_TEST_SUITE_P(Folders, DropDuringAScan,
                         ::testing::Values(FolderFrom::Drop, FolderFrom::Menu),
                         [](const auto& info) {
                             return std::string(info.param == FolderFrom::Drop ? "Dropped"
                                                                               : "FromTheMenu");
                         });

INSTANTIATE_TEST_SUITE_P(Drops, DropTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    return runTestsOnOwnDisplay<TApplication>(argc, argv);
}
