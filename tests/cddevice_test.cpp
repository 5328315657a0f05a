// The audio CD device on its own: libcdio with BIN/CUE images standing in
// for discs, its sound through the decoder library's output into SDL's disk
// driver, and the disc session that playback drives it through.
#include "platform/codepage.h"
#include "playback/cdplayer.h"
#include "playback/cdtransport.h"
#include "support/cdrecording.h"
#include "support/discimage.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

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

// The decoder library's output, the one the device plays through. Made
// after the sound driver is chosen, and before the device that uses it.
struct Output
{
    Output() { player.Mp3DecPath = VIMBO_DECODER_LIBRARY; }
    void feed(TCdPlayer& cd) { cd.UseOutput(player.PcmStream()); }
    TMp3DecPlayer player;
};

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
        EXPECT_EQ(cdTrackNumberOf(n.name), n.track) << n.name;

    // Minutes in the lowest byte, seconds in the next, frames above.
    EXPECT_EQ(packMsf(0), 0u);
    EXPECT_EQ(packMsf(75 * 61 + 7), 1u | 1u << 8 | 7u << 16);
    EXPECT_EQ(msfSectors(packMsf(75 * 754 + 74)), 75 * 754 + 74);
    EXPECT_EQ(msfSeconds(packMsf(75 * 125 + 30)), 125);
    EXPECT_EQ(packMsf(-5), 0u);

    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), {440}, 1);
    EXPECT_EQ(cdSourceOf(cue + "/Track01.cda"), cue) << "an image names its disc";
    // This machine has no drive: the default drive is none.
    ASSERT_TRUE(defaultCdDrive().isEmpty());
    EXPECT_EQ(cdSourceOf("D:\\Track01.cda"), "");
    EXPECT_EQ(cdSourceOf(dir.filePath("d") + "/Track01.cda"), "")
        << "a folder means the default drive";
    EXPECT_TRUE(cdTrackFileExists(cue + "/Track05.cda"))
        << "the file system is asked, not the disc";
    EXPECT_FALSE(cdTrackFileExists(dir.filePath("gone.cue") + "/Track01.cda"));
    EXPECT_FALSE(cdTrackFileExists("D:\\Track01.cda"));
}

