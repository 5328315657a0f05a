// Audio CD tracks: the device over libcdio with BIN/CUE images standing in
// for discs, its sound through SDL's disk driver, and the main window's
// ".cda" entries, poll and "Audio CD..." command.
#include "platform/codepage.h"
#include "playback/cdplayer.h"
#include "support/discimage.h"
#include "support/playerfixture.h"
#include "ui/skincontrols.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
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

const QList<int> kTones = {440, 1000, 2500};

QString diskAudio(const QString& file)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    qunsetenv("SDL_DISKAUDIODELAY"); // in real time
    return file;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

// A disc image the way ripping tools lay one out: one ".bin" beside the cue
// sheet, tracks of one second each, "audio:HZ" a tone at a quarter of full
// scale, "data" random bytes (the loudest noise they could make if played).
QString makeMixedDisc(const QString& folder, const QStringList& tracks)
{
    QDir().mkpath(folder);
    QFile bin(folder + "/disc.bin");
    bin.open(QIODevice::WriteOnly);
    QString cue = "FILE \"disc.bin\" BINARY\r\n";
    for (qsizetype n = 0; n < tracks.size(); ++n) {
        const bool audio = tracks[n].startsWith("audio:");
        cue += QString("  TRACK %1 %2\r\n    INDEX 01 00:%3:00\r\n")
                   .arg(n + 1, 2, 10, QLatin1Char('0'))
                   .arg(audio ? "AUDIO" : "MODE1/2352")
                   .arg(n, 2, 10, QLatin1Char('0'));
        std::vector<int16_t> samples(44100 * 2);
        const double hz = tracks[n].mid(6).toDouble();
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = audio ? int16_t(8192 * std::sin(2 * M_PI * hz * double(i / 2) / 44100))
                               : int16_t(QRandomGenerator::global()->generate());
        bin.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    }
    QFile sheet(folder + "/disc.cue");
    sheet.open(QIODevice::WriteOnly);
    sheet.write(cue.toUtf8());
    return sheet.fileName();
}

int16_t peakOf(const QByteArray& pcm)
{
    int16_t peak = 0;
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        peak = std::max<int16_t>(peak, int16_t(std::min(32767, std::abs(int(s[i])))));
    return peak;
}

} // namespace

TEST(CdNames, TrackNumbersTimesAndSources)
{
    const struct
    {
        const char* name;
        qint32 track;
    } names[] = {{"Track03.cda", 3}, {"Track99.cda", 99}, {"00.cda", 0}, {"Intro.cda", -1},
                 {"Track3.cda", -1}, {"3.cda", -1},       {".cda", -1},  {"Trackx1.cda", -1}};
    for (const auto& n : names)
        EXPECT_EQ(CdTrackNumberOf(n.name), n.track) << n.name;

    // Minutes in the lowest byte, seconds in the next, frames above.
    EXPECT_EQ(PackMsf(0), 0u);
    EXPECT_EQ(PackMsf(75 * 61 + 7), 1u | 1u << 8 | 7u << 16);
    EXPECT_EQ(MsfSectors(PackMsf(75 * 754 + 74)), 75 * 754 + 74);
    EXPECT_EQ(MsfSeconds(PackMsf(75 * 125 + 30)), 125);
    EXPECT_EQ(PackMsf(-5), 0u);

    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), {440}, 1);
    EXPECT_EQ(CdSourceOf(cue + "/Track01.cda"), cue) << "an image names its disc";
    // This machine has no drive: the default drive is none.
    ASSERT_TRUE(DefaultCdDrive().isEmpty());
    EXPECT_EQ(CdSourceOf("D:\\Track01.cda"), "");
    EXPECT_EQ(CdSourceOf(dir.filePath("d") + "/Track01.cda"), "")
        << "a folder means the default drive";
    EXPECT_TRUE(CdTrackFileExists(cue + "/Track05.cda"))
        << "the file system is asked, not the disc";
    EXPECT_FALSE(CdTrackFileExists(dir.filePath("gone.cue") + "/Track01.cda"));
    EXPECT_FALSE(CdTrackFileExists("D:\\Track01.cda"));
}

