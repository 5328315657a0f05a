/*
 * Tests for the player's start-up, each driving a TVimboForm built by the PlayerFixture's create()
 * while a dialog pilot records every message box (text, icon, frame) and answers from its queued
 * answers or its other hook. Settings are written to the fixture's store before create(), because
 * the start-up reads them as it runs. The tests check the order and number of first-run dialogs,
 * how a failing step stops the later ones, the decoder library and font files, stored levels,
 * files handed over, and playlist renumbering. The last tests call the pure helpers for window
 * placement and error reports directly, with worked numbers.
 */
#include "app/errorreport.h"
#include "app/vimboform.h"
#include "app/vimboformprobe.h"
#include "app/windowplacement.h"
#include "editors/attachform.h"
#include "platform/errors.h"
#include "support/audiofixtures.h"
#include "support/dialogpilot.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/skincontrols.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace vimbo;

namespace {

// The two hints and the logo hint are only prefixes and are matched with startsWith; kAssociate is
// compared whole, and kServerFailed is compared with the port and "..." appended to it.
const QString kServerHint =
    "Dear first time user,\n\nIf you want other people to know which track you are";
const QString kAssociate =
    "Do you want to associate media files, skins and lyrics with the Vimbo Media player?";
const QString kLogoHint =
    "Dear first time user,\n\nYou can click on the vimbo logo to popup a main menu";
const QString kServerFailed = "Couldn't start the NP Image server at port ";
const QString kSoundFailed =
    "Failure while initializing the sound player!\nIf you keep having this problem, "
    "try rebooting your computer...";

using StartupTest = PlayerFixture;

// The first form lives in its own scope so it is destroyed before the second start. The second
// start reads FirstRun2 "no", which the first one wrote.
TEST_F(StartupTest, FirstRunAsksThreeThingsInOrderAndOnlyOnce)
{
    {
        auto form = create();
        EXPECT_TRUE(TVimboFormProbe::FirstRun(*form));
        // On failure every recorded dialog text is printed, separated by dashes, so a wrong count
        // shows what actually came up.
        ASSERT_EQ(pilot.seen.size(), 3u) << pilot.texts().join("\n---\n").toStdString();
        EXPECT_TRUE(pilot.seen[0].text.startsWith(kServerHint));
        // The port is read back from the form's own image server, so the hint is checked against
        // whatever port that server really holds.
        EXPECT_TRUE(pilot.seen[0].text.contains(
            QString("http://ip_address:%1/.").arg(TVimboFormProbe::ImageServer(*form).Port())));
        EXPECT_EQ(pilot.seen[1].text, kAssociate);
        EXPECT_EQ(pilot.seen[1].icon, QMessageBox::Question);
        EXPECT_TRUE(pilot.seen[2].text.startsWith(kLogoHint));
        // The first two come before the window has its place: they stand in
        // the middle of the screen, not at the unplaced window's corner.
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The dialogs at indexes 0 and 1 must have their frame centre within a Manhattan distance
        // of 2 pixels of the available screen's centre. The small tolerance allows for halving odd
        // sizes.
        for (int i : {0, 1})
            EXPECT_LE((pilot.seen[i].frame.center() - middle).manhattanLength(), 2)
                << i << ": " << pilot.seen[i].frame.center().x() << ","
                << pilot.seen[i].frame.center().y();
        EXPECT_TRUE(TVimboFormProbe::ImageServer(*form).IsActive());
        EXPECT_EQ(settings().readString("FirstRun2"), "no");
        // The desktop file in the fixture's xdg-data folder is the visible result of accepting the
        // association question.
        EXPECT_TRUE(QFile::exists(dir.filePath("xdg-data/applications/vimbo.desktop")))
            << "Yes associates";
    }
    // Clearing the record means the second start's dialogs are counted on their own.
    pilot.seen.clear();
    auto again = create();
    EXPECT_FALSE(TVimboFormProbe::FirstRun(*again));
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("\n").toStdString();
}

TEST_F(StartupTest, ServerThatCannotStartIsReportedFirstAndStartUpGoesOn)
{
    // Listening on port 0 lets the system pick a free port. That port is then held, so the
    // player's image server cannot bind it.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    options.imageServerPort = occupant.serverPort();
    pilot.answers = {QMessageBox::No};
    auto form = create();
    ASSERT_EQ(pilot.seen.size(), 3u) << pilot.texts().join("\n---\n").toStdString();
    // The text is the fixed prefix, the port number and "...". For port 40000 that gives "...at
    // port 40000...".
    EXPECT_EQ(pilot.seen[0].text, kServerFailed + QString::number(occupant.serverPort()) + "...");
    EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(pilot.seen[1].text, kAssociate);
    EXPECT_TRUE(pilot.seen[2].text.startsWith(kLogoHint));
    EXPECT_FALSE(TVimboFormProbe::ImageServer(*form).IsActive());
    // The player is still created after the server failure, so that failure does not end the
    // start-up.
    EXPECT_TRUE(form->Player.PlayerCreated());
}

// With FirstRun2 set to "no" no first-run dialog appears, so an empty record means no step failed.
TEST_F(StartupTest, WritesTheThreeFilesOnceAndLoadsTheLibrary)
{
    settings().writeString("FirstRun2", "no");
    auto form = create();
    EXPECT_FALSE(form->TerminateRequested());
    EXPECT_EQ(TVimboFormProbe::DecoderPath(*form), options.folders.data + "mp3dec.dll");
    EXPECT_TRUE(form->Player.PlayerCreated());
    EXPECT_EQ(form->Player.GetVersion(0), 1);
    EXPECT_EQ(form->Player.Priority(), 5u);
    for (const char* name : {"mp3dec.dll", "Fonts/Vimbo_font1.ttf", "Fonts/Vimbo_font2.ttf"})
        EXPECT_TRUE(QFile::exists(options.folders.data + name)) << name;
    EXPECT_TRUE(QDir(options.folders.program + "Skins").exists());
    EXPECT_TRUE(QDir(options.folders.program + "Lyrics").exists());
    // The two written font files must also be registered: their family names appear in Qt's font
    // database.
    EXPECT_TRUE(QFontDatabase::families().contains("QSwitch Ax"));
    EXPECT_TRUE(QFontDatabase::families().contains("Seraphic Organism"));
    EXPECT_TRUE(pilot.seen.empty());
}

// The Skin setting names Glass, and its three files exist only in the shipped folder. After the
// start they must also be in the program's Skins folder.
TEST_F(StartupTest, InstalledSkinsReachTheSkinsFolderBeforeTheSkinIsPutOn)
{
    settings().writeString("FirstRun2", "no");
    settings().writeString("Skin", "Glass");
    options.folders.shippedSkins = dir.filePath("share/vimbo/Skins/");
    QDir().mkpath(options.folders.shippedSkins);
    for (const char* ext : {".ssk", ".bmp", ".msk"})
        QFile::copy(QString(VIMBO_ASSETS "/skins/Glass") + ext,
                    options.folders.shippedSkins + "Glass" + ext);
    auto form = create();
    form->show();
    runEventsFor(50);
    for (const char* ext : {".ssk", ".bmp", ".msk"})
        EXPECT_TRUE(QFile::exists(options.folders.program + "Skins/Glass" + ext)) << ext;
    // The size 480x288 is the copied Glass skin's, which tells it apart from the built-in skin.
    EXPECT_EQ(form->size(), QSize(480, 288)) << "the copied skin is worn, not the built-in one";
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("\n").toStdString();
}

// Each case plants a file named mp3dec.dll with an old modification time. Afterwards the contents
// must always equal the built library, and only a rewrite moves the time off longAgo.
TEST_F(StartupTest, LibraryOfAnotherBuildIsReplaced)
{
    settings().writeString("FirstRun2", "no");
    QFile built(VIMBO_DECODER_LIBRARY);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray ours = built.readAll();
    QByteArray sameSize = ours;
    // Inverting every bit of the middle byte keeps the size but changes the contents, so a size
    // check alone would leave this file in place.
    sameSize[sameSize.size() / 2] = char(~sameSize[sameSize.size() / 2]);
    const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    const struct
    {
        const char* name;
        QByteArray found;
        bool replaced;
    } cases[] = {
        {"another size", "not a shared library", true},
        {"the same size, other bytes", sameSize, true},
        {"the same bytes", ours, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pilot.seen.clear();
        QTemporaryDir data; // a path of its own: the loader would hand back a library it holds
        options.folders.data = data.path() + "/";
        QFile found(options.folders.data + "mp3dec.dll");
        ASSERT_TRUE(found.open(QIODevice::WriteOnly));
        found.write(c.found);
        // The old timestamp is the marker: a file that was not rewritten keeps exactly longAgo.
        ASSERT_TRUE(found.setFileTime(longAgo, QFileDevice::FileModificationTime));
        found.close();

        auto form = create();
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("\n").toStdString();
        EXPECT_TRUE(form->Player.PlayerCreated());
        ASSERT_TRUE(found.open(QIODevice::ReadOnly));
        EXPECT_TRUE(found.readAll() == ours);
        // The identical file is left alone, while both differing files are rewritten.
        EXPECT_EQ(QFileInfo(found).lastModified() != longAgo, c.replaced);
        found.close();
    }
}

// A folder at the library's path can be neither overwritten nor loaded. Start-up then shows only
// the sound failure, asks to terminate, writes no fonts and sets no Opened value, so it stops
// right after the library step.
TEST_F(StartupTest, UnloadableLibraryEndsStartUpBeforeTheFonts)
{
    settings().writeString("FirstRun2", "no");
    // A folder of that name: it cannot be replaced, nor loaded.
    QDir().mkpath(options.folders.data + "mp3dec.dll/inside");

    auto form = create();
    ASSERT_EQ(pilot.texts(), QStringList{kSoundFailed});
    EXPECT_TRUE(form->TerminateRequested());
    EXPECT_FALSE(QFile::exists(options.folders.data + "Fonts/Vimbo_font1.ttf"));
    EXPECT_FALSE(settings().valueExists("Opened"));
    EXPECT_TRUE(QFileInfo(options.folders.data + "mp3dec.dll/inside").isDir()) << "left as it was";
}

// A plain file sits where the data folder should be, so creating mp3dec.dll inside it fails. The
// queued No declines the report's closing question about sending an email.
TEST_F(StartupTest, UnwritableDataFolderShowsTheErrorAndRunsNoLaterStep)
{
    settings().writeString("FirstRun2", "no");
    QFile blocker(dir.filePath("data")); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pilot.answers = {QMessageBox::No};

    auto form = create();
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains("Message: Cannot create file \"" +
                                            options.folders.data + "mp3dec.dll\""))
        << pilot.seen[0].text.toStdString();
    EXPECT_TRUE(pilot.seen[0].text.contains("ClassName: EFCreateError"));
    // Unlike the unloadable library, this failure does not request termination, yet no player is
    // created and no later step runs.
    EXPECT_FALSE(form->Player.PlayerCreated());
    EXPECT_FALSE(form->TerminateRequested());
    EXPECT_FALSE(settings().valueExists("Opened"));
}

// Volume is stored as a string while start-up reads it as an integer. That read raises
// ERegistryException, which the error report names together with its message.
TEST_F(StartupTest, SettingOfTheWrongTypeStopsAtThatStep)
{
    settings().writeString("FirstRun2", "no");
    settings().writeString("Volume", "50");
    pilot.answers = {QMessageBox::No};
    auto form = create();
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains(
        "Message: Invalid data type for 'Volume'\nClassName: ERegistryException"));
    EXPECT_TRUE(form->Player.PlayerCreated()) << "steps before the failing read ran";
    EXPECT_FALSE(settings().valueExists("Opened")) << "steps after it did not";
}

