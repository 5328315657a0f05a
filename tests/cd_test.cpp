// Audio CD tracks in the main window: its ".cda" entries, the poll that
// shows the disc's time, the sound handed between the decoder and the
// disc, and the "Audio CD..." command. The device's own tests are in
// cddevice_test.cpp.
#include "app/vimboformprobe.h"
#include "playback/cdplayer.h"
#include "support/cdrecording.h"
#include "support/discimage.h"
#include "support/formparts.h"
#include "support/pictureclient.h"
#include "support/playerfixture.h"
#include "ui/skincontrols.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace vimbo;

namespace {

// The tone (of `tones`) that sounds in each output buffer of 16-bit stereo
// `pcm`: 0 for silence, -1 where two of them sound at once.
QList<int> tonesPerBuffer(const QByteArray& pcm, const QList<int>& tones)
{
    constexpr qsizetype kFrames = 1024; // the output's device buffer
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const qsizetype buffers = pcm.size() / 4 / kFrames;
    QList<QList<double>> strength(buffers);
    double loudest = 0;
    for (qsizetype b = 0; b < buffers; ++b) {
        for (int tone : tones) {
            strength[b] << toneStrength(samples + 2 * b * kFrames, kFrames, tone);
            loudest = std::max(loudest, strength[b].constLast());
        }
    }
    QList<int> heard;
    for (qsizetype b = 0; b < buffers; ++b) {
        int tone = 0;
        for (qsizetype t = 0; t < tones.size(); ++t) {
            // A fifth of the loudest tone: well above what leaks from one
            // tone into another's measure, well below any tone played.
            if (strength[b][t] > 0.2 * loudest)
                tone = tone == 0 ? tones[t] : -1;
        }
        heard << tone;
    }
    return heard;
}

} // namespace

class CdPlayerTest : public ReadyPlayerFixture
{
protected:
    CdPlayerTest() { pilot.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No}; }
    void TearDown() override { qputenv("SDL_AUDIODRIVER", "dummy"); }

    QString errorTexts() const { return pilot.texts().join(" | "); }
    QTemporaryDir media;
};

TEST_F(CdPlayerTest, ATrackStartsShowsItsTimeAndPausesStopsAndRestarts)
{
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    const QString track3 = cue + "/Track03.cda";
    const qint32 index = form->PlaylistView.AddPlaylistEntry(track3);
    form->Playback.CurrentIndex = index;
    form->Playback.PlayItem();
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), "Tone 3") << "its CD-Text title";
    EXPECT_EQ(form->Playback.MediaKind, mkCd);
    EXPECT_TRUE(form->Cd.IsOpen());
    ASSERT_TRUE(waitFor([&] { return part<QLabel>(*form, "TimeLabel")->text() == "00:01"; }))
        << part<QLabel>(*form, "TimeLabel")->text().toStdString();
    EXPECT_TRUE(form->Playback.IsPlaying);
    EXPECT_EQ(part<QLabel>(*form, "DurationLabel")->text(), "00:03") << "track 3's length";
    EXPECT_EQ(part<QLabel>(*form, "BitrateLabel")->text(), "-");
    EXPECT_EQ(form->Playback.LengthMs, 3000);
    EXPECT_EQ(form->Playback.PositionMs, 1000) << "seconds into the track, not into the disc";

    // Paused: the poll keeps IsPlaying and still shows the paused place.
    form->Playback.Pause();
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Paused; }));
    QTest::qWait(250);
    EXPECT_TRUE(form->Playback.IsPlaying);
    const QString pausedAt = part<QLabel>(*form, "TimeLabel")->text();
    QTest::qWait(1100);
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->text(), pausedAt);
    form->Playback.Pause();
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Playing; }));

    // Stop leaves the device open; Play starts the entry from its start.
    form->Playback.Stop();
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Stopped; }));
    QTest::qWait(150);
    EXPECT_FALSE(form->Playback.IsPlaying);
    EXPECT_TRUE(form->Cd.IsOpen());
    EXPECT_TRUE(form->Cd.Device().IsOpen());
    part<TSkinButton>(*form, "PlayBtn")->OnClick();
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Playing; }));
    EXPECT_LT(msfSectors(form->Cd.Device().Position()) - 450, 40) << "from the start of track 3";
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().toStdString();
}