TEST(CdDiscs, TableOfContentsTitlesAndBrokenImages)
{
    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), {440, 1000}, 2, true);
    CdDisc disc;
    QString error;
    ASSERT_TRUE(ReadCdDisc(cue, disc, error)) << error.toStdString();
    EXPECT_EQ(disc.title, "Tone Disc");
    ASSERT_EQ(disc.tracks.size(), 2u) << "the data track is left out";
    EXPECT_EQ(disc.tracks[0].number, 1);
    EXPECT_EQ(disc.tracks[0].start, 0);
    EXPECT_EQ(disc.tracks[0].sectors, 150);
    EXPECT_EQ(disc.tracks[1].start, 150);
    EXPECT_EQ(disc.tracks[1].title, "Tone 2");

    // Broken sources fail with a text naming them.
    const QString shortCue = makeDiscImage(dir.filePath("short"), {440, 1000}, 2);
    QFile::resize(dir.filePath("short/disc.bin"), 2352 * 100);
    const QString noBin = makeDiscImage(dir.filePath("nobin"), {440}, 1);
    QFile::remove(dir.filePath("nobin/disc.bin"));
    QFile text(dir.filePath("text.cue"));
    text.open(QIODevice::WriteOnly);
    text.write("this is no cue sheet\n\xff\xfe");
    text.close();
    for (const QString& source :
         {noBin, dir.filePath("text.cue"), dir.filePath("none.cue"), dir.path()}) {
        EXPECT_FALSE(ReadCdDisc(source, disc, error)) << source.toStdString();
        EXPECT_TRUE(error.contains(source)) << error.toStdString();
    }
    ASSERT_TRUE(ReadCdDisc(shortCue, disc, error));
    ASSERT_EQ(disc.tracks.size(), 1u) << "a track the short .bin does not reach is not on the disc";
    EXPECT_EQ(disc.tracks[0].sectors, 100);

    // Asked for the track it lacks, the device says why.
    qputenv("SDL_AUDIODRIVER", "dummy");
    const struct
    {
        qint32 track;
        QString error;
    } lacking[] = {{2, "Track 2 lies beyond the end of the disc image \"" + shortCue + "\""},
                   {3, "Track 3 is not an audio track of the CD \"" + shortCue + "\""}};
    for (const auto& l : lacking) {
        std::mutex mutex;
        QString failed;
        TCdPlayer cd;
        cd.OnError = [&](const QString& text, bool) {
            std::lock_guard lock(mutex);
            failed = text;
        };
        cd.FileName = shortCue + "/Track01.cda";
        cd.Open();
        cd.SeekTrack(l.track);
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return !failed.isEmpty();
        }));
        EXPECT_EQ(failed.toStdString(), l.error.toStdString());
    }
}

