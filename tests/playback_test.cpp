// Playback control over a real store and the real decoder library.
#include "playback/playbackcontrol.h"
#include "playlist/displaynames.h"
#include "support/audiofixtures.h"
#include "support/encodedfixtures.h"
#include "support/qtprint.h"
#include "support/recordingtransport.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Keeps the last text given to each label instead of drawing it. FileLabelText gives back whatever
// SetFileLabel last wrote, so the control reads its own label back, starting from kFirstFileText.
struct RecordingView : PlaybackView
{
    QString file = PlaybackControl::kFirstFileText;
    QString comingUp;
    QString title;
    QString FileLabelText() const override { return file; }
    void SetFileLabel(const QString& text) override { file = text; }
    void SetComingUpLabel(const QString& text) override { comingUp = text; }
    void SetApplicationTitle(const QString& text) override { title = text; }
};

// The decoder library the player writes out of its executable, as built.
QString writtenLibrary()
{
    return QStringLiteral(VIMBO_DECODER_LIBRARY);
}

class PlaybackTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, not the order listed here. dir comes
    // first, so the database's folder exists. store, player and view are built before control,
    // which is handed them.
    PlaybackTest()
        : db(RegistryDatabase::open(dir.filePath("registry.db"))), settings(db, kSettingsKeyPath),
          entries(db, kPlaylistKeyPath), store(settings, entries),
          control(store, settings, player, view)
    {
        // SDL's dummy audio driver lets tracks play with no sound device. It is set before any
        // test body calls player.Init.
        qputenv("SDL_AUDIODRIVER", "dummy");
        player.Mp3DecPath = writtenLibrary();
        // Each decoder state reaches the control's decoder transport. Tests that record the states
        // install a handler of their own that forwards them too.
        player.OnNotifyPlayerState = [this](TMp3DecPlayer*, int state) {
            control.Decoder().PlayerStateReported(state);
        };
    }

    // Entries named trackN.mp3 at the given indices; LastPlItem as given.
    void seed(const QList<int>& indices, int last)
    {
        for (int i : indices)
            entries.writeString(QString::number(i), QString("/music/track%1.mp3").arg(i));
        settings.writeInteger("LastPlItem", last);
    }

    // Entries 1 and 2 as tones of the given lengths; the first is started and
    // played to its end (the decoder's states and each start recorded).
    void playFirstOfTwoToItsEnd(double firstSeconds, double secondSeconds, int pauseMs)
    {
        // The first tone is entry 1 and is started below. The second is entry 2, the last by
        // LastPlItem, so the first's end steps to it once the pause has run.
        entries.writeString("1", makeToneWav(audio.filePath("first.wav"), firstSeconds, {440}));
        entries.writeString("2", makeToneWav(audio.filePath("second.wav"), secondSeconds, {660}));
        settings.writeInteger("LastPlItem", 2);
        ASSERT_TRUE(player.Init());
        player.OnNotifyPlayerState = [this](TMp3DecPlayer*, int state) {
            states << state;
            control.Decoder().PlayerStateReported(state);
        };
        control.TrackStarted = [this](const QString& path) {
            started << QFileInfo(path).fileName();
        };
        // pauseMs is the wait between the first track's end and the second's start: the gap the
        // callers act in.
        control.EndOfTrackDelayMs = pauseMs;
        control.CurrentIndex = 1;
        control.PlayItem();
        clock.start();
        // Returns at the first end reported, or after 15 seconds. With pauseMs long enough, the
        // caller is then inside the pause and the second track has not yet started.
        while (!states.contains(MP3_PLAYER_STATE_EOS) && clock.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QTemporaryDir dir;
    QTemporaryDir audio;
    QList<int> states;
    QStringList started;
    QElapsedTimer clock;
    std::shared_ptr<RegistryDatabase> db;
    RegistryKey settings;
    RegistryKey entries;
    PlaylistStore store;
    TMp3DecPlayer player;
    RecordingView view;
    PlaybackControl control;
};

// Each row seeds a fresh list, sets the current entry and repeat, takes one step, and checks the
// new index and the file label. With entries 2 and 4 and LastPlItem 6, Next from 4 finds no entry
// up to 6 and stops at 6. The label is then empty because entry 6 does not exist.
TEST_F(PlaybackTest, StepsThroughPlaylistsWithGaps)
{
    enum Step { Next, Prev, EndOfTrack };
    const struct
    {
        const char* name;
        QList<int> indices;
        int last;
        int current;
        bool repeat;
        Step step;
        int expected;
    } cases[] = {
        {"next at the end starts the last again", {1, 2, 3}, 3, 3, false, Next, 3},
        {"previous at the start wraps", {1, 2, 3}, 3, 1, false, Prev, 3},
        {"next skips a gap", {1, 3}, 3, 1, false, Next, 3},
        {"previous skips a gap", {1, 3}, 3, 3, false, Prev, 1},
        {"next past trailing gaps stops at LastPlItem", {2, 4}, 6, 4, false, Next, 6},
        {"previous below the first wraps to LastPlItem", {2, 4}, 6, 2, false, Prev, 6},
        {"end of track goes on", {1, 2, 3}, 3, 1, false, EndOfTrack, 2},
        {"end of track with repeat replays", {1, 2, 3}, 3, 2, true, EndOfTrack, 2},
    };
    // The paths name no files: the decoder's refusal to open them, which
    // steps on past each, is not what these rows are about.
    player.OnNotifyNack = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared between rows: clear it.
        for (const QString& name : entries.valueNames())
            entries.deleteValue(name);
        seed(c.indices, c.last);
        control.CurrentIndex = c.current;
        control.RepeatOn = c.repeat;
        // A pause of ten milliseconds, so the 60 ms of events below carry the end of track through
        // to its step.
        control.EndOfTrackDelayMs = 10;
        if (c.step == Next)
            control.Next();
        else if (c.step == Prev)
            control.Prev();
        else {
            // The end is reported by hand, so no file needs to be decoded.
            control.Decoder().PlayerStateReported(MP3_PLAYER_STATE_EOS);
            runEventsFor(60);
        }
        EXPECT_EQ(control.CurrentIndex, c.expected);
        // The label is the file name tidied: "track3.mp3" is shown as "Track3".
        const QString expectedName =
            store.EntryExists(c.expected) ? QString("Track%1").arg(c.expected) : "";
        EXPECT_EQ(view.file, expectedName);
        if (store.EntryExists(c.expected)) {
            EXPECT_EQ(control.MediaKind, mkMp3);
        }
    }
}