TEST_F(CdPlayerTest, StopAfterATrackEndedEmptiesThePositionSlider)
{
    const QString cue = makeDiscImage(media.filePath("disc"), {440}, 3);
    form->Playback.PlayFile(cue + "/Track01.cda");
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 1000; }));
    TSkinSlider* slider = part<TSkinSlider>(*form, "Track");
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Stopped; }, 6000));
    EXPECT_GT(slider->value(), 0) << "the last place the poll showed";
    part<TSkinButton>(*form, "StopBtn")->OnClick();
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(form->Playback.PositionMs, 0);
}

TEST_F(CdPlayerTest, ADragOfThePositionSliderOutlastsThePollAndSeeksWhereItWasLet)
{
    const QString cue = makeDiscImage(media.filePath("disc"), {440, 1000}, 10);
    form->Playback.PlayFile(cue + "/Track01.cda");
    ASSERT_TRUE(
        waitFor([&] { return form->Playback.IsPlaying && form->Playback.LengthMs == 10000; }));
    TSkinSlider* slider = part<TSkinSlider>(*form, "Track");
    const int w = slider->width(), y = slider->height() / 2;
    ASSERT_GT(w, 10);
    const int x = w * 7 / 10;
    const qint32 dragged = qRound(x * 10.0 / w);
    const qint64 draggedMs = qRound(x * 10000.0 / w);

    // Pressed near the start, dragged, and held while the 100 ms poll runs
    // on the paused device a few times.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    ASSERT_TRUE(slider->isDragging());
    QTest::mouseMove(slider, QPoint(x, y));
    EXPECT_EQ(form->Playback.PositionMs, draggedMs);
    QTest::qWait(450);
    EXPECT_EQ(form->Cd.Device().Mode(), TCdMode::Paused);
    EXPECT_EQ(form->Playback.PositionMs, draggedMs) << "the poll left the dragged place alone";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));

    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().Mode() == TCdMode::Playing; }));
    const qint32 at = msfSectors(form->Cd.Device().Position());
    EXPECT_GE(at, dragged * kCdSectorsPerSecond);
    EXPECT_LT(at, (dragged + 1) * kCdSectorsPerSecond)
        << "the device plays from where the slider was let go";
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= dragged * 1000; }));
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().toStdString();
}

class CdSoundTest : public PlayerFixture
{
protected:
    CdSoundTest()
    {
        settings().writeString("FirstRun2", "no");
        pilot.answers = {QMessageBox::No};
    }
    void TearDown() override { qputenv("SDL_AUDIODRIVER", "dummy"); }
    QTemporaryDir media;
};

TEST_F(CdSoundTest, ABadNameStepsOnAndAnMp3AfterTheDiscIsHeardAlone)
{
    // The decoder takes its sound driver when it starts: the disk driver
    // from the start, for both.
    const QString out = useDiskAudio(media.filePath("out.raw"), false);
    const auto form = create();
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    form->PlaylistView.AddPlaylistEntry(media.filePath("Intro.cda"));
    form->PlaylistView.AddPlaylistEntry(cue + "/Track02.cda");
    form->Playback.CurrentIndex = 1;
    form->Playback.PlayItem();
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_EQ(pilot.seen[0].text,
              "The file \"Intro.cda\" is not a valid CDA file and/or has no valid "
              "filename.\nRemove it from your playlist if you don't want it to be played "
              "anymore...");
    EXPECT_EQ(form->Playback.CurrentIndex, 2) << "the next entry started";
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), "Tone 2");
    ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying; }));

    ASSERT_TRUE(waitFor([&] { return toneHeard(readAll(out), kTones) == 1000; }));

    // Track 1 of another disc is that disc's, not the open one's. (The one
    // output keeps its device, so all is written to one file: each part is
    // measured from where it starts.)
    const QString other = makeDiscImage(media.filePath("other"), {2500}, 2);
    qsizetype start = readAll(out).size();
    form->Playback.PlayFile(other + "/Track01.cda");
    ASSERT_TRUE(waitFor([&] {
        const QByteArray part = readAll(out).mid(start);
        return part.size() > 0 && toneHeard(part, kTones) == 2500;
    }));
    EXPECT_TRUE(form->Cd.IsOpen());

    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 2, {440}), media.filePath("song.mp3"));
    // An MP3 after it: the disc is stopped and closed first, and its sound
    // with it, so the decoder is heard alone.
    start = readAll(out).size();
    form->Playback.PlayFile(mp3);
    EXPECT_FALSE(form->Cd.IsOpen());
    ASSERT_TRUE(waitFor([&] { return !form->Cd.Device().IsOpen(); }));
    EXPECT_EQ(form->Playback.MediaKind, mkMp3);
    ASSERT_TRUE(waitFor([&] { return readAll(out).size() > start + 44100 * 4; }));
    form->Playback.Stop();
    const QByteArray heard = readAll(out).mid(start);
    EXPECT_EQ(toneHeard(heard, kTones), 440);
    EXPECT_EQ(toneHeard(heard, {1000, 2500}), 0) << "nothing of the discs";
}