TEST(CdDiscs, ACueSheetIsReadFromTheFileItsFileLineNames)
{
    QTemporaryDir dir;
    makeMixedDisc(dir.path(), {"audio:440", "audio:1000"});
    QDir().mkpath(dir.filePath("sub"));
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("my disc.bin"));
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("sub/disc.bin"));
    // A file of the sheet's own name that the sheet does not name: a second
    // of something else, which would lose track 2 if it were read.
    QFile decoy(dir.filePath("decoy.bin"));
    decoy.open(QIODevice::WriteOnly);
    decoy.write(QByteArray(2352 * 75, '\0'));
    decoy.close();
    const QString twoTracks = "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n   "
                              " INDEX 01 00:01:00\r\n";
    QDir().mkpath(dir.filePath("own"));
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("own/own.bin"));
    const QString lowerTracks = QString(twoTracks).toLower();
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("Café.bin"));
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("Two.bin"));
    QFile::copy(dir.filePath("disc.bin"), dir.filePath("TWO.bin"));
    const struct
    {
        const char* sheet;
        QString text;
        const char* error; // a part of the error, or none when the disc reads
        const char* encoding = "UTF-8";
    } sheets[] = {
        // Spellings other tools write: a byte-order mark, lower case, UTF-16;
        // read in place and through a copy.
        {"bom.cue",
         "\xef\xbb\xbf"
         "FILE \"disc.bin\" BINARY\r\n" +
             twoTracks,
         nullptr},
        {"own/own.cue",
         "\xef\xbb\xbf"
         "  file \"own.bin\" binary\r\n" +
             lowerTracks,
         nullptr},
        {"lower.cue", "rem ripped\nfile \"disc.bin\" binary\n" + lowerTracks, nullptr},
        {"utf16.cue", "FILE \"disc.bin\" BINARY\r\n" + twoTracks, nullptr, "UTF-16LE"},
        {"utf16be.cue", "file \"disc.bin\" binary\n" + lowerTracks, nullptr, "UTF-16BE"},
        // Names written where case does not matter, or in Windows' code page.
        {"case.cue", "FILE \"DISC.BIN\" BINARY\n" + twoTracks, nullptr},
        {"casesub.cue", "FILE \"SUB\\DISC.Bin\" BINARY\n" + twoTracks, nullptr},
        {"cafe.cue", "TITLE \"Café\"\nFILE \"Café.bin\" BINARY\n" + twoTracks, nullptr,
         "Windows-1252"},
        {"gone1252.cue", "FILE \"Goné.bin\" BINARY\n" + twoTracks, "Goné.bin\", is not there",
         "Windows-1252"},
        {"ambiguous.cue", "FILE \"two.bin\" BINARY\n" + twoTracks, "two.bin\", is not there"},
        // libcdio's own complaint, about the user's sheet.
        {"junk.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 NONSENSE\n    INDEX 01 00:00:00\n",
         "junk.cue"},
        {"other.cue", "FILE \"disc.bin\" BINARY\r\n" + twoTracks, nullptr},
        {"decoy.cue", "FILE \"disc.bin\" BINARY\r\n" + twoTracks, nullptr},
        {"spaces.cue", "\xef\xbb\xbfREM ripped\nFILE \"my disc.bin\" BINARY\n" + twoTracks,
         nullptr},
        {"bare.cue", "FILE my disc.bin BINARY\n" + twoTracks, nullptr},
        {"sub.cue", "FILE \"sub/disc.bin\" BINARY\n" + twoTracks, nullptr},
        {"windows.cue", "FILE \"C:\\Rips\\disc.bin\" BINARY\n" + twoTracks, nullptr},
        {"absolute.cue", "FILE \"" + dir.filePath("sub/disc.bin") + "\" BINARY\n" + twoTracks,
         nullptr},
        {"sheet.cue", "FILE \"gone.bin\" BINARY\n" + twoTracks, "gone.bin\", is not there"},
        {"wave.cue", "FILE \"tone.wav\" WAVE\n" + twoTracks, "as WAVE"},
        {"two.cue",
         "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"my disc.bin\" "
         "BINARY\n  TRACK 02 "
         "AUDIO\n    INDEX 01 00:00:00\n",
         "over 2 files"},
    };
    for (const auto& c : sheets) {
        QFile sheet(dir.filePath(c.sheet));
        sheet.open(QIODevice::WriteOnly);
        const bool utf16 = QByteArray(c.encoding).startsWith("UTF-16");
        QStringEncoder encode(c.encoding, utf16 ? QStringEncoder::Flag::WriteBom
                                                : QStringEncoder::Flag::Default);
        sheet.write(QByteArray(c.encoding) == "Windows-1252" ? *toWindows1252(c.text)
                                                             : QByteArray(encode(c.text)));
        sheet.close();
        CdDisc disc;
        QString error;
        const bool read = ReadCdDisc(sheet.fileName(), disc, error);
        if (!c.error) {
            EXPECT_TRUE(read) << c.sheet << ": " << error.toStdString();
            EXPECT_EQ(disc.tracks.size(), 2u) << c.sheet;
            EXPECT_EQ(disc.source, sheet.fileName());
            continue;
        }
        EXPECT_FALSE(read) << c.sheet;
        EXPECT_TRUE(error.contains(c.error)) << c.sheet << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(sheet.fileName()))
            << "the sheet is named too: " << error.toStdString();
        EXPECT_FALSE(error.contains(QString(c.sheet).replace(".cue", ".bin")))
            << error.toStdString();
        EXPECT_FALSE(error.contains("/disc.cue")) << "no copy is named: " << error.toStdString();
    }

    // The device plays what the sheet names, through a copy kept in the
    // session's runtime folder (emptied at logout, unlike /tmp).
    qputenv("SDL_AUDIODRIVER", "dummy");
    QDir().mkpath(dir.filePath("run"));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("run")));
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    const auto copies = [&] {
        return QDir(dir.filePath("run")).entryList({"vimbo-cd-*"}, QDir::Dirs);
    };
    QString failed;
    TCdPlayer cd;
    cd.OnError = [&](const QString& text, bool) { failed = text; };
    cd.FileName = dir.filePath("decoy.cue") + "/Track02.cda";
    cd.Open();
    cd.SeekTrack(2);
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.SectorsPlayed() >= 10; })) << failed.toStdString();
    EXPECT_GE(MsfSectors(cd.Position()), 75);
    EXPECT_EQ(cd.Mode(), TCdMode::Playing);
    EXPECT_EQ(copies().size(), 1);
    cd.Close();
    ASSERT_TRUE(waitFor([&] { return !cd.IsOpen(); }));
    EXPECT_TRUE(copies().isEmpty());
}