// An empty list and a one-entry list both count as nothing to step to: Next, Prev and an end with
// repeat on each write kNoFiles. The store is not cleared between rows, so the second row adds
// entry 1 with LastPlItem 1.
TEST_F(PlaybackTest, NothingToStepTo)
{
    const struct
    {
        QList<int> indices;
        int last;
    } cases[] = {{{}, 0}, {{1}, 1}};
    for (const auto& c : cases) {
        seed(c.indices, c.last);
        // The label is set to other text before each step, so each check sees that step's own
        // write.
        view.file = "something";
        control.Next();
        EXPECT_EQ(view.file, PlaybackControl::kNoFiles);
        view.file = "something";
        control.Prev();
        EXPECT_EQ(view.file, PlaybackControl::kNoFiles);
        view.file = "something";
        control.RepeatOn = true;
        control.Decoder().PlayerStateReported(MP3_PLAYER_STATE_EOS);
        EXPECT_EQ(view.file, PlaybackControl::kNoFiles);
    }
}

TEST_F(PlaybackTest, PlaySelectedBeforeAnythingWasPlayed)
{
    control.PlaySelected();
    EXPECT_EQ(view.file, PlaybackControl::kNoFiles) << "an empty playlist";

    view.file = PlaybackControl::kFirstFileText;
    seed({3, 5}, 5);
    control.PlaySelected();
    // With nothing played yet, PlaySelected starts the lowest index that exists, here 3.
    // CurrentTitle keeps the file's base name as written, "track3", while the label shows it
    // tidied.
    EXPECT_EQ(control.CurrentIndex, 3) << "the first entry that exists";
    EXPECT_EQ(view.file, "Track3");
    EXPECT_EQ(control.CurrentTitle, "track3");
}