// Each case gets its own config folder and registry, so values written by one case never reach the
// next. The form is built directly and FormCreate is called on it.
TEST_F(StartupTest, StoredLevelsAndSwitches)
{
    struct Case
    {
        const char* name;
        std::function<void(RegistryKey&)> store;
        std::function<void(const TVimboForm&)> check;
    };
    const Case cases[] = {
        {"fresh account: defaults", [](RegistryKey&) {},
         [](const TVimboForm& f) {
             EXPECT_EQ(f.Playback.VolumeLevel, 50);
             EXPECT_EQ(f.Tones.Level(Tone::Bass), 80);
             EXPECT_EQ(f.Tones.Level(Tone::Treble2), 80);
             EXPECT_FALSE(f.Playback.RepeatOn);
             EXPECT_FALSE(f.Playback.ShuffleOn);
             EXPECT_FALSE(part<QAction>(f, "OnTop")->isChecked());
             EXPECT_FALSE(f.windowFlags() & Qt::WindowStaysOnTopHint);
         }},
        {"zero means missing, other values unaltered",
         [](RegistryKey& k) {
             k.writeInteger("Volume", 0);
             k.writeInteger("Mid", 0);
             k.writeInteger("Bass", 170);
             k.writeInteger("Treble", -3);
         },
         [](const TVimboForm& f) {
             EXPECT_EQ(f.Playback.VolumeLevel, 50);
             EXPECT_EQ(f.Tones.Level(Tone::Mid), 80);
             EXPECT_EQ(f.Tones.Level(Tone::Bass), 170);
             EXPECT_EQ(f.Tones.Level(Tone::Treble), -3);
         }},
        {"switches compare exactly",
         [](RegistryKey& k) {
             k.writeString("Repeat1", "On");
             k.writeString("Shuffle", "on");
             k.writeString("OnTop", "on");
         },
         [](const TVimboForm& f) {
             EXPECT_FALSE(f.Playback.RepeatOn);
             EXPECT_TRUE(f.Playback.ShuffleOn);
             EXPECT_TRUE(part<QAction>(f, "OnTop")->isChecked());
             EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        options.folders.config = config.path() + "/";
        RegistryKey key(RegistryDatabase::open(options.folders.config + kRegistryFileName),
                        kSettingsKeyPath);
        key.writeString("FirstRun2", "no");
        c.store(key);
        TVimboForm form(options, key.database());
        form.FormCreate();
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("\n").toStdString();
        c.check(form);
        // Volume and Bass are vertical sliders and Track is horizontal in every case, whatever was
        // stored.
        EXPECT_TRUE(part<TSkinSlider>(form, "Volume")->isVertical() &&
                    part<TSkinSlider>(form, "Bass")->isVertical() &&
                    !part<TSkinSlider>(form, "Track")->isVertical());
        // After FormCreate the title is the default, and the ticker, position and length all start
        // at 1.
        EXPECT_EQ(form.Playback.CurrentTitle, "Vimbo Media Player");
        EXPECT_EQ(form.Playback.TickerPos, 1);
        EXPECT_EQ(form.Playback.PositionMs, 1);
        EXPECT_EQ(form.Playback.LengthMs, 1);
    }
}

// The command-line song becomes playlist entry 1 and the current item. Each later hand-over goes
// through the Opened value and OpenPassedFile.
TEST_F(StartupTest, PassedFilesByExtension)
{
    settings().writeString("FirstRun2", "no");
    const auto makeFile = [&](const QString& name, const QByteArray& content) {
        return ::makeFile(dir, "incoming/" + name, content);
    };
    options.arguments = QStringList{makeFile("song.mp3", "ID3")};
    auto form = create();
    EXPECT_TRUE(TVimboFormProbe::OpenOnShow(*form));
    EXPECT_EQ(settings().readString("Opened"), options.arguments[0]);
    EXPECT_EQ(settings().readInteger("LastPlItem"), 1);
    EXPECT_EQ(RegistryKey(store(), kPlaylistKeyPath).readString("1"), options.arguments[0]);
    EXPECT_EQ(form->Playback.CurrentIndex, 1);

    const struct
    {
        QString path;
        qint32 lastPlItem;
        QString copiedTo;
    } handedOver[] = {
        {makeFile("two words & more.wav", "RIFF"), 2, {}},
        {makeFile("LOUD.MP3", "ID3"), 3, {}}, // extensions in any case
        {makeFile("track01.cda", "CDDA"), 4, {}},
        {makeFile("Look.ssk", "[Colors]"), 4, options.folders.program + "Skins/Look.ssk"},
        {makeFile("song.sly", "[Lyrics]"), 4, options.folders.program + "Lyrics/song.sly"},
        {makeFile("notes.txt", "text"), 4, {}},
    };
    // The lyric file is not attached to anything: the attach dialog asks.
    QStringList asked;
    // The other hook handles modal windows that are not message boxes. For the attach dialog it
    // records the lyric name and presses Button1.
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            asked << attach->LyricLabel->text();
            attach->Button1->click();
        }
    };
    for (const auto& h : handedOver) {
        SCOPED_TRACE(h.path.toStdString());
        settings().writeString("Opened", h.path);
        form->OpenPassedFile(false, false);
        EXPECT_EQ(settings().readInteger("LastPlItem"), h.lastPlItem);
        EXPECT_EQ(settings().readString("Opened"), h.path) << "the hand-over value is not cleared";
        if (!h.copiedTo.isEmpty()) {
            EXPECT_TRUE(QFile::exists(h.copiedTo));
        }
    }
    // Only the lyric file raised the attach dialog, and it did so exactly once.
    EXPECT_EQ(asked, QStringList{"song.sly"});
    // With Reindex the list is rebuilt: renumbered in path order, shown in the tree.
    form->OpenPassedFile(true, false);
    const RegistryKey entries(store(), kPlaylistKeyPath);
    EXPECT_EQ(entries.readString("1"), dir.filePath("incoming/LOUD.MP3"));
    EXPECT_EQ(entries.readString("2"), dir.filePath("incoming/song.mp3"));
    EXPECT_EQ(entries.readString("3"), dir.filePath("incoming/track01.cda"));
    EXPECT_EQ(entries.readString("4"), dir.filePath("incoming/two words & more.wav"));
    const QAbstractItemModel* model = part<QTreeView>(*form, "Playlist")->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), "incoming");
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 4);

    // A skin already in the program's folder is kept, not replaced.
    QFile mine(options.folders.program + "Skins/Look.ssk");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("[Colors]\nBackground=#112233\n");
    mine.close();
    settings().writeString("Opened", dir.filePath("incoming/Look.ssk"));
    form->OpenPassedFile(false, false);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "[Colors]\nBackground=#112233\n");
    // The handed-over skin has no picture in the Skins folder: said each time it is applied.
    ASSERT_EQ(pilot.seen.size(), 2u);
    EXPECT_EQ(pilot.texts().value(0),
              "A needed file from skin \"Look\" is missing!\nIf you have downloaded this "
              "file, please download it again...");
}