TEST_F(CdSoundTest, ASwitchEndsOneEnginesSoundBeforeTheOtherStarts)
{
    // Both engines play through the decoder library's one output: a switch
    // replaces one stream with the other in it, and the device is never
    // handed over. Each output buffer takes 150 ms here, so a stream that
    // lingered after a switch would be plain to hear.
    const QString out = useDiskAudio(media.filePath("out.raw"), false);
    qputenv("SDL_DISKAUDIODELAY", "150");
    const auto form = create();
    QList<int> device; // the output's device: 1 opened, 0 closed
    form->Player.OnNotifyOutputState = [&](auto, int state) { device << state; };
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 3, {440}), media.filePath("song.mp3"));
    const auto playing = [&](int tone) {
        return waitFor([&] {
            return tonesPerBuffer(readAll(out), {1000, 440, 2500}).count(tone) >= 3;
        });
    };

    // CD to MP3: when the switch returns the disc's stream has left the output.
    form->Playback.PlayFile(cue + "/Track02.cda");
    ASSERT_TRUE(playing(1000));
    form->Playback.PlayFile(mp3);
    EXPECT_FALSE(form->Cd.Device().OutputOpen()) << "the disc still sounds while the MP3 starts";
    ASSERT_TRUE(playing(440));

    // MP3 to CD: the disc's stream replaces the decoder's file in the same output.
    form->Playback.PlayFile(cue + "/Track03.cda");
    ASSERT_TRUE(playing(2500));
    form->Playback.Stop();
    qunsetenv("SDL_DISKAUDIODELAY");
    EXPECT_TRUE(pilot.seen.empty());
    EXPECT_EQ(device, QList<int>{1}) << "one device, opened once, for both engines";

    // Heard in turn, never together: each tone gives way to the next for
    // good, and at most the buffer of each switch holds the end of one and
    // the start of the other.
    const QList<int> heard = tonesPerBuffer(readAll(out), {1000, 440, 2500});
    EXPECT_LE(heard.count(-1), 2);
    QList<int> order;
    for (int tone : heard) {
        if (tone > 0 && (order.isEmpty() || order.constLast() != tone))
            order << tone;
    }
    EXPECT_EQ(order, QList<int>({1000, 440, 2500}));
}

TEST_F(CdSoundTest, ACdTrackAfterAStoppedMp3TakesTheDecodersDevice)
{
    const QString out = useDiskAudio(media.filePath("out.raw"), false);
    const auto form = create();
    QList<int> device; // 1 opened, 0 closed
    form->Player.OnNotifyOutputState = [&](auto, int state) { device << state; };
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 2, {440}), media.filePath("song.mp3"));
    form->Playback.PlayFile(mp3);
    ASSERT_TRUE(waitFor([&] { return device == QList<int>{1}; }));
    form->Playback.Stop();
    QTest::qWait(200);
    EXPECT_EQ(device, QList<int>{1}) << "a stop keeps the device for the next start";

    // The stopped decoder's device is the disc's too: the track is heard,
    // and the device was neither closed nor opened again for it.
    const qsizetype start = readAll(out).size();
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    form->Playback.PlayFile(cue + "/Track02.cda");
    ASSERT_TRUE(waitFor([&] { return toneHeard(readAll(out).mid(start), kTones) == 1000; }));
    EXPECT_EQ(device, QList<int>{1});
}