TEST(CdDevice, ADataTrackBetweenAudioTracksIsPassedOverUnheard)
{
    QTemporaryDir dir;
    const QString cue = makeMixedDisc(dir.filePath("d"), {"audio:440", "data", "audio:1000"});
    CdDisc disc;
    QString error;
    ASSERT_TRUE(ReadCdDisc(cue, disc, error)) << error.toStdString();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.tracks[1].number, 3);
    // The gap before a data track is written as data, not sound.
    QFile gap(dir.filePath("d/gap.cue"));
    gap.open(QIODevice::WriteOnly);
    gap.write(readFile(cue).replace("    INDEX 01 00:01:00",
                                    "    INDEX 00 00:00:50\r\n    INDEX 01 00:01:00"));
    gap.close();
    ASSERT_TRUE(ReadCdDisc(gap.fileName(), disc, error)) << error.toStdString();
    EXPECT_EQ(disc.tracks[0].sectors, 50);

    const QString out = diskAudio(dir.filePath("out.raw"));
    {
        TCdPlayer cd;
        cd.FileName = cue + "/Track01.cda";
        cd.Open();
        cd.SetVolume(100);
        cd.SeekTrack(1);
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
        // Played through to the end of the disc: track 1, then track 3.
        ASSERT_TRUE(
            waitFor([&] { return cd.Mode() == TCdMode::Stopped && !cd.OutputOpen(); }, 8000));
        EXPECT_EQ(MsfSectors(cd.Position()), 225);
        QByteArray heard = readFile(out);
        EXPECT_LE(peakOf(heard), 8192) << "no data reached the output";
        EXPECT_EQ(toneHeard(heard, {440}), 440);
        EXPECT_EQ(toneHeard(heard, {1000}), 1000) << "the track after the data track plays";

        // A seek into the data track (the slider dragged past the end of
        // track 1) goes on with the next audio track.
        cd.Seek(PackMsf(100));
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.OutputOpen() && cd.SectorsPlayed() >= 20; }));
        EXPECT_GE(MsfSectors(cd.Position()), 150);
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return !cd.OutputOpen(); }));
        heard = readFile(out);
        EXPECT_LE(peakOf(heard), 8192);
        EXPECT_EQ(toneHeard(heard, {440, 1000}), 1000);
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

TEST(CdDevice, PlaysTheChosenTrackAloneAtItsVolume)
{
    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), kTones, 3);
    const QString out = diskAudio(dir.filePath("out.raw"));
    std::vector<QString> errors;
    std::mutex errorsMutex;
    {
        TCdPlayer cd;
        cd.OnError = [&](const QString& text, bool) {
            std::lock_guard lock(errorsMutex);
            errors.push_back(text);
        };
        cd.FileName = cue + "/Track02.cda";
        cd.Open();
        cd.SetVolume(100);
        cd.SeekTrack(2);
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.SectorsPlayed() >= 40; }));
        EXPECT_EQ(cd.Mode(), TCdMode::Playing);
        EXPECT_EQ(cd.TrackStartPosition(2), PackMsf(225));
        EXPECT_EQ(cd.TrackLength(3), PackMsf(225));
        const qint32 at = MsfSectors(cd.Position());
        EXPECT_GE(at, 225);
        EXPECT_LT(at, 450);
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }));
        const QByteArray full = readFile(out);
        EXPECT_EQ(toneHeard(full, kTones), 1000) << "track 2's tone";
        EXPECT_EQ(toneHeard(full, {440, 2500}), 0) << "and nothing else";

        // The same sound at half the slider: (1/2)^3 of the amplitude.
        cd.SetVolume(50);
        cd.SeekTrack(2);
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.SectorsPlayed() >= 40; }));
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }));
        const QByteArray half = readFile(out);
        const auto loud = [&](const QByteArray& pcm) {
            int16_t peak = 0;
            const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
            for (qsizetype i = 0; i < pcm.size() / 2; ++i)
                peak = std::max<int16_t>(peak, s[i]);
            return peak;
        };
        EXPECT_NEAR(loud(half) / double(loud(full)), 0.125, 0.01);

        // A track beyond the disc is refused, and nothing plays.
        cd.SeekTrack(9);
        cd.Play();
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(errorsMutex);
            return !errors.empty();
        }));
        QTest::qWait(100);
        EXPECT_EQ(cd.Mode(), TCdMode::Stopped);
        EXPECT_TRUE(errors.front().contains("Track 9")) << errors.front().toStdString();
        EXPECT_TRUE(cd.IsOpen());
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