// Entries 4 and 9 with LastPlItem 9 leave a gap in the numbering. The handed a.wav sorts first, so
// after renumbering it is entry 1 and stays current.
TEST_F(StartupTest, HandedOverFileStaysCurrentThroughTheRenumbering)
{
    settings().writeString("FirstRun2", "no");
    auto form = create();
    RegistryKey entries(store(), kPlaylistKeyPath);
    QDir().mkpath(dir.filePath("music"));
    entries.writeString("4", makeToneWav(dir.filePath("music/b.wav"), 0.2, {440}));
    entries.writeString("9", makeToneWav(dir.filePath("music/c.wav"), 0.2, {440}));
    settings().writeInteger("LastPlItem", 9);
    const QString handed = makeToneWav(dir.filePath("music/a.wav"), 0.2, {440});

    form->OpenFileMessage(handed); // stored as 10, started, then renumbered first
    EXPECT_EQ(entries.readString("1"), handed);
    EXPECT_EQ(form->Playback.CurrentIndex, 1);

    // Every later rebuild keeps it too; a file that went away leaves none current.
    form->Playback.CurrentIndex = 3;
    QFile::remove(dir.filePath("music/a.wav"));
    form->RefreshList();
    EXPECT_EQ(entries.readString("2"), dir.filePath("music/c.wav"));
    EXPECT_EQ(form->Playback.CurrentIndex, 2);
    form->Playback.CurrentIndex = 1;
    QFile::remove(dir.filePath("music/b.wav"));
    form->RefreshList();
    EXPECT_EQ(form->Playback.CurrentIndex, 0);
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("\n").toStdString();
}