// The clock counts up from 1000, one value per read. Three draws give each of 1, 2 and 3 once, and
// ShuffleCount counts them. The fourth call starts a new cycle, emptying the count and the
// history, and may give any index from 0 to 3, where 0 is shown as None.
TEST_F(PlaybackTest, ShuffleDrawsACycleThenOneUncheckedNumber)
{
    seed({1, 2, 3}, 3);
    quint32 now = 1000;
    control.Random = ShuffleRandom([&now] { return now++; });
    control.ShuffleOn = true;
    QSet<int> drawn;
    for (int i = 0; i < 3; ++i) {
        control.ChooseComingUp();
        drawn << control.ComingUpIndex;
    }
    EXPECT_EQ(drawn, (QSet<int>{1, 2, 3}));
    EXPECT_EQ(control.ShuffleCount, 3);
    control.ChooseComingUp();
    EXPECT_GE(control.ComingUpIndex, 0);
    EXPECT_LE(control.ComingUpIndex, 3);
    EXPECT_EQ(control.ShuffleCount, 0) << "a new cycle begins";
    EXPECT_TRUE(control.ShuffleHistory.isEmpty());
    const QString expected = control.ComingUpIndex == 0
                                 ? "Coming Up ::  None"
                                 : QString("Coming Up ::  Track%1").arg(control.ComingUpIndex);
    EXPECT_EQ(view.comingUp, expected);

    // Next takes the coming-up entry; Previous goes back one step.
    control.ChooseComingUp();
    // Next takes the coming-up entry whatever the current one is, and Prev goes back to 2, the
    // entry it left.
    const int next = control.ComingUpIndex;
    control.CurrentIndex = 2;
    control.Next();
    EXPECT_EQ(control.CurrentIndex, next);
    control.Prev();
    EXPECT_EQ(control.CurrentIndex, 2);
}

TEST_F(PlaybackTest, ShuffleOverGapsEndsTheCycleInsteadOfSpinning)
{
    // Only entries 1 and 3 exist up to LastPlItem 3, so after two draws no unchosen entry remains.
    // The third call must see that and start a new cycle rather than keep drawing for entry 2.
    seed({1, 3}, 3); // two entries, but LastPlItem 3
    quint32 now = 0;
    control.Random = ShuffleRandom([&now] { return now++; });
    control.ShuffleOn = true;
    control.ChooseComingUp();
    control.ChooseComingUp();
    EXPECT_EQ(control.ShuffleCount, 2);
    control.ChooseComingUp(); // every existing entry was chosen: must return
    EXPECT_EQ(control.ShuffleCount, 0);
}

TEST_F(PlaybackTest, RenumberedEntriesKeepTheirPlacesInPlayback)
{
    // 2, 5, 7 and 9 become 1, 2, 3 and 4; 4 was dropped.
    seed({1, 2, 3, 4}, 4);
    control.ShuffleOn = true;
    control.CurrentIndex = 5;
    control.ComingUpIndex = 9;
    control.PreviousIndex = 4;
    control.ShuffleHistory = "7;4;9;";
    control.ShuffleCount = 3;
    // Each pair maps an old index to a new one. Current 5 becomes 2 and coming-up 9 becomes 4.
    // Previous 4 has no pair, so it becomes 0. The history "7;4;9;" loses 4 and becomes "3;4;",
    // and ShuffleCount drops from 3 to 2 to match.
    control.FollowRenumbering({{2, 1}, {5, 2}, {7, 3}, {9, 4}});
    EXPECT_EQ(control.CurrentIndex, 2);
    EXPECT_EQ(control.ComingUpIndex, 4);
    EXPECT_EQ(control.PreviousIndex, 0) << "a dropped entry is none";
    EXPECT_EQ(control.ShuffleHistory, "3;4;");
    EXPECT_EQ(control.ShuffleCount, 2);
    // The cycle goes on from the renumbered history: only 1 and 2 are left.
    QSet<qint32> next;
    // Of the new indices 1 to 4, 3 and 4 are already in the history, so the next two draws must
    // give 1 and 2.
    for (int i = 0; i < 2; ++i) {
        control.ChooseComingUp();
        next << control.ComingUpIndex;
    }
    EXPECT_EQ(next, (QSet<qint32>{1, 2}));
}