TEST(CdDevice, PlaysOnToTheEndOfTheDiscAndSurvivesAShortImage)
{
    QTemporaryDir dir;
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QString cue = makeDiscImage(dir.filePath("d"), {440, 1000}, 1);
    TCdPlayer cd;
    cd.FileName = cue + "/Track01.cda";
    cd.Open();
    cd.SeekTrack(2);
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
    // No end position: the device plays to the end of the disc and stops there.
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }, 4000));
    EXPECT_EQ(MsfSectors(cd.Position()), 150);
    // A play at the end starts the disc over.
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
    EXPECT_LT(MsfSectors(cd.Position()), 75);

    // The image shrinks under the player (a disc taken out): the device
    // stops, it does not hang or crash.
    QFile::resize(dir.filePath("d/disc.bin"), 2352 * 80);
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }, 4000));
    cd.Close();
    ASSERT_TRUE(waitFor([&] { return !cd.IsOpen(); }));
}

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
    EXPECT_EQ(form->FileLabel->text(), "Track03");
    EXPECT_EQ(form->Playback.MediaKind, mkCd);
    EXPECT_TRUE(form->Playback.CdOpen);
    ASSERT_TRUE(waitFor([&] { return form->TimeLabel->text() == "00:01"; }))
        << form->TimeLabel->text().toStdString();
    EXPECT_TRUE(form->Playback.IsPlaying);
    EXPECT_EQ(form->DurationLabel->text(), "00:03") << "track 3's length";
    EXPECT_EQ(form->BitrateLabel->text(), "-");
    EXPECT_EQ(form->PositionRange, 3);
    EXPECT_EQ(form->PositionValue, 1) << "seconds into the track, not into the disc";

    // Paused: the poll keeps IsPlaying and still shows the paused place.
    form->Playback.Pause();
    ASSERT_TRUE(waitFor([&] { return form->CdPlayer.Mode() == TCdMode::Paused; }));
    QTest::qWait(250);
    EXPECT_TRUE(form->Playback.IsPlaying);
    const QString pausedAt = form->TimeLabel->text();
    QTest::qWait(1100);
    EXPECT_EQ(form->TimeLabel->text(), pausedAt);
    form->Playback.Pause();
    ASSERT_TRUE(waitFor([&] { return form->CdPlayer.Mode() == TCdMode::Playing; }));

    // Stop leaves the device open; Play starts the entry from its start.
    form->Playback.Stop();
    ASSERT_TRUE(waitFor([&] { return form->CdPlayer.Mode() == TCdMode::Stopped; }));
    QTest::qWait(150);
    EXPECT_FALSE(form->Playback.IsPlaying);
    EXPECT_TRUE(form->Playback.CdOpen);
    EXPECT_TRUE(form->CdPlayer.IsOpen());
    form->PlayBtn->OnClick();
    ASSERT_TRUE(waitFor([&] { return form->CdPlayer.Mode() == TCdMode::Playing; }));
    EXPECT_LT(MsfSectors(form->CdPlayer.Position()) - 450, 40) << "from the start of track 3";
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().toStdString();
}