TEST(CdDiscs, TableOfContentsTitlesAndBrokenImages)
{
    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), {440, 1000}, 2, true);
    CdDisc disc;
    QString error;
    ASSERT_TRUE(readCdDisc(cue, disc, error)) << error.toStdString();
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
        EXPECT_FALSE(readCdDisc(source, disc, error)) << source.toStdString();
        EXPECT_TRUE(error.contains(source)) << error.toStdString();
    }
    ASSERT_TRUE(readCdDisc(shortCue, disc, error));
    ASSERT_EQ(disc.tracks.size(), 1u) << "a track the short .bin does not reach is not on the disc";
    EXPECT_EQ(disc.tracks[0].sectors, 100);

    // Asked for the track it lacks, the device says why.
    qputenv("SDL_AUDIODRIVER", "dummy");
    const struct
    {
        qint32 track;
        QString error;
    } lacking[] = {{2, "Track 2 lies beyond the end of the disc image \"" + shortCue + "\""},
                   {3, "The CD \"" + shortCue + "\" has no track 3"}};
    for (const auto& l : lacking) {
        std::mutex mutex;
        QString failed;
        Output output;
        TCdPlayer cd;
        output.feed(cd);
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

TEST(CdDiscs, CdTextTitlesReadAsTheSheetWritesThem)
{
    // libcdio takes a sheet's CD-Text for ISO-8859-1: letters beyond ASCII
    // came out as two or more each.
    QTemporaryDir dir;
    makeMixedDisc(dir.path(), {"audio:440", "audio:1000"});
    const QString world = "Café ☕ Ünïcödé 日本語 🎵";
    const QString western = "Café – “Ünïcödé” €"; // Windows-1252's own letters too
    const struct
    {
        const char* sheet;
        QByteArray prefix; // before the text, in the sheet's encoding
        const char* encoding;
        QString discTitle, trackTitle;
    } sheets[] = {
        {"utf8.cue", {}, "UTF-8", "Disque d’été", world},
        {"bom.cue", "\xef\xbb\xbf", "UTF-8", "Disque d’été", world},
        {"lower.cue", {}, "UTF-8", "Ünï", world}, // read through a copy
        {"cp1252.cue", {}, "Windows-1252", "Été", western},
        {"ascii.cue", {}, "UTF-8", "Plain", "<b>Bold</b> as_written-here"},
    };
    for (const auto& c : sheets) {
        SCOPED_TRACE(c.sheet);
        // Performers are read as titles are (here the same words).
        QString text = QString("TITLE \"%1\"\nPERFORMER \"%1\"\nFILE \"disc.bin\" BINARY\n"
                               "  TRACK 01 AUDIO\n    TITLE \"%2\"\n    PERFORMER \"%2\"\n"
                               "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n")
                           .arg(c.discTitle, c.trackTitle);
        if (QByteArray(c.sheet) == "lower.cue")
            text.replace("FILE", "file");
        QFile sheet(dir.filePath(c.sheet));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write(c.prefix + (QByteArray(c.encoding) == "Windows-1252" ? *toWindows1252(text)
                                                                         : text.toUtf8()));
        sheet.close();
        CdDisc disc;
        QString error;
        ASSERT_TRUE(readCdDisc(sheet.fileName(), disc, error)) << error.toStdString();
        EXPECT_EQ(disc.title.toStdString(), c.discTitle.toStdString());
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.tracks[0].title.toStdString(), c.trackTitle.toStdString());
        EXPECT_EQ(disc.tracks[1].title, "");
        EXPECT_EQ(disc.performer.toStdString(), c.discTitle.toStdString());
        EXPECT_EQ(disc.tracks[0].performer.toStdString(), c.trackTitle.toStdString());
        EXPECT_EQ(disc.tracks[1].performer, "");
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
        const bool read = readCdDisc(sheet.fileName(), disc, error);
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
    Output output;
    TCdPlayer cd;
    output.feed(cd);
    cd.OnError = [&](const QString& text, bool) { failed = text; };
    cd.FileName = dir.filePath("decoy.cue") + "/Track02.cda";
    cd.Open();
    cd.SeekTrack(2);
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.SectorsPlayed() >= 10; })) << failed.toStdString();
    EXPECT_GE(msfSectors(cd.Position()), 75);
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
    ASSERT_TRUE(readCdDisc(cue, disc, error)) << error.toStdString();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.tracks[1].number, 3);
    // The gap before a data track is written as data, not sound.
    QFile gap(dir.filePath("d/gap.cue"));
    gap.open(QIODevice::WriteOnly);
    gap.write(readAll(cue).replace("    INDEX 01 00:01:00",
                                   "    INDEX 00 00:00:50\r\n    INDEX 01 00:01:00"));
    gap.close();
    ASSERT_TRUE(readCdDisc(gap.fileName(), disc, error)) << error.toStdString();
    EXPECT_EQ(disc.tracks[0].sectors, 50);

    const QString out = useDiskAudio(dir.filePath("out.raw"), false);
    {
        Output output;
        TCdPlayer cd;
        output.feed(cd);
        cd.FileName = cue + "/Track01.cda";
        cd.Open();
        cd.SetVolume(100);
        cd.SeekTrack(1);
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
        // Played through to the end of the disc: track 1, then track 3.
        ASSERT_TRUE(
            waitFor([&] { return cd.Mode() == TCdMode::Stopped && !cd.OutputOpen(); }, 8000));
        EXPECT_EQ(msfSectors(cd.Position()), 225);
        const QByteArray heard = readAll(out);
        EXPECT_LE(peakOf(heard), 8192) << "no data reached the output";
        EXPECT_EQ(toneHeard(heard, {440}), 440);
        EXPECT_EQ(toneHeard(heard, {1000}), 1000) << "the track after the data track plays";

        // A seek into the data track (the slider dragged past the end of
        // track 1) goes on with the next audio track. The output's device
        // stays open over the stop: what it writes next follows in the file.
        cd.Seek(packMsf(100));
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.OutputOpen() && cd.SectorsPlayed() >= 20; }));
        EXPECT_GE(msfSectors(cd.Position()), 150);
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return !cd.OutputOpen(); }));
        const QByteArray after = readAll(out).mid(heard.size());
        EXPECT_LE(peakOf(after), 8192);
        EXPECT_EQ(toneHeard(after, {440, 1000}), 1000);
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