TEST_F(CdPlayerTest, DevicesThatCannotOpenAreReportedAndTheWindowGoesOn)
{
    const QString noBin = makeDiscImage(media.filePath("nobin"), {440}, 1);
    QFile::remove(media.filePath("nobin/disc.bin"));
    part<QLabel>(*form, "FileLabel")->setText("before");
    // Started as a command would be: through the event loop, where the
    // application's error dialog catches what the start throws.
    QTimer::singleShot(0, form.get(), [&] { form->Playback.PlayFile(noBin + "/Track01.cda"); });
    ASSERT_TRUE(waitFor([&] { return !pilot.seen.empty(); })) << "no error was shown";
    EXPECT_TRUE(errorTexts().contains(noBin)) << errorTexts().toStdString();
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), "before") << "the labels keep their texts";
    EXPECT_FALSE(form->Cd.IsOpen());
    EXPECT_EQ(form->Playback.MediaKind, mkCd);

    // The poll does nothing, and Pause tells there is no device.
    QTest::qWait(250);
    QTimer::singleShot(0, form.get(), [&] { form->Playback.Pause(); });
    ASSERT_TRUE(waitFor([&] { return pilot.seen.size() >= 2; }));
    EXPECT_TRUE(pilot.seen[1].text.contains("No MCI device open"))
        << pilot.seen[1].text.toStdString();

    // A track beyond the disc: told, and nothing plays.
    const QString cue = makeDiscImage(media.filePath("disc"), {440}, 1);
    form->Playback.IsPaused = false;
    form->Playback.PlayFile(cue + "/Track07.cda");
    ASSERT_TRUE(waitFor([&] { return pilot.seen.size() >= 3; }));
    EXPECT_TRUE(pilot.seen[2].text.endsWith("has no track 7")) << pilot.seen[2].text.toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(form->Playback.IsPlaying);
    EXPECT_NE(form->Cd.Device().Mode(), TCdMode::Playing);
}

TEST_F(CdPlayerTest, APipeNamedLikeAnImageIsRefusedAndHoldsUpNothing)
{
    const QString pipe = media.filePath("pipe.cue");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Whatever opens the pipe for reading waits for a writer. Once a check
    // has failed, writers keep coming and going, so that readers stuck
    // there let the test end instead of hanging it.
    std::atomic<bool> done = false;
    std::thread writers;
    const auto letReadersGo = [&] {
        if (writers.joinable())
            return;
        writers = std::thread([&] {
            while (!done) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                QThread::msleep(20);
            }
        });
    };
    const auto stopWriters = qScopeGuard([&] {
        done = true;
        if (writers.joinable())
            writers.join();
    });

    CdDisc disc;
    QString error;
    auto read = std::async(std::launch::async, [&] { return readCdDisc(pipe, disc, error); });
    const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered)
        letReadersGo();
    EXPECT_TRUE(answered) << "reading the pipe as a disc waits for a writer";
    EXPECT_FALSE(read.get());
    EXPECT_EQ(error.toStdString(),
              ("Cannot open the CD \"" + pipe + "\": it is neither a drive nor a disc image")
                  .toStdString());

    // Started as a command: the message at once, through the error dialog.
    QTimer::singleShot(0, form.get(), [&] { form->Playback.PlayFile(pipe + "/Track01.cda"); });
    EXPECT_TRUE(waitFor([&] { return !pilot.seen.empty(); })) << "no error was shown";
    EXPECT_TRUE(errorTexts().contains(error)) << errorTexts().toStdString();
    EXPECT_FALSE(form->Cd.IsOpen());

    // The device's thread is free: a good image plays after it.
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    form->Playback.PlayFile(cue + "/Track02.cda");
    EXPECT_TRUE(waitFor([&] {
        return form->Cd.Device().Mode() == TCdMode::Playing &&
               form->Cd.Device().SectorsPlayed() > 0;
    })) << errorTexts().toStdString();
    EXPECT_EQ(form->Cd.Device().Disc().source, cue);

    // And the window closes: the device's thread ends. (After a failure
    // above a stuck reader is let go first, so that the test ends.)
    if (HasFailure())
        letReadersGo();
    form.reset();
}