TEST_F(StartupTest, ErrorInAHandlerIsShownAndThePlayerGoesOn)
{
    settings().writeString("FirstRun2", "no");
    auto form = create();
    pilot.answers = {QMessageBox::No};
    bool laterEventRan = false;
    // The throw comes from inside an event handler. The later timer proves the event loop carries
    // on, and the queued No declines the mail offer.
    QTimer::singleShot(0, form.get(), [] { throw EReadError("Stream read error & more"); });
    QTimer::singleShot(20, form.get(), [&] { laterEventRan = true; });
    QElapsedTimer clock;
    clock.start();
    // Events are processed in 10 ms slices until the flag is set or 5 seconds have passed.
    while (!laterEventRan && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(laterEventRan);
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_EQ(pilot.seen[0].text, errorReportText("Stream read error & more", "EReadError"));
}

// placeMainWindow returns (left, top). A zero edge centres that axis with truncated halves: 1280/2
// - 449/2 = 640 - 224 = 416. An edge at or past the screen's right or bottom moves the window back
// by its own size: 1024 - 289 = 735. Values just inside, and negative values, are kept as saved.
TEST(WindowPlacement, SavedEdgesOnAScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize window(449, 289);
    const struct
    {
        const char* name;
        int top, left;
        QPoint expected; // (left, top)
    } cases[] = {
        {"both zero: centred", 0, 0, {640 - 224, 512 - 144}},
        {"top zero only", 0, 100, {100, 368}},
        {"left zero only", 200, 0, {416, 200}},
        {"kept as saved", 30, 40, {40, 30}},
        {"top past the bottom", 5000, 40, {40, 1024 - 289}},
        {"top exactly at the bottom", 1024, 40, {40, 735}},
        {"left at the right edge", 30, 1280, {1280 - 449, 30}},
        {"just inside stays", 1023, 1279, {1279, 1023}},
        {"negative edges are kept", -20, -300, {-300, -20}},
    };
    // The odd-size check that follows truncates each half on its own: 1025/2 - 101/2 = 512 - 50.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeMainWindow(c.top, c.left, screen, window), c.expected);
    }
    // Odd sizes: each half truncates on its own.
    EXPECT_EQ(placeMainWindow(0, 0, QRect(0, 0, 1025, 769), QSize(101, 51)),
              QPoint(512 - 50, 384 - 25));

    // A primary screen right of and below the desktop's origin.
    const QRect moved(1920, 200, 1280, 1024);
    // The same rules measured from this screen's own origin and far edges (3200, 1224). A left of
    // 100 lies on a screen to its left and is kept, because only the far edges are checked.
    const struct
    {
        const char* name;
        int top, left;
        QPoint expected;
    } offset[] = {
        {"centred on it", 0, 0, {1920 + 640 - 224, 200 + 512 - 144}},
        {"kept on it", 300, 2000, {2000, 300}},
        {"past its bottom and right", 1224, 3200, {3200 - 449, 1224 - 289}},
        {"inside its far edges stays", 1223, 3199, {3199, 1223}},
        {"on the screen to its left stays", 300, 100, {100, 300}},
    };
    for (const auto& c : offset) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeMainWindow(c.top, c.left, moved, window), c.expected);
    }
}