TEST(CdDevice, PlaysTheChosenTrackAloneAtItsVolume)
{
    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), kTones, 3);
    const QString out = useDiskAudio(dir.filePath("out.raw"), false);
    std::vector<QString> errors;
    std::mutex errorsMutex;
    {
        Output output;
        TCdPlayer cd;
        output.feed(cd);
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
        EXPECT_EQ(cd.TrackStartPosition(2), packMsf(225));
        EXPECT_EQ(cd.TrackLength(3), packMsf(225));
        const qint32 at = msfSectors(cd.Position());
        EXPECT_GE(at, 225);
        EXPECT_LT(at, 450);
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }));
        const QByteArray full = readAll(out);
        EXPECT_EQ(toneHeard(full, kTones), 1000) << "track 2's tone";
        EXPECT_EQ(toneHeard(full, {440, 2500}), 0) << "and nothing else";

        // The same sound at half the slider: (1/2)^3 of the amplitude. The
        // output's device stays open: this sound follows in the same file.
        cd.SetVolume(50);
        cd.SeekTrack(2);
        cd.Play();
        ASSERT_TRUE(
            waitFor([&] { return !cd.CommandsWaiting() && cd.Mode() == TCdMode::Playing; }));
        ASSERT_TRUE(waitFor([&] { return cd.SectorsPlayed() >= 40; }));
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }));
        const QByteArray half = readAll(out).mid(full.size());
        const auto loud = [&](const QByteArray& pcm) {
            int16_t peak = 0;
            const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
            for (qsizetype i = 0; i < pcm.size() / 2; ++i)
                peak = std::max<int16_t>(peak, s[i]);
            return peak;
        };
        // The output may still have been writing the first sound's last
        // buffers when it was read: the second sound is judged by its end.
        EXPECT_NEAR(loud(half.mid(half.size() / 2)) / double(loud(full)), 0.125, 0.01);

        // A track beyond the disc is refused, and nothing plays.
        cd.SeekTrack(9);
        cd.Play();
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(errorsMutex);
            return !errors.empty();
        }));
        QTest::qWait(100);
        EXPECT_EQ(cd.Mode(), TCdMode::Stopped);
        EXPECT_TRUE(errors.front().endsWith("has no track 9")) << errors.front().toStdString();
        EXPECT_TRUE(cd.IsOpen());
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

TEST(CdDevice, PlaysOnToTheEndOfTheDiscAndSurvivesAShortImage)
{
    QTemporaryDir dir;
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QString cue = makeDiscImage(dir.filePath("d"), {440, 1000}, 1);
    Output output;
    TCdPlayer cd;
    output.feed(cd);
    cd.FileName = cue + "/Track01.cda";
    cd.Open();
    cd.SeekTrack(2);
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
    // No end position: the device plays to the end of the disc and stops there.
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }, 4000));
    EXPECT_EQ(msfSectors(cd.Position()), 150);
    // A play at the end starts the disc over.
    cd.Play();
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
    EXPECT_LT(msfSectors(cd.Position()), 75);

    // The image shrinks under the player (a disc taken out): the device
    // stops, it does not hang or crash.
    QFile::resize(dir.filePath("d/disc.bin"), 2352 * 80);
    ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }, 4000));
    cd.Close();
    ASSERT_TRUE(waitFor([&] { return !cd.IsOpen(); }));
}