TEST_F(PlaybackTest, ShuffleReadsTheClockOncePerChoice)
{
    // The first draw is seeded from the clock as always: seed 12345 over 0..9 draws 3 first.
    seed({1, 2, 3, 4, 5, 6, 7, 8, 9}, 9);
    control.Random = ShuffleRandom([] { return 12345u; });
    control.ShuffleOn = true;
    control.ChooseComingUp();
    EXPECT_EQ(control.ComingUpIndex, 3);

    // A clock that moves on only every thousand readings (draws within one
    // millisecond) and a list with gaps: every entry once per cycle, and the
    // clock read once a call.
    for (const QString& name : entries.valueNames())
        entries.deleteValue(name);
    QList<int> indices;
    // Every third index is left out, which keeps 200 entries between 1 and 300, with LastPlItem
    // 300.
    for (int i = 1; i <= 300; ++i)
        if (i % 3 != 0)
            indices << i;
    seed(indices, 300);
    int reads = 0;
    // The clock gives 777 for its first thousand reads, so every read in this 200-call loop
    // returns the same value. Counting the reads checks that there is exactly one per call.
    control.Random = ShuffleRandom([&reads] { return 777u + quint32(reads++ / 1000); });
    control.ShuffleCount = 0;
    control.ShuffleHistory.clear();
    QSet<int> chosen;
    for (qsizetype call = 0; call < indices.size(); ++call) {
        control.ChooseComingUp();
        // Each draw must land on an entry that exists, never on a gap such as 3 or 6.
        ASSERT_TRUE(store.EntryExists(control.ComingUpIndex)) << call;
        chosen << control.ComingUpIndex;
    }
    EXPECT_EQ(chosen.size(), indices.size()) << "no repeats within a cycle";
    EXPECT_EQ(reads, indices.size());
    control.ChooseComingUp();
    // The 201st call finds every entry already chosen and starts over.
    EXPECT_EQ(control.ShuffleCount, 0) << "every entry was chosen: a new cycle";
}

TEST_F(PlaybackTest, RandomSequenceOfAFixedSeed)
{
    // Randomize seeds State from the clock function. Draw(n) gives a number from 0 to n inclusive,
    // as Draw(3) giving 3 below shows.
    ShuffleRandom random([] { return 12345u; });
    random.Randomize();
    QList<int> draws;
    for (int i = 0; i < 5; ++i)
        draws << random.Draw(9);
    EXPECT_EQ(draws, (QList<int>{3, 2, 0, 5, 6}));
    // Setting State directly skips the clock: from 0, three draws over 0 to 3 give 0, 0 and 3.
    random.State = 0;
    EXPECT_EQ(random.Draw(3), 0);
    EXPECT_EQ(random.Draw(3), 0);
    EXPECT_EQ(random.Draw(3), 3);
}

TEST_F(PlaybackTest, ShuffleAndRepeatSwitchesAreStored)
{
    seed({1}, 1);
    control.SetRepeat();
    control.SetRepeat();
    EXPECT_EQ(settings.readString("Repeat1"), "off") << "a missing value is off after two clicks";
    control.SetShuffle();
    EXPECT_EQ(settings.readString("Shuffle"), "on");
    control.SetShuffle();
    EXPECT_EQ(settings.readString("Shuffle"), "off");
    // Switching shuffle off clears the coming-up entry to 0 and writes its label as None.
    EXPECT_EQ(view.comingUp, "Coming Up :: None");
    EXPECT_EQ(control.ComingUpIndex, 0);
}

// The CD transport refuses every start. Entry 2 fails and steps to 3, which fails too. Being the
// last, entry 3 is neither retried nor stepped past to the MP3 at 1, so exactly two starts are
// tried and the index stays at 3.
TEST_F(PlaybackTest, BadCdTrackAtTheEndDoesNotRepeatForever)
{
    entries.writeString("1", "/music/track1.mp3");
    entries.writeString("2", "E:\\Track02.cda");
    entries.writeString("3", "E:\\Track03.cda");
    settings.writeInteger("LastPlItem", 3);
    RecordingTransport cd;
    cd.starts = false; // no such disc
    control.SetCdTransport(cd);
    control.CurrentIndex = 2;
    control.PlayItem();
    EXPECT_EQ(cd.started, (QStringList{"E:\\Track02.cda", "E:\\Track03.cda"}));
    EXPECT_EQ(control.CurrentIndex, 3);
    // MediaKind is that of the last file tried, a CD track, though none started.
    EXPECT_EQ(control.MediaKind, mkCd);
}