TEST_F(CdPlayerTest, AudioCdAddsTheImagesTracksWithTheirTitles)
{
    const QString cue = makeDiscImage(media.filePath("My Disc"), {440, 1000}, 1, true);
    // No drive here: the command asks for an image.
    auto* timer = new QTimer(form.get());
    bool answered = false;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(cue);
        QMetaObject::invokeMethod(dialog, "accept");
        answered = true;
    });
    timer->start(10);
    part<QAction>(*form, "AudioCd2")->trigger(); // the main menu's Add
    ASSERT_TRUE(waitFor([&] {
        return answered &&
               PlaylistStore(form->SettingsKey(), form->PlaylistKey()).LastPlItem() == 2;
    }));
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(1), cue + "/Track01.cda");
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(2), cue + "/Track02.cda");
    EXPECT_EQ(part<QTreeView>(*form, "Playlist")->model()->index(0, 0).data().toString(),
              form->PlaylistView.MakeDisplayNames(cue + "/Track01.cda").folder);
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), "Tone 1") << "the first track plays";
    EXPECT_EQ(settings().readString("LastDir"), media.filePath("My Disc") + "/");

    // The pop-up over an entry names the track by its CD-Text title, also
    // after a rebuild (titles read again from the image).
    part<QTreeView>(*form, "Playlist")->expandAll();
    const QAbstractItemModel* model = part<QTreeView>(*form, "Playlist")->model();
    const QRect box =
        part<QTreeView>(*form, "Playlist")->visualRect(model->index(1, 0, model->index(0, 0)));
    form->ListMouseMove(box.center().x(), box.center().y());
    EXPECT_EQ(TVimboFormProbe::LastInfoText(*form), "Tone 2");
    form->RebuildPlaylist();
    EXPECT_EQ(PlaylistStore(form->SettingsKey(), form->PlaylistKey()).LastPlItem(), 2)
        << "the tracks outlive a rebuild";

    // The Open button's menu has it too.
    EXPECT_TRUE(
        part<QMenu>(*form, "AddMenu")->actions().contains(part<QAction>(*form, "AudioCd1")));
    EXPECT_EQ(part<QAction>(*form, "AudioCd1")->text(), "Audio &CD...");
}

