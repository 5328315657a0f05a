// What the media bus is told of playback, made without a window or a bus.
#include "playback/playbackcontrol.h"
#include "shell/mprisnowplaying.h"
#include "support/audiofixtures.h"
#include "support/qtprint.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

constexpr qint64 kSecondUs = 1000000;

TEST(MprisNowPlaying, StatusFollowsTheEngineThatPlays)
{
    using P = MprisNowPlaying::Playback;
    const struct
    {
        P playback;
        MprisStatus expected;
    } cases[] = {
        {{TransportState::Playing}, MprisStatus::Playing},
        {{TransportState::Paused}, MprisStatus::Paused},
        {{TransportState::Stopped}, MprisStatus::Stopped},
        // At a track's end the next one follows when there is one.
        {{.state = TransportState::Ended, .lastEntry = 2}, MprisStatus::Playing},
        {{.state = TransportState::Ended, .lastEntry = 1}, MprisStatus::Stopped},
    };
    for (const auto& c : cases) {
        MprisNowPlaying now;
        EXPECT_EQ(now.Status(c.playback), c.expected) << "state " << int(c.playback.state);
    }
}

TEST(MprisNowPlaying, StateCarriesTheSwitchesTheVolumeAndWhatCanBeDone)
{
    MprisNowPlaying now;
    now.TrackStarted(3, "/music/Folder/some_tune.wav", {});
    MprisNowPlaying::Playback p{.repeat = true, .volumeLevel = 100, .lastEntry = 1};
    MprisState s = now.State(p);
    EXPECT_TRUE(s.repeat);
    EXPECT_FALSE(s.shuffle);
    EXPECT_EQ(s.volume, outputLevel(100));
    EXPECT_TRUE(s.canPlay);
    EXPECT_FALSE(s.canGoNext); // one entry: nothing to step to
    EXPECT_EQ(s.track, now.Track());
    p.lastEntry = 0;
    s = now.State(p);
    EXPECT_FALSE(s.canPlay);
    p.lastEntry = 2;
    p.shuffle = true;
    s = now.State(p);
    EXPECT_TRUE(s.canGoNext && s.canGoPrevious && s.shuffle);
}

TEST(MprisNowPlaying, TitlesComeFromTheTagTheDiscOrTheTidiedName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Album Folder");
    QDir().mkpath(folder);
    const QString wav = makeToneWav(folder + "/plain_tone-take two.wav", 1, {440});
    const QString tagged = folder + "/tagged.mp3";
    runTool("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Real Title", "--ta",
                     "Some Artist", wav, tagged});
    const QString untagged = makeMp3(wav, folder + "/no_tag.mp3");
    // A disc's CD-Text is its tag: the track's performer, else the disc's.
    const QString cd = folder + "/Track01.cda", cdOfDisc = folder + "/Track03.cda";
    const auto discText = [&](const QString& path) {
        if (path == cd)
            return CdTrackText{"From The Disc", "Track Singer", "Disc Album", "Disc Band"};
        if (path == cdOfDisc)
            return CdTrackText{"Third", "", "Disc Album", "Disc Band"};
        return CdTrackText{};
    };

    const struct
    {
        QString path;
        const char *title, *artist, *album, *albumArtist;
    } cases[] = {
        {tagged, "Real Title", "Some Artist", "Album Folder", ""},
        {untagged, "No Tag", "", "Album Folder", ""},
        {wav, "Plain Tone-Take Two", "", "Album Folder", ""},
        {cd, "From The Disc", "Track Singer", "Disc Album", "Disc Band"},
        {cdOfDisc, "Third", "Disc Band", "Disc Album", "Disc Band"},
        {folder + "/Track02.cda", "Track02", "", "Album Folder", ""}, // the disc says nothing
    };
    qint32 entry = 1;
    for (const auto& c : cases) {
        MprisNowPlaying now;
        now.TrackStarted(entry, c.path, discText);
        EXPECT_EQ(now.Track().entry, entry);
        EXPECT_EQ(now.Track().path, c.path);
        EXPECT_EQ(now.Track().title, c.title) << qPrintable(c.path);
        EXPECT_EQ(now.Track().artist, c.artist) << qPrintable(c.path);
        EXPECT_EQ(now.Track().album, c.album) << qPrintable(c.path);
        EXPECT_EQ(now.Track().albumArtist, c.albumArtist) << qPrintable(c.path);
        ++entry;
    }
}

TEST(MprisNowPlaying, TheSameTrackAgainKeepsItsLengthAndFollowsRenumbering)
{
    MprisNowPlaying now;
    EXPECT_EQ(now.Track().entry, -1);
    EXPECT_FALSE(now.TrackStarted(4, "/m/a.wav", {}));
    now.SetLength(30 * kSecondUs);
    now.SetLyricLine("a line");
    EXPECT_TRUE(now.TrackStarted(4, "/m/a.wav", {}));
    EXPECT_EQ(now.Track().lengthUs, 30 * kSecondUs);
    EXPECT_EQ(now.Track().lyricLine, ""); // a start shows no line yet

    // Renumbered: the entry follows its file, and starting it again is still the same track.
    now.FollowRenumbering({{4, 1}, {7, 2}});
    EXPECT_EQ(now.Track().entry, 1);
    EXPECT_TRUE(now.TrackStarted(1, "/m/a.wav", {}));
    now.FollowRenumbering({{9, 3}}); // an entry the list no longer names keeps its number
    EXPECT_EQ(now.Track().entry, 1);

    // Another file under the same entry (a rebuild) is a new track: its length is unknown.
    EXPECT_FALSE(now.TrackStarted(1, "/m/b.wav", {}));
    EXPECT_EQ(now.Track().lengthUs, 0);
}

TEST(MprisNowPlaying, PositionIsInsideTheLength)
{
    MprisNowPlaying now;
    now.TrackStarted(1, "/m/a.mp3", {});
    EXPECT_EQ(now.PositionUs(5000), 0); // no length known yet
    now.SetLength(10 * kSecondUs);
    EXPECT_EQ(now.PositionUs(5000), 5 * kSecondUs);
    EXPECT_EQ(now.PositionUs(50000), 10 * kSecondUs);
    EXPECT_EQ(now.PositionUs(-3000), 0);
}

} // namespace