TEST_F(PlaybackTest, BadCdTrackStartedByPathStepsOnFromTheCurrentEntry)
{
    // Added files start by path: the failed file need not be entry CurrentIndex.
    entries.writeString("1", "/music/track1.mp3");
    entries.writeString("2", "E:\\Intro.cda");
    settings.writeInteger("LastPlItem", 2);
    RecordingTransport cd;
    cd.starts = false;
    control.SetCdTransport(cd);
    control.CurrentIndex = 1;
    control.PlayFile("E:\\Intro.cda");
    EXPECT_EQ(cd.started, QStringList{"E:\\Intro.cda"})
        << "Next chose the file that failed: no second try";
}

// The rows run in order on one control, each from the state the previous row left: the CD track
// started, paused, resumed, paused again, stopped, then replaced by an MP3 and shut down. The call
// list is cleared before each row, so only that row's calls count.
TEST_F(PlaybackTest, TheCdEngineIsDrivenAtItsMoments)
{
    seed({1}, 1);
    RecordingTransport cd;
    control.SetCdTransport(cd);
    view.file = "Track01";

    // Closing a device that is not open is the engine's to skip.
    const struct
    {
        const char* name;
        std::function<void()> act;
        QStringList expected;
    } cases[] = {
        {"a CD track starts", [&] { control.PlayFile("E:\\Track01.cda"); }, {"start"}},
        {"pause", [&] { control.Pause(); }, {"pause"}},
        {"play while paused resumes", [&] { control.PlaySelected(); }, {"resume"}},
        {"pause while paused plays on", [&] { control.Pause(); }, {"play"}},
        {"stop keeps the device open", [&] { control.Stop(); }, {"stop"}},
        {"an MP3 closes the device", [&] { control.PlayFile("/music/track1.mp3"); }, {"close"}},
        {"the MP3 plays through the decoder", [&] { control.Pause(); }, {}},
        {"the shutdown", [&] { control.Shutdown(); }, {"shutdown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cd.calls.clear();
        c.act();
        EXPECT_EQ(cd.calls, c.expected);
    }
}

// The title is tidied from "my_song" to "My Song", seven characters, and first drawn after 44
// spaces. Each FastTimer moves it one place left. 44 and 7 make 51, so setting TickerPos to 51
// brings back the first frame.
TEST_F(PlaybackTest, TitleTickerScrolls)
{
    control.CurrentTitle = "my_song";
    control.FastTimer();
    EXPECT_EQ(view.title, QString(44, ' ') + "My Song");
    control.FastTimer();
    EXPECT_EQ(view.title, QString(43, ' ') + "My Song");
    control.TickerPos = 51; // the text's length: back to the start
    control.FastTimer();
    EXPECT_EQ(view.title, QString(44, ' ') + "My Song");
}

// Real decoding of two 0.4 s tones. With repeat on, the first plays again after its end; with
// repeat off, its next end steps to the second.
TEST_F(PlaybackTest, RealTrackPlaysToItsEndThenRepeatsOrMovesOn)
{
    QTemporaryDir audio;
    const QString first = makeToneWav(audio.filePath("first.wav"), 0.4, {440});
    const QString second = makeToneWav(audio.filePath("second.wav"), 0.4, {660});
    entries.writeString("1", first);
    entries.writeString("2", second);
    settings.writeInteger("LastPlItem", 2);
    ASSERT_TRUE(player.Init());
    QStringList started;
    control.TrackStarted = [&](const QString& path) { started << QFileInfo(path).fileName(); };

    control.RepeatOn = true;
    control.CurrentIndex = 1;
    control.PlayItem();
    QElapsedTimer t;
    t.start();
    while (started.size() < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The clock starts after PlayItem, so 0.4 s of tone plus the one-second pause before the
    // replay give at least 1000 ms.
    EXPECT_GE(t.elapsed(), 1000) << "one second's pause after the end";
    EXPECT_EQ(started, (QStringList{"first.wav", "first.wav"}));

    control.RepeatOn = false;
    while (started.size() < 3 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(started.value(2), "second.wav");
    EXPECT_EQ(control.CurrentIndex, 2);
    // The decoder reports playing a moment after the start.
    while (!control.IsPlaying && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(control.IsPlaying);
}

// A three-second tone is playing when a one-second one is started over it. The decoder must report
// no stop between them. The second's positions, picked out by their range, must run from 0 to 10
// once, with no jump back to the start.
TEST_F(PlaybackTest, ANewTrackOverAPlayingOneIsNotRewound)
{
    QTemporaryDir audio;
    const QString first = makeToneWav(audio.filePath("first.wav"), 3.0, {440});
    const QString second = makeToneWav(audio.filePath("second.wav"), 1.0, {660});
    ASSERT_TRUE(player.Init());
    QList<int> states;
    QList<quint32> secondOffsets; // the second file is the one with range 10
    player.OnNotifyPlayerState = [&](TMp3DecPlayer*, int state) {
        states << state;
        control.Decoder().PlayerStateReported(state);
    };
    player.OnNotifyInputPosition = [&](TMp3DecPlayer*, quint32 offset, quint32 range) {
        if (range == 10)
            secondOffsets << offset;
    };
    control.PlayFile(first);
    QElapsedTimer t;
    t.start();
    while (!control.IsPlaying && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // 300 ms more, so the first stream is well under way when it is replaced.
    runEventsFor(300);
    states.clear();
    control.PlayFile(second);
    while (!states.contains(MP3_PLAYER_STATE_EOS) && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(states.contains(MP3_PLAYER_STATE_STOPPED)) << "replacing a stream is no stop";
    QList<quint32> expected;
    for (quint32 i = 0; i <= 10; ++i)
        expected << i;
    EXPECT_EQ(secondOffsets, expected) << "from the start to the end, once";
}

// Extensions in mixed case. Each of the six files plays to its end and the next one starts.
// MediaKind is mkMp3 for the MP3 and mkWav for every other kind, FLAC, Opus and Vorbis included.
TEST_F(PlaybackTest, ExtensionsInAnyCasePlayAndPlayOn)
{
    QTemporaryDir audio;
    const QString mp3 =
        makeMp3(makeToneWav(audio.filePath("a.wav"), 0.4, {440}), audio.filePath("A.MP3"));
    ASSERT_FALSE(mp3.isEmpty());
    entries.writeString("1", mp3);
    entries.writeString("2", makeToneWav(audio.filePath("Mixed.Wav"), 0.4, {660}));
    entries.writeString("3", makeToneWav(audio.filePath("last.WAV"), 0.4, {880}));
    const QString wav = makeToneWav(audio.filePath("b.wav"), 0.4, {550});
    entries.writeString("4", encode(Encoded::Flac, wav, audio.filePath("C.FLAC")));
    entries.writeString("5", encode(Encoded::Opus, wav, audio.filePath("d.Opus")));
    entries.writeString("6", encode(Encoded::Vorbis, wav, audio.filePath("e.OGG")));
    settings.writeInteger("LastPlItem", 6);
    ASSERT_TRUE(player.Init());
    QStringList started;
    QList<TMediaKind> kinds;
    int ends = 0;
    player.OnNotifyPlayerState = [&](TMp3DecPlayer*, int state) {
        ends += state == MP3_PLAYER_STATE_EOS;
        control.Decoder().PlayerStateReported(state);
    };
    control.TrackStarted = [&](const QString& path) {
        started << QFileInfo(path).fileName();
        kinds << control.MediaKind;
    };
    // 50 ms pauses keep six short tracks well within the 30-second limit.
    control.EndOfTrackDelayMs = 50;
    control.CurrentIndex = 1;
    control.PlayItem();
    QElapsedTimer t;
    t.start();
    while (ends < 6 && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(started, (QStringList{"A.MP3", "Mixed.Wav", "last.WAV", "C.FLAC", "d.Opus", "e.OGG"}))
        << "each played to its end, then the next";
    EXPECT_EQ(kinds, (QList<TMediaKind>{mkMp3, mkWav, mkWav, mkWav, mkWav, mkWav}));
    EXPECT_EQ(ends, 6);
    control.Stop();
}

TEST_F(PlaybackTest, AFileStartedAfterItsEngineWasClosedCountsAsPlayingAtOnce)
{
    // The decoder closed for a disc track and asked to play again: the
    // desktop is never shown a stop between the two.
    QTemporaryDir media;
    entries.writeString("1", makeToneWav(media.filePath("a.wav"), 0.3, {440}));
    settings.writeInteger("LastPlItem", 1);
    ASSERT_TRUE(player.Init());
    control.Decoder().Close();
    control.CurrentIndex = 1;
    control.PlayItem();
    // The state is read as soon as PlayItem returns, with no events run, so it must already be
    // Playing.
    EXPECT_EQ(control.Active().State(), TransportState::Playing);
}

TEST_F(PlaybackTest, AFileTheDecoderCannotOpenIsSteppedPast)
{
    QTemporaryDir media;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(media.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray noise(4096, '\0');
    // A fixed, patterned run of 4096 bytes, the same on every run, which the test expects the
    // decoder to refuse.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) >> 3);
    entries.writeString("1", write("noise.mp3", noise));
    entries.writeString("2", write("empty.wav", QByteArray()));
    entries.writeString("3", makeToneWav(media.filePath("good.wav"), 0.3, {440}));
    entries.writeString("4", write("last.mp3", noise));
    settings.writeInteger("LastPlItem", 4);
    ASSERT_TRUE(player.Init());
    player.OnNotifyPlayerState = [&](TMp3DecPlayer*, int state) {
        states << state;
        control.Decoder().PlayerStateReported(state);
    };
    control.TrackStarted = [&](const QString& path) { started << QFileInfo(path).fileName(); };
    control.EndOfTrackDelayMs = 50;
    control.RepeatOn = true; // a file that failed is not tried again and again
    control.CurrentIndex = 1;
    control.PlayItem();
    clock.start();
    // The loop stops at the first end reported, that of good.wav, since the two files before it
    // failed and were stepped past.
    while (!states.contains(MP3_PLAYER_STATE_EOS) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(started, (QStringList{"noise.mp3", "empty.wav", "good.wav"}));
    // Repeat off at the good one's end: the next entry fails and, being the
    // last, is not started again.
    control.RepeatOn = false;
    // One second covers the 50 ms pause, the step to entry 4 and that file's failure.
    runEventsFor(1000);
    EXPECT_EQ(started, (QStringList{"noise.mp3", "empty.wav", "good.wav", "last.mp3"}))
        << started.join(' ').toStdString();
    EXPECT_EQ(control.CurrentIndex, 4);
    EXPECT_FALSE(control.IsPlaying);
    EXPECT_EQ(control.Active().State(), TransportState::Stopped) << "the file never opened";
}

TEST_F(PlaybackTest, ASeekInThePauseAfterTheEndPlaysOn)
{
    // The track slider released in the pause after a track's end: the stream
    // plays again, and the step to the next entry must not cut it off.
    playFirstOfTwoToItsEnd(2.5, 1.0, 500);
    ASSERT_TRUE(states.contains(MP3_PLAYER_STATE_EOS));
    states.clear();
    player.InputSeek(0, 1); // what a release of the track slider sends
    player.Play();
    // 1200 ms is past the pause but within the 2.5 s of the replay, so the second track must not
    // have started yet.
    runEventsFor(1200);
    EXPECT_TRUE(states.contains(MP3_PLAYER_STATE_PLAYING));
    EXPECT_EQ(started, QStringList{"first.wav"}) << "the sought track still plays";
    EXPECT_EQ(control.CurrentIndex, 1);

    // Its end, this time, moves on.
    while (started.size() < 2 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(started.value(1), "second.wav");
    control.Stop();
}

TEST_F(PlaybackTest, PauseBetweenTracksPausesNothing)
{
    // The 0.3 s first track ends and the helper returns inside its 300 ms pause, so Pause finds
    // nothing playing and leaves IsPaused false.
    playFirstOfTwoToItsEnd(0.3, 3.0, 300);
    ASSERT_EQ(started.size(), 1) << "in the gap after the first track";
    control.Pause();
    EXPECT_FALSE(control.IsPaused);

    while (started.size() < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // 200 ms after the second track's start, so the decoder is playing it when Pause is pressed.
    runEventsFor(200);
    states.clear();
    control.Pause(); // one press pauses the next track
    EXPECT_TRUE(control.IsPaused);
    while (!states.contains(MP3_PLAYER_STATE_PAUSED) && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(states.contains(MP3_PLAYER_STATE_PAUSED));
    control.Stop();
}

} // namespace