namespace {

// Runs of the tones heard, in order: a tone that gives way to another or
// to a stretch of silence (the pause between two tracks) ends its run.
QList<int> tonesInTurn(const QList<int>& buffers)
{
    constexpr int kPause = 10; // buffers: about a quarter of a second
    QList<int> order;
    int silent = kPause;
    for (int tone : buffers) {
        if (tone == 0) {
            ++silent;
            continue;
        }
        if (order.isEmpty() || order.constLast() != tone || silent >= kPause)
            order << tone;
        silent = 0;
    }
    return order;
}

// "mm:ss" as seconds.
int labelSeconds(const QLabel* label)
{
    const QStringList parts = label->text().split(':');
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

} // namespace

TEST_F(CdSoundTest, ACdTrackEndsAtItsEndAndThePlaylistStepsOnAsAfterAnMp3)
{
    const QString out = useDiskAudio(media.filePath("out.raw"), false);
    const auto form = create();
    // One-second tracks of 440, 1000 and 2500 Hz; the MP3 sounds 700 Hz.
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 1);
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 1, {700}), media.filePath("song.mp3"));
    const QString track1 = cue + "/Track01.cda", track3 = cue + "/Track03.cda";
    const QList<int> tones = {440, 1000, 2500, 700};
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const struct
    {
        const char* what;
        QStringList entries;
        bool repeat, shuffle;
        QStringList started; // in turn, from a press of Play
        QList<int> heard;
    } cases[] = {
        {"in order, a CD track then an MP3",
         {track1, mp3},
         false,
         false,
         {track1, mp3},
         {440, 700}},
        {"an MP3 then a CD track then another",
         {mp3, track1, track3},
         false,
         false,
         {mp3, track1, track3},
         {700, 440, 2500}},
        {"the disc's last track", {track3, mp3}, false, false, {track3, mp3}, {2500, 700}},
        {"repeat", {track1, mp3}, true, false, {track1, track1}, {440, 440}},
        {"shuffle, the MP3 coming up", {track1, mp3}, false, true, {track1, mp3}, {440, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->PlaylistView.ClearPlaylist();
        for (const QString& entry : c.entries)
            form->PlaylistView.AddPlaylistEntry(entry);
        if (form->Playback.RepeatOn != c.repeat)
            QTest::mouseClick(part<TSkinButton>(*form, "RepeatBtn"), Qt::LeftButton);
        if (form->Playback.ShuffleOn != c.shuffle)
            QTest::mouseClick(part<TSkinButton>(*form, "ShuffleBtn"), Qt::LeftButton);
        form->Playback.CurrentIndex = 1; // what Play starts

        QStringList started;
        qsizetype lastStart = -1; // where in the recording the last one began
        const auto lyricLookUp = form->Playback.TrackStarted;
        form->Playback.TrackStarted = [&](const QString& path) {
            started << path;
            if (started.size() == c.started.size())
                lastStart = readAll(out).size();
            lyricLookUp(path);
        };
        // The last case's sound may still be on its way to the recording
        // after its Stop: what this case hears starts once the recording
        // is silent or no longer grows.
        waitFor(
            [&] {
                const qsizetype before = readAll(out).size();
                runEventsFor(100);
                const QByteArray now = readAll(out);
                return now.size() == before || toneHeard(now.right(4 * 4410), tones) == 0;
            },
            3000);
        const qsizetype from = readAll(out).size();
        QTest::mouseClick(part<TSkinButton>(*form, "PlayBtn"), Qt::LeftButton);
        ASSERT_EQ(started.size(), 1);
        // The coming-up entry is drawn at random: drawn again (a click on
        // its label) until it names the MP3.
        for (int draw = 0; c.shuffle && form->Playback.ComingUpIndex != 2 && draw < 200; ++draw) {
            QTest::qWait(2);
            QTest::mouseClick(part<QLabel>(*form, "ComingUpLabel"), Qt::LeftButton);
        }

        // The time shown stays within the track's length while the disc plays.
        QSet<QString> overruns;
        bool cdEndSeen = false; // the gap after a disc track, as the media bus reads it
        const bool allStarted = waitFor(
            [&] {
                if (form->Playback.MediaKind == mkCd &&
                    form->Playback.Active().State() == TransportState::Ended)
                    cdEndSeen = true;
                const int time = labelSeconds(part<QLabel>(*form, "TimeLabel"));
                const int length = labelSeconds(part<QLabel>(*form, "DurationLabel"));
                if (form->Playback.MediaKind == mkCd && length >= 0 && time > length)
                    overruns << part<QLabel>(*form, "TimeLabel")->text() + " on the label";
                if (form->Playback.MediaKind == mkCd &&
                    form->Playback.PositionMs > form->Playback.LengthMs)
                    overruns << QString::number(form->Playback.PositionMs) + " ms";
                return started.size() >= c.started.size() && lastStart >= 0 &&
                       toneHeard(readAll(out).mid(lastStart), tones) == c.heard.constLast();
            },
            15000);
        form->Playback.TrackStarted = lyricLookUp;
        part<TSkinButton>(*form, "StopBtn")->OnClick();
        ASSERT_TRUE(allStarted) << started.join(", ").toStdString();
        EXPECT_EQ(started.mid(0, c.started.size()), c.started);
        EXPECT_TRUE(overruns.isEmpty()) << overruns.values().join(", ").toStdString();
        // Every case has a disc track end before the last start.
        EXPECT_TRUE(cdEndSeen) << "a disc track's end is an end, not a stop";
        const QList<int> heard = tonesPerBuffer(readAll(out).mid(from), tones);
        EXPECT_EQ(tonesInTurn(heard), c.heard);
        if (!c.heard.contains(1000)) {
            EXPECT_EQ(heard.count(1000), 0) << "the disc played on into track 2";
        }
        EXPECT_EQ(heard.count(-1), 0) << "two tracks sounded together";
    }
    EXPECT_TRUE(pilot.seen.empty());
}

namespace {

// The JPEG of one raw answer of the picture server on `port`, fetched on a
// thread of its own while the window's event loop serves it.
QByteArray fetchPicture(quint16 port)
{
    auto fetched = std::async(std::launch::async, [port] { return fetchRawAnswer(port, 10000); });
    waitFor([&] { return fetched.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000);
    const QByteArray answer = fetched.get();
    return answer.left(answer.indexOf(QByteArray("\xFF\xD9"
                                                 "BM",
                                                 4)) +
                       2);
}

} // namespace

TEST_F(CdPlayerTest, ACdTracksTitleShowsWhereAFilesNameWould)
{
    const QString titled = makeDiscImage(media.filePath("titled"), {440, 1000}, 20);
    // The same disc without CD-Text: its tracks go by their file names.
    const QString untitled = makeDiscImage(media.filePath("untitled"), {440, 1000}, 20);
    QFile sheet(untitled);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QByteArray bare =
        sheet.readAll().replace("    TITLE \"Tone 1\"\n", "").replace("    TITLE \"Tone 2\"\n", "");
    sheet.close();
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write(bare);
    sheet.close();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(part<TSkinButton>(*form, "ShuffleBtn"), Qt::LeftButton);
    ASSERT_TRUE(form->Playback.ShuffleOn);

    const struct
    {
        QString disc;
        QString first, second; // the titles of its two tracks
    } cases[] = {{titled, "Tone 1", "Tone 2"}, {untitled, "Track01", "Track02"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        form->PlaylistView.ClearPlaylist();
        form->PlaylistView.AddPlaylistEntry(c.disc + "/Track01.cda");
        form->PlaylistView.AddPlaylistEntry(c.disc + "/Track02.cda");
        form->Playback.CurrentIndex = 1;
        QTest::mouseClick(part<TSkinButton>(*form, "PlayBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying; }));
        EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text().toStdString(), c.first.toStdString());
        for (int draw = 0; form->Playback.ComingUpIndex != 2 && draw < 200; ++draw) {
            QTest::qWait(2);
            QTest::mouseClick(part<QLabel>(*form, "ComingUpLabel"), Qt::LeftButton);
        }
        EXPECT_EQ(part<QLabel>(*form, "ComingUpLabel")->text().toStdString(),
                  ("Coming Up ::  " + c.second).toStdString());
        // The ticker scrolls the title through the window's title.
        EXPECT_TRUE(waitFor([&] { return form->windowTitle().startsWith(c.first); }, 12000))
            << form->windowTitle().toStdString();

        // The picture is drawn from a state naming the title, and is that
        // state's picture to the byte.
        const NowPlaying state = TVimboFormProbe::ImageServer(*form).CurrentState();
        EXPECT_EQ(state.trackLine,
                  form->PlaylistView.MakeDisplayNames(c.disc + "/Track01.cda").folder +
                      " :: " + c.first);
        EXPECT_EQ(fetchPicture(TVimboFormProbe::ImageServer(*form).Port()),
                  encodeJpeg(drawNowPlayingImage(state)));
        part<TSkinButton>(*form, "StopBtn")->OnClick();
    }
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().toStdString();
}

TEST_F(CdPlayerTest, CdTextTitlesShowAsWrittenInTheLabelsTheTickerAndThePicture)
{
    // Letters beyond ASCII in a UTF-8 sheet, and a title long enough for
    // the picture to cut, with what a file name's tidying would change.
    const QString world = "Café ☕ Ünïcödé 日本語 🎵";
    const QString written = "<b>bold</b> and_a-long title " + QString(100, 'x');
    const QString cue = makeDiscImage(media.filePath("disc"), {440, 1000}, 20);
    QFile sheet(cue);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QByteArray text = sheet.readAll()
                                .replace("Tone Disc", "Disque d’été")
                                .replace("Tone 1", world.toUtf8())
                                .replace("Tone 2", written.toUtf8());
    sheet.close();
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write(text);
    sheet.close();
    form->PlaylistView.AddPlaylistEntry(cue + "/Track01.cda");
    form->PlaylistView.AddPlaylistEntry(cue + "/Track02.cda");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Playback.CurrentIndex = 1;

    const QString folder = form->PlaylistView.MakeDisplayNames(cue + "/Track01.cda").folder;
    for (const QString& title : {world, written}) {
        SCOPED_TRACE(title.toStdString());
        QTest::mouseClick(part<TSkinButton>(*form, title == world ? "PlayBtn" : "NextBtn"),
                          Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying; }));
        // Whole, or cut to fit with "..." after it: never tidied or garbled.
        const auto asWritten = [&](const QString& shown) {
            return shown == title || (shown.endsWith("...") && title.startsWith(shown.chopped(3)));
        };
        EXPECT_TRUE(asWritten(part<QLabel>(*form, "FileLabel")->text()))
            << part<QLabel>(*form, "FileLabel")->text().toStdString();
        // The ticker scrolls it through the window's title, a round of
        // the text at a time.
        EXPECT_TRUE(waitFor([&] { return form->windowTitle().contains(title.left(24)); }, 20000))
            << form->windowTitle().toStdString();
        // The picture: the title as written, only cut to the view's width.
        const NowPlaying state = TVimboFormProbe::ImageServer(*form).CurrentState();
        ASSERT_TRUE(state.trackLine.startsWith(folder + " :: ")) << state.trackLine.toStdString();
        const QString shown = state.trackLine.mid(folder.size() + 4);
        EXPECT_TRUE(asWritten(shown)) << shown.toStdString();
        if (title == written) {
            EXPECT_LT(shown.size(), title.size()) << "cut to fit";
        }
        EXPECT_EQ(fetchPicture(TVimboFormProbe::ImageServer(*form).Port()),
                  encodeJpeg(drawNowPlayingImage(state)));
    }
    part<TSkinButton>(*form, "StopBtn")->OnClick();
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().toStdString();
}

TEST_F(CdPlayerTest, AfterALastEntryThatIsRefusedThePlayerStops)
{
    // Track 1 sounds and ends; the list's other entry names no track, and
    // stepping past it would come back to it: nothing plays any more.
    const QString cue = makeDiscImage(media.filePath("a"), {440}, 1);
    for (const QString& entry : {cue + "/Track01.cda", cue + "/Track09.cda"})
        form->PlaylistView.AddPlaylistEntry(entry);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(part<TSkinButton>(*form, "PlayBtn"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !pilot.seen.empty(); }, 15000)) << "the refusal is told";
    EXPECT_TRUE(waitFor([&] {
        return form->Playback.Active().State() == TransportState::Stopped &&
               !form->Playback.IsPlaying;
    })) << "the media bus and the ticker would say it plays on";
}

TEST_F(CdPlayerTest, ADataTrackOrOneBeyondTheDiscIsRefusedAndPlaybackStepsPastIt)
{
    // On the first disc tracks 1 and 2 sound, track 3 is data and there is
    // no track 9; a second disc follows in the list.
    const QString cue = makeDiscImage(media.filePath("a"), {440, 1000}, 1, true);
    const QString other = makeDiscImage(media.filePath("b"), {2500}, 2);
    const QStringList entries = {cue + "/Track02.cda", cue + "/Track03.cda", cue + "/Track09.cda",
                                 other + "/Track01.cda"};
    for (const QString& entry : entries)
        form->PlaylistView.AddPlaylistEntry(entry);
    QStringList listed;
    for (qint32 i = 1; i <= 4; ++i)
        listed << form->PlaylistView.ReadPlaylistEntry(i);
    ASSERT_EQ(listed, entries) << "the list keeps this order";
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QStringList started, labels;
    const auto lyricLookUp = form->Playback.TrackStarted;
    form->Playback.TrackStarted = [&](const QString& path) {
        started << path;
        lyricLookUp(path);
    };
    // While a refusal is told, nothing plays (the media bus would say so).
    QList<TransportState> whileTold;
    pilot.whileShown = [&] { whileTold << form->Playback.Active().State(); };
    QTest::mouseClick(part<TSkinButton>(*form, "PlayBtn"), Qt::LeftButton);
    // Track 2 plays to its end; the two after it are told of and passed.
    const bool reached = waitFor(
        [&] {
            const QString label = part<QLabel>(*form, "FileLabel")->text();
            if (labels.isEmpty() || labels.constLast() != label)
                labels << label;
            return started.size() >= 2 && form->Playback.IsPlaying;
        },
        15000);
    form->Playback.TrackStarted = lyricLookUp;
    ASSERT_TRUE(reached) << started.join(", ").toStdString();
    EXPECT_EQ(started, QStringList({entries[0], entries[3]})) << started.join(", ").toStdString();
    EXPECT_EQ(form->Playback.CurrentIndex, 4);
    EXPECT_EQ(labels, QStringList({"Tone 2", "Tone 1"}))
        << "never the refused tracks' names: " << labels.join(", ").toStdString();
    ASSERT_EQ(pilot.seen.size(), 2u) << errorTexts().toStdString();
    EXPECT_EQ(whileTold, QList<TransportState>(2, TransportState::Stopped));
    // Plain messages, not the report of an error the player did not expect.
    EXPECT_EQ(pilot.seen[0].text, "Track 3 is not an audio track of the CD \"" + cue + "\"");
    EXPECT_EQ(pilot.seen[1].text, "The CD \"" + cue + "\" has no track 9");
    ASSERT_TRUE(waitFor([&] { return form->Cd.Device().SectorsPlayed() > 10; }));
    EXPECT_EQ(form->Cd.Device().Disc().source, other);
    part<TSkinButton>(*form, "StopBtn")->OnClick();
}