TEST(CdDevice, EndsWithTheTrackItIsToldAndPlaysItAgainFromThere)
{
    QTemporaryDir dir;
    const QString cue = makeDiscImage(dir.filePath("d"), kTones, 1);
    const QString out = useDiskAudio(dir.filePath("out.raw"), false);
    {
        Output output;
        TCdPlayer cd;
        output.feed(cd);
        cd.FileName = cue + "/Track02.cda";
        cd.Open();
        cd.EndWithTrack(2);
        cd.SeekTrack(2);
        cd.Play();
        EXPECT_FALSE(cd.Ended()) << "while the commands wait";
        ASSERT_TRUE(waitFor([&] { return cd.Ended(); }, 4000));
        EXPECT_EQ(cd.Mode(), TCdMode::Stopped);
        EXPECT_FALSE(cd.OutputOpen());
        EXPECT_EQ(msfSectors(cd.Position()), 150) << "the last sector of track 2, and no further";
        const QByteArray heard = readAll(out);
        EXPECT_EQ(toneHeard(heard, kTones), 1000);
        EXPECT_EQ(toneHeard(heard, {2500}), 0) << "nothing of track 3";

        // A seek near the end plays what is left, and ends there again.
        cd.Seek(packMsf(145));
        EXPECT_FALSE(cd.Ended());
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.Ended() && cd.SectorsPlayed() == 0; }, 4000));
        EXPECT_EQ(msfSectors(cd.Position()), 150);

        // Play at the end starts the track over; Stop leaves no end behind.
        cd.Play();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Playing; }));
        EXPECT_LT(msfSectors(cd.Position()), 120);
        EXPECT_GE(msfSectors(cd.Position()), 75);
        cd.Stop();
        ASSERT_TRUE(waitFor([&] { return cd.Mode() == TCdMode::Stopped; }));
        QTest::qWait(100);
        EXPECT_FALSE(cd.Ended());
        EXPECT_EQ(toneHeard(readAll(out), {2500}), 0);
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

namespace {

// A CD session with what it reports recorded.
struct Session
{
    Session()
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        output.Mp3DecPath = VIMBO_DECODER_LIBRARY;
        cd.UseOutput(output);
        cd.OnError = [this](const TransportError& e) { errors << e.text; };
        cd.OnPosition = [this](qint64 ms, qint64 length) { positions << qMakePair(ms, length); };
    }
    TMp3DecPlayer output; // the disc's sound output, made before the disc and ended after it
    CdTransport cd;
    QStringList errors;
    QList<QPair<qint64, qint64>> positions;
};

} // namespace

TEST(CdSession, FromOneTrackEndToTheNextStartItNeverSaysStopped)
{
    QTemporaryDir media;
    const QString disc = makeDiscImage(media.filePath("one"), {440, 1000, 2500}, 1);
    Session s;
    QList<TransportState> told;
    s.cd.OnStateChanged = [&](TransportState state) { told << state; };
    // Told since the start: the track played, then ended.
    const auto pollUntilEnded = [&](qsizetype from) {
        return QTest::qWaitFor(
            [&] {
                s.cd.Poll();
                return told.mid(from).contains(TransportState::Playing) &&
                       told.constLast() == TransportState::Ended;
            },
            10000);
    };
    for (const char* track : {"/Track01.cda", "/Track02.cda", "/Track03.cda"}) {
        SCOPED_TRACE(track);
        // Asked at once, before the device's thread has played anything.
        const qsizetype from = told.size();
        ASSERT_TRUE(s.cd.Start(disc + track, 50));
        EXPECT_NE(s.cd.State(), TransportState::Stopped);
        ASSERT_TRUE(pollUntilEnded(from));
        EXPECT_EQ(s.cd.State(), TransportState::Ended);
    }
    EXPECT_FALSE(told.contains(TransportState::Stopped));
    s.cd.Stop();
}