// Far edges here are 3200 and 1024. A window at x 2800 and 898 wide overruns, so it moves to 3200
// - 898 = 2302. A window too large for the area is placed at the area's near corner (1920, 30).
TEST(WindowPlacement, KeepInsideMovesAsLittleAsItTakesAndShowsTheCornerOfWhatCannotFit)
{
    // An area that does not start at (0, 0): a second screen, a panel above.
    const QRect area(1920, 30, 1280, 994);
    const struct
    {
        const char* name;
        QRect window;
        QPoint expected;
    } cases[] = {
        {"inside stays", {2000, 100, 898, 584}, {2000, 100}},
        {"touching the far edges stays", {3200 - 898, 1024 - 584, 898, 584}, {2302, 440}},
        {"past the right edge", {2800, 100, 898, 584}, {2302, 100}},
        {"past the bottom right corner", {2800, 700, 898, 584}, {2302, 440}},
        {"off the near edges", {1800, 0, 898, 584}, {1920, 30}},
        {"wider and taller than the area", {2500, 500, 1400, 1100}, {1920, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keepInside(c.window, area), c.expected);
    }
}

// The message cases carry &, #, ?, %, a fake "body=" query, non-ASCII letters, quotes and angle
// brackets. All of them must survive encoding into the mailto query.
TEST(ErrorReport, TextAndEncodedMailLink)
{
    const QString text = errorReportText("Invalid data type for 'Volume'", "ERegistryException");
    EXPECT_TRUE(
        text.startsWith("An error was raised while trying to start the application!\n\n"
                        "Message: Invalid data type for 'Volume'\nClassName: ERegistryException\n\n"
                        "To help us solve to solve this error"));
    EXPECT_TRUE(text.endsWith("etcetra...\nWould you like to send an email now?"));

    const struct
    {
        QString message;
        QString className;
    } cases[] = {
        {"Access violation", "EAccessViolation"},
        {"Tom & Jerry #1? 100% sure", "EReadError"},
        {"a=b&body=spoofed", "std::runtime_error"},
        {"Ünïcödé \"quotes\" <tag>", "E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const QUrl url = errorReportMailUrl(c.message, c.className);
        ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
        EXPECT_EQ(url.scheme(), "mailto");
        const QString encoded = QString::fromLatin1(url.toEncoded());
        // No raw space may remain in the encoded URL.
        EXPECT_FALSE(encoded.contains(' '));
        const QUrlQuery query(url);
        // Exactly two query items show that an & or = inside the message is encoded and cannot add
        // an item of its own.
        EXPECT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
                  "Vimbo Player - Error: " + c.message + " (" + c.className + ")");
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
                  "Please explain shortly what you were doing before the error was raised:");
    }
}

// The program's own exception classes are named bare, while standard ones keep their "std::"
// prefix.
TEST(ErrorReport, ClassNamesOfOursAndOthers)
{
    EXPECT_EQ(exceptionClassName(ERegistryException("x")), "ERegistryException");
    EXPECT_EQ(exceptionClassName(EFCreateError("x")), "EFCreateError");
    EXPECT_EQ(exceptionClassName(std::out_of_range("x")), "std::out_of_range");
}

} // namespace