TEST_F(CdPlayerTest, ADragOfThePositionSliderOutlastsThePollAndSeeksWhereItWasLet)
{
    const QString cue = makeDiscImage(media.filePath("disc"), {440, 1000}, 10);
    form->Playback.PlayFile(cue + "/Track01.cda");
    ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying && form->PositionRange == 10; }));
    TSkinSlider* slider = form->TrackSlider;
    const int w = slider->width(), y = slider->height() / 2;
    ASSERT_GT(w, 10);
    const int x = w * 7 / 10;
    const qint32 dragged = qRound(x * 10.0 / w);

    // Pressed near the start, dragged, and held while the 100 ms poll runs
    // on the paused device a few times.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    ASSERT_TRUE(slider->Dragging);
    QTest::mouseMove(slider, QPoint(x, y));
    EXPECT_EQ(form->PositionValue, dragged);
    QTest::qWait(450);
    EXPECT_EQ(form->CdPlayer.Mode(), TCdMode::Paused);
    EXPECT_EQ(form->PositionValue, dragged) << "the poll left the dragged place alone";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));

    ASSERT_TRUE(waitFor([&] { return form->CdPlayer.Mode() == TCdMode::Playing; }));
    const qint32 at = MsfSectors(form->CdPlayer.Position());
    EXPECT_GE(at, dragged * kCdSectorsPerSecond);
    EXPECT_LT(at, (dragged + 1) * kCdSectorsPerSecond)
        << "the device plays from where the slider was let go";
    ASSERT_TRUE(waitFor([&] { return form->PositionValue >= dragged; }));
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
    const QString out = diskAudio(media.filePath("out.raw"));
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
    EXPECT_EQ(form->FileLabel->text(), "Track02");
    ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying; }));

    ASSERT_TRUE(waitFor([&] { return toneHeard(readFile(out), kTones) == 1000; }));

    // Track 1 of another disc is that disc's, not the open one's.
    const QString other = makeDiscImage(media.filePath("other"), {2500}, 2);
    form->Playback.PlayFile(other + "/Track01.cda");
    ASSERT_TRUE(waitFor(
        [&] { return readFile(out).size() > 0 && toneHeard(readFile(out), kTones) == 2500; }));
    EXPECT_TRUE(form->Playback.CdOpen);

    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 2, {440}), media.filePath("song.mp3"));
    // An MP3 after it: the disc is stopped and closed first, and its output
    // with it, so the decoder is heard alone.
    form->Playback.PlayFile(mp3);
    EXPECT_FALSE(form->Playback.CdOpen);
    ASSERT_TRUE(waitFor([&] { return !form->CdPlayer.IsOpen(); }));
    EXPECT_EQ(form->Playback.MediaKind, mkMp3);
    ASSERT_TRUE(waitFor([&] { return readFile(out).size() > 44100 * 4; }));
    form->Playback.Stop();
    const QByteArray heard = readFile(out);
    EXPECT_EQ(toneHeard(heard, kTones), 440);
    EXPECT_EQ(toneHeard(heard, {1000, 2500}), 0) << "nothing of the discs";
}

TEST_F(CdSoundTest, ASwitchEndsOneEnginesSoundBeforeTheOtherStarts)
{
    // Each output buffer takes 150 ms here, so a device closed on its own
    // thread is still open well after the call that asked for the close.
    diskAudio(media.filePath("out.raw"));
    qputenv("SDL_DISKAUDIODELAY", "150");
    const auto form = create();
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 3, {440}), media.filePath("song.mp3"));

    // CD to MP3: the disc's output is closed when the switch returns, that
    // is before the decoder has even been asked to open its file.
    form->Playback.PlayFile(cue + "/Track01.cda");
    ASSERT_TRUE(
        waitFor([&] { return form->CdPlayer.OutputOpen() && form->CdPlayer.SectorsPlayed() > 0; }));
    form->Playback.PlayFile(mp3);
    EXPECT_FALSE(form->CdPlayer.OutputOpen()) << "the disc still sounds while the MP3 starts";
    ASSERT_TRUE(waitFor([&] { return form->Playback.IsPlaying; }));

    // MP3 to CD: the disc's output opens only after the decoder has carried
    // out its Stop; the window's thread does not run meanwhile, so the
    // decoder's answer can only come after the start returns.
    bool decoderStopped = false;
    form->Player.OnNotifyAck = [&](TMp3DecPlayer*, quint8 command) {
        decoderStopped = decoderStopped || command == MP3_CMD_STOP;
    };
    bool openedAfterStop = false;
    form->Playback.PlayFile(cue + "/Track02.cda");
    QThread::msleep(200);
    EXPECT_FALSE(form->CdPlayer.OutputOpen()) << "the disc sounds before the decoder has stopped";
    ASSERT_TRUE(waitFor([&] {
        openedAfterStop = form->CdPlayer.OutputOpen() && decoderStopped;
        return form->CdPlayer.OutputOpen();
    }));
    EXPECT_TRUE(openedAfterStop);
    form->Playback.Stop();
    qunsetenv("SDL_DISKAUDIODELAY");
    EXPECT_TRUE(pilot.seen.empty());
}