TEST(CdSession, ATrackOfAnotherDiscSwitchesTheDiscAndEachTrackPlaysFromItsStart)
{
    QTemporaryDir media;
    const QString first = makeDiscImage(media.filePath("one"), {440, 1000}, 3);
    const QString second = makeDiscImage(media.filePath("two"), {2500}, 3);
    Session s;
    const struct
    {
        QString path;
        QString disc;
        qint32 track;
    } starts[] = {{first + "/Track02.cda", first, 2},
                  {first + "/Track01.cda", first, 1},
                  {second + "/Track01.cda", second, 1}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.path.toStdString());
        ASSERT_TRUE(s.cd.Start(start.path, 50));
        EXPECT_TRUE(s.cd.IsOpen());
        EXPECT_EQ(s.cd.Track(), start.track);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return s.cd.Device().Disc().source == start.disc &&
                   s.cd.State() == TransportState::Playing;
        }));
        // Whole seconds from the start of the track, not of the disc (the
        // device may still report the track before until it has sought).
        s.positions.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            s.cd.Poll();
            return !s.positions.isEmpty() && s.positions.constLast().first < 2000;
        }));
        EXPECT_EQ(s.positions.constLast().first % 1000, 0);
        EXPECT_EQ(s.positions.constLast().second, 3000);
        EXPECT_EQ(s.cd.LengthMs(), 3000);
    }
    // Paused and played on: the states the media bus shows of a disc.
    s.cd.Pause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.cd.State() == TransportState::Paused; }));
    s.cd.Resume();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.cd.State() == TransportState::Playing; }));
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join('\n').toStdString();

    // A name that gives no track is refused at once; the open disc stays.
    EXPECT_FALSE(s.cd.Start(second + "/Intro.cda", 50));
    ASSERT_EQ(s.errors.size(), 1);
    EXPECT_TRUE(s.errors[0].contains("is not a valid CDA file")) << s.errors[0].toStdString();
    EXPECT_TRUE(s.cd.IsOpen());

    s.cd.Shutdown();
    EXPECT_FALSE(s.cd.IsOpen());
    EXPECT_EQ(s.cd.State(), TransportState::Stopped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.cd.Device().IsOpen(); }));
}

TEST(CdSession, TitlesComeFromTheImageTheFirstTimeTheyAreAsked)
{
    QTemporaryDir media;
    const QString cue = makeDiscImage(media.filePath("disc"), {440, 1000}, 1);
    CdTransport cd;
    EXPECT_EQ(cd.TrackTitle(cue + "/Track02.cda"), "Tone 2");
    EXPECT_EQ(cd.TrackTitle(cue + "/Track01.cda"), "Tone 1");
    EXPECT_EQ(cd.TrackTitle(cue + "/Track09.cda"), "") << "no such track";
    EXPECT_EQ(cd.TrackTitle(media.filePath("none.cue") + "/Track01.cda"), "") << "no image";
    CdDisc named;
    named.source = media.filePath("drive");
    named.tracks.push_back({1, 0, 75, "Remembered", ""});
    cd.RememberTitles(named);
    EXPECT_EQ(cd.TrackTitle(cdTrackFileName(named.source, 1)), "Remembered");
}

TEST(CdSession, TheDriveSearchAnswersOnTheGuiThreadAndEndsWithTheSession)
{
    bool answered = false;
    {
        CdTransport cd;
        cd.FindDisc([&](const CdDisc&) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            answered = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    }
    // Ended while searching: the search is waited for and its answer dropped.
    answered = false;
    {
        CdTransport cd;
        for (int i = 0; i < 3; ++i)
            cd.FindDisc([&](const CdDisc&) { answered = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