TEST_F(CdSoundTest, ACdTrackAfterAStoppedMp3TakesTheDecodersDevice)
{
    const QString out = diskAudio(media.filePath("out.raw"));
    const auto form = create();
    QList<int> decoderDevice; // 1 opened, 0 closed
    form->Player.OnNotifyOutputState = [&](auto, int state) { decoderDevice << state; };
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("song.wav"), 2, {440}), media.filePath("song.mp3"));
    form->Playback.PlayFile(mp3);
    ASSERT_TRUE(waitFor([&] { return decoderDevice == QList<int>{1}; }));
    form->Playback.Stop();
    QTest::qWait(200);
    EXPECT_EQ(decoderDevice, QList<int>{1}) << "a stop keeps the device for the next start";

    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    form->Playback.PlayFile(cue + "/Track02.cda");
    ASSERT_TRUE(waitFor([&] { return decoderDevice == QList<int>({1, 0}); }));
    ASSERT_TRUE(waitFor([&] { return toneHeard(readFile(out), kTones) == 1000; }));
}

TEST_F(CdPlayerTest, DevicesThatCannotOpenAreReportedAndTheWindowGoesOn)
{
    const QString noBin = makeDiscImage(media.filePath("nobin"), {440}, 1);
    QFile::remove(media.filePath("nobin/disc.bin"));
    form->FileLabel->setText("before");
    // Started as a command would be: through the event loop, where the
    // application's error dialog catches what the start throws.
    QTimer::singleShot(0, form.get(), [&] { form->Playback.PlayFile(noBin + "/Track01.cda"); });
    ASSERT_TRUE(waitFor([&] { return !pilot.seen.empty(); })) << "no error was shown";
    EXPECT_TRUE(errorTexts().contains(noBin)) << errorTexts().toStdString();
    EXPECT_EQ(form->FileLabel->text(), "before") << "the labels keep their texts";
    EXPECT_FALSE(form->Playback.CdOpen);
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
    EXPECT_TRUE(pilot.seen[2].text.contains("Track 7")) << pilot.seen[2].text.toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(form->Playback.IsPlaying);
    EXPECT_NE(form->CdPlayer.Mode(), TCdMode::Playing);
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
    auto read = std::async(std::launch::async, [&] { return ReadCdDisc(pipe, disc, error); });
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
    EXPECT_FALSE(form->Playback.CdOpen);

    // The device's thread is free: a good image plays after it.
    const QString cue = makeDiscImage(media.filePath("disc"), kTones, 3);
    form->Playback.PlayFile(cue + "/Track02.cda");
    EXPECT_TRUE(waitFor([&] {
        return form->CdPlayer.Mode() == TCdMode::Playing && form->CdPlayer.SectorsPlayed() > 0;
    })) << errorTexts().toStdString();
    EXPECT_EQ(form->CdPlayer.Disc().source, cue);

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
    form->AudioCd2->trigger(); // the main menu's Add
    ASSERT_TRUE(waitFor([&] {
        return answered &&
               PlaylistStore(form->SettingsKey(), form->PlaylistKey()).LastPlItem() == 2;
    }));
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(1), cue + "/Track01.cda");
    EXPECT_EQ(form->PlaylistView.ReadPlaylistEntry(2), cue + "/Track02.cda");
    EXPECT_EQ(form->Playlist->model()->index(0, 0).data().toString(),
              form->PlaylistView.MakeDisplayNames(cue + "/Track01.cda").folder);
    EXPECT_EQ(form->FileLabel->text(), "Track01") << "the first track plays";
    EXPECT_EQ(settings().readString("LastDir"), media.filePath("My Disc") + "/");

    // The pop-up over an entry names the track by its CD-Text title, also
    // after a rebuild (titles read again from the image).
    form->Playlist->expandAll();
    const QAbstractItemModel* model = form->Playlist->model();
    const QRect box = form->Playlist->visualRect(model->index(1, 0, model->index(0, 0)));
    form->ListMouseMove(box.center().x(), box.center().y());
    EXPECT_EQ(form->LastInfoText, "Tone 2");
    form->RebuildPlaylist();
    EXPECT_EQ(PlaylistStore(form->SettingsKey(), form->PlaylistKey()).LastPlItem(), 2)
        << "the tracks outlive a rebuild";

    // The Open button's menu has it too.
    EXPECT_TRUE(form->AddMenu->actions().contains(form->AudioCd1));
    EXPECT_EQ(form->AudioCd1->text(), "Audio &CD...");
}
