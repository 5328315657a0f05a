// The decoder library, loaded from the file the player writes out, driven
// through its player component, with SDL's dummy or disk audio driver.
#include "playback/mp3decplayer.h"
#include "shell/embeddedfiles.h"
#include "support/audiofixtures.h"
#include "support/decoderharness.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>

using namespace vimbo;

namespace {

// Files shared by the tests of one process.
struct Fixtures
{
    // Owns every fixture file. Because the owning Fixtures object is a function-local static, the
    // directory and its files last until the process exits.
    QTemporaryDir dir;
    // Two 440 Hz tones, 1 s and 3 s, each as WAV and MP3, and a 1.5 s two-tone pair. Each MP3 is
    // encoded from the WAV beside it, so both decoders get the same signal.
    QString library, wav1, mp31, wav3, mp33, twoToneWav, twoToneMp3;

    Fixtures()
    {
        library = dir.filePath("mp3dec.dll");
        // The decoder library is written from the executable's embedded data into the temporary
        // folder. Every Harness loads it from there unless it is given another path.
        writeEmbeddedFileIfMissing(EmbeddedFiles::fromExecutable().DecoderData, library);
        wav1 = makeToneWav(dir.filePath("tone1.wav"), 1.0, {440});
        mp31 = makeMp3(wav1, dir.filePath("tone1.mp3"));
        wav3 = makeToneWav(dir.filePath("tone3.wav"), 3.0, {440});
        mp33 = makeMp3(wav3, dir.filePath("tone3.mp3"));
        // 3100 Hz and 8600 Hz sit in equaliser bands 4 and 12, as EqualiserCutLowersItsBandOnly
        // assumes. That lets a cut in one band be measured against the other tone.
        twoToneWav = makeToneWav(dir.filePath("two.wav"), 1.5, {3100, 8600});
        twoToneMp3 = makeMp3(twoToneWav, dir.filePath("two.mp3"));
    }
    static Fixtures& get()
    {
        // Built on first use and then shared by every test in the process, so the tones are
        // synthesised and encoded only once.
        static Fixtures f;
        return f;
    }
};

// The player component over the library the player writes out.
class Harness : public DecoderHarness
{
public:
    // The default argument is read on each construction. ComponentLifeCycle passes other paths to
    // test loading failures.
    explicit Harness(const QString& library = Fixtures::get().library) : DecoderHarness(library) {}
};

TEST(Decoder, WholeFileReportsEveryPositionThenItsEnd)
{
    useDummyAudio();
    // 1411 is the WAV bitrate in kbit/s: 44100 frames × 16 bits × 2 channels = 1411200 bit/s. The
    // MP3 reports the 128 it was encoded at.
    const struct
    {
        QString file;
        QString params;
    } cases[] = {{Fixtures::get().wav1, "params 44100 1411 2"},
                 {Fixtures::get().mp31, "params 44100 128 2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A fresh Harness per case keeps each file's log, offsets and range apart.
        Harness h;
        ASSERT_TRUE(h.player.Init());
        EXPECT_EQ(h.player.InputOpen(c.file), 0);
        EXPECT_EQ(h.player.Play(), 0);
        // "state 3" is taken as the end of playback throughout these tests. Every later check
        // reads a log that is complete by then.
        ASSERT_TRUE(h.waitFor("state 3"));
        EXPECT_TRUE(h.log.contains("duration 1"));
        EXPECT_TRUE(h.log.contains(c.params)) << h.log.join('\n').toStdString();
        EXPECT_TRUE(h.log.contains("time 0:0:1.0"));
        // A 1 s file at one unit per 0.1 s gives a range of 10, so offsets 0 through 10 make
        // eleven values.
        EXPECT_EQ(h.range, 10u) << "one unit is a tenth of a second";
        QList<int> expected;
        for (int i = 0; i <= 10; ++i)
            expected << i;
        // Comparing the whole list catches both repeated and skipped positions.
        EXPECT_EQ(h.offsets, expected) << "every offset once, in order";
        // Ordered: the state goes to playing before positions move, ends after the last.
        EXPECT_LT(h.log.indexOf("state 1"), h.log.indexOf("pos 1/10"));
        EXPECT_GT(h.log.indexOf("state 3"), h.log.indexOf("pos 10/10"));
    }
}

TEST(Decoder, PauseSeekResumeStop)
{
    useDummyAudio();
    for (const QString& file : {Fixtures::get().wav3, Fixtures::get().mp33}) {
        SCOPED_TRACE(file.toStdString());
        Harness h;
        h.player.InputOpen(file);
        h.player.Play();
        // 3/30 is 0.3 s into the 3 s file, so playback is known to be moving before the pause.
        ASSERT_TRUE(h.waitFor("pos 3/30"));
        h.player.Pause();
        ASSERT_TRUE(h.waitFor("state 2"));
        // The last position reported before the pause. Any later report would append a new value
        // at the back.
        const int pausedAt = h.offsets.back();
        // 400 ms is four units. If the position kept moving while paused, it would have advanced
        // about four.
        h.settle(400);
        EXPECT_EQ(h.offsets.back(), pausedAt) << "nothing moves while paused";

        // A seek while paused must still report the new position, here 2.0 s of 3.0 s.
        h.player.InputSeek(20, 30);
        ASSERT_TRUE(h.waitFor("pos 20/30"));
        h.player.Play();
        ASSERT_TRUE(h.waitFor("state 1"));
        // Waiting for 22 and then finding 21 in the log shows that playback resumed from 20
        // without skipping a unit.
        ASSERT_TRUE(h.waitFor("pos 22/30"));
        EXPECT_TRUE(h.log.contains("pos 21/30")) << "after the jump, every value again";
        h.player.InputSeek(-5, 30); // a drag past the slider's left end
        // The larger 3000 ms timeout gives the jump back to 0 time to be reported.
        EXPECT_TRUE(h.waitFor("pos 0/30", 3000)) << "a seek before the start goes to the start";

        h.player.Stop();
        // Stop reports state 0 and also resets the position to the start.
        ASSERT_TRUE(h.waitFor("state 0"));
        ASSERT_TRUE(h.waitFor("pos 0/30"));
        h.player.Play();
        ASSERT_TRUE(h.waitFor("pos 1/30"));
        h.player.InputSeek(0, 0); // a range of zero is refused, not divided by
        // A refusal is logged as "nack", then the command code, then the error code.
        EXPECT_TRUE(h.waitFor(
            QString("nack %1 %2").arg(MP3_CMD_INPUT_SEEK).arg(MP3DEC_ERR_INVALID_ARGUMENT)));
    }
}

TEST(Decoder, StopKeepsTheDeviceAndOutputCloseGivesItUp)
{
    QTemporaryDir out;
    // The disk driver starts its file afresh each time a device opens.
    const QString dump = useDiskAudio(out.filePath("out.raw"), true);
    Harness h;
    h.player.InputOpen(Fixtures::get().wav3);
    h.player.Play();
    // 10/30 is 1 s in, so at least a second of sound is written before the stop.
    ASSERT_TRUE(h.waitFor("pos 10/30"));
    h.player.Stop();
    ASSERT_TRUE(h.waitFor("state 0"));
    h.player.Play();
    ASSERT_TRUE(h.waitFor("state 3"));
    // Only the lines starting with "output " are kept. A single "output 1" with no "output 0"
    // means the device was opened once and not closed by Stop.
    EXPECT_EQ(h.log.filter("output ").join(','), "output 1") << "one device, kept across the stop";
    const QByteArray written = readAll(dump);
    // 44100 frames × 4 bytes (16-bit stereo) = 176400 bytes/s. About 1 s before the stop plus 3 s
    // after is 4 s, taken at 90%: 635040 bytes. Zero bytes are not counted, so silent buffers
    // cannot reach the bound.
    EXPECT_GT(written.size() - written.count('\0'), 4 * 44100 * 4 * 9 / 10)
        << "a second and more before the stop, then the whole three seconds, in one file";

    // Handing the sound card over (to a CD track) closes the device; the
    // next start opens one again.
    h.player.OutputClose();
    // OutputClose is reported as "output 0" even when no playback is running.
    ASSERT_TRUE(h.waitFor("output 0"));
    h.player.Play();
    // Play after OutputClose must open the device again, reported as "output 1", before the track
    // plays to its end.
    ASSERT_TRUE(h.waitFor("output 1"));
    ASSERT_TRUE(h.waitFor("state 3"));
}

TEST(Decoder, FlatOutputIsTheDecodersOwnPcm)
{
    QTemporaryDir out;
    const QString dump = useDiskAudio(out.filePath("out.raw"), false);
    // libmpg123's own decode of the same file, gapless, 16-bit.
    QByteArray reference;
    {
        // Null arguments ask libmpg123 for its default decoder and skip the error code.
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
        // All formats are cleared first, so 44100 Hz stereo signed 16-bit is the only output
        // allowed. That matches the device format, so the bytes can be compared directly.
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        ASSERT_EQ(mpg123_open(mh, QFile::encodeName(Fixtures::get().mp31).constData()), MPG123_OK);
        unsigned char buffer[16384];
        size_t done = 0;
        int rc;
        // The loop goes on through MPG123_NEW_FORMAT, which can arrive with no data. The `done >
        // 0` clause keeps the last chunk that comes back together with MPG123_DONE.
        while ((rc = mpg123_read(mh, buffer, sizeof buffer, &done)) == MPG123_OK ||
               rc == MPG123_NEW_FORMAT || done > 0) {
            reference.append(reinterpret_cast<char*>(buffer), qsizetype(done));
            if (rc == MPG123_DONE)
                break;
        }
        // The handle is closed before it is deleted.
        mpg123_close(mh);
        mpg123_delete(mh);
    }
    // At least 0.9 s of PCM (158760 bytes) shows that the reference decode worked before it is
    // used to judge the player.
    ASSERT_GT(reference.size(), 44100 * 4 * 9 / 10);

    {
        Harness h;
        h.player.InputOpen(Fixtures::get().mp31);
        // -1 leaves the outer fields as they are. The middle level of 100 is a gain of 1 (see the
        // level test), so the PCM is written unscaled.
        h.player.SetOutputVolume(-1, 100, -1);
        h.player.Play();
        ASSERT_TRUE(h.waitFor("state 3"));
        // Extra time lets the last buffers reach the file before the Harness is destroyed.
        h.settle(100);
    } // the player is gone: the dump is complete
    // The output writes silent buffers until playback starts; skip those.
    QByteArray played = readAll(dump);
    // One device buffer: 1024 frames × 4 bytes = 4096 bytes.
    const QByteArray silentBuffer(1024 * 4, '\0');
    // Only whole silent buffers are stripped, and none at all if the reference itself starts with
    // a silent buffer, since that silence would be real audio.
    while (played.startsWith(silentBuffer) && !reference.startsWith(silentBuffer))
        played.remove(0, silentBuffer.size());
    // The dump can carry silence after the music, so the reference only has to be a prefix of it.
    ASSERT_GE(played.size(), reference.size());
    EXPECT_TRUE(played.startsWith(reference))
        << "first difference at byte "
        << std::mismatch(reference.begin(), reference.end(), played.begin()).first -
               reference.begin();
}

// Energy of one frequency in the left channel of 16-bit stereo PCM, summed
// over Hann-windowed blocks of the output device's buffer size, so the
// silent buffers a fast disk driver writes between ours add nothing.
double toneEnergy(const QByteArray& pcm, double frequency)
{
    // Blocks match the 1024-frame device buffer. An all-silent buffer then fills a whole block and
    // adds zero energy.
    constexpr qsizetype kBlock = 1024;
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    // 4 bytes per frame: two 16-bit channels.
    const qsizetype frames = pcm.size() / 4;
    // This is the Goertzel coefficient 2·cos(2πf/44100). For 3100 Hz it is 2·cos(0.4417) ≈ 1.808.
    const double k = 2 * std::cos(2 * M_PI * frequency / 44100);
    double total = 0;
    // A partial block at the end is dropped.
    for (qsizetype start = 0; start + kBlock <= frames; start += kBlock) {
        double s1 = 0, s2 = 0;
        for (qsizetype i = 0; i < kBlock; ++i) {
            // A Hann window over the block lowers leakage from the other tone and from the block
            // edges into the measured bin.
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (kBlock - 1));
            // Even indices are the left channel. This is the Goertzel recurrence s0 = x + k·s1 −
            // s2.
            const double s0 = window * s[2 * (start + i)] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // s1² + s2² − k·s1·s2 is the squared magnitude at the frequency for this block. Blocks are
        // summed by energy, so phase differences between blocks cannot cancel out.
        total += s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    return total;
}

TEST(Decoder, EqualiserCutLowersItsBandOnly)
{
    for (const QString& file : {Fixtures::get().twoToneWav, Fixtures::get().twoToneMp3}) {
        SCOPED_TRACE(file.toStdString());
        // dB of the 3100 Hz tone (band 4) over the 8600 Hz tone (band 12).
        const auto balance = [&](int band4) {
            QTemporaryDir out;
            const QString dump = useDiskAudio(out.filePath("out.raw"), true);
            {
                Harness h;
                // The equaliser is set after Init and before the file opens, so the setting must
                // hold from the first decoded sample.
                h.player.Init();
                // Value-initialised, so every other band is 0 and only band 4 differs between the
                // flat and cut runs.
                MP3_EqualizerInfo eq{};
                eq.left[4] = eq.right[4] = int8_t(band4);
                h.player.SetCodecEqualizer(&eq);
                // Asks for the equaliser back. The notification fills h.equalizer, which is
                // checked below.
                h.player.GetCodecEqualizer();
                h.player.InputOpen(file);
                h.player.Play();
                EXPECT_TRUE(h.waitFor("state 3"));
                EXPECT_EQ(h.equalizer.left[4], band4);
            }
            // The Harness is destroyed by now, so the dump is complete.
            const QByteArray pcm = readAll(dump);
            return 10 * std::log10(toneEnergy(pcm, 3100) / toneEnergy(pcm, 8600));
        };
        const double flat = balance(0);
        const double cut = balance(-80);
        // The cut must lower the 3100 Hz tone against the 8600 Hz one by more than 8 dB and less
        // than 16 dB. The 8600 Hz tone in band 12 serves as the unaffected reference.
        EXPECT_LT(cut, flat - 8) << "flat " << flat << " dB, cut " << cut << " dB";
        EXPECT_GT(cut, flat - 16);
    }
}

// The stretches of sound in 16-bit stereo PCM written by the disk driver:
// runs of its 1024-frame buffers that are not all silent.
QList<QByteArray> soundStretches(const QByteArray& pcm)
{
    // One 1024-frame device buffer in bytes.
    constexpr qsizetype kBuffer = 1024 * 4;
    QList<QByteArray> stretches;
    QByteArray current;
    // A trailing partial buffer is ignored.
    for (qsizetype at = 0; at + kBuffer <= pcm.size(); at += kBuffer) {
        const QByteArray buffer = pcm.mid(at, kBuffer);
        // A wholly silent buffer ends the current stretch. std::exchange moves the stretch out and
        // leaves `current` empty for the next one.
        if (buffer.count('\0') == kBuffer) {
            if (!current.isEmpty())
                stretches << std::exchange(current, {});
        } else {
            current += buffer;
        }
    }
    if (!current.isEmpty())
        stretches << current;
    // The start of a stretch is its first sample that is not zero.
    for (QByteArray& s : stretches) {
        // Trims whole zero frames (both channels zero) from the front, so frame 0 of each stretch
        // is the first audible one.
        qsizetype first = 0;
        while (first + 4 <= s.size() && s.mid(first, 4) == QByteArray(4, '\0'))
            first += 4;
        s.remove(0, first);
    }
    return stretches;
}

// Root mean square of the left channel over frames [from, to).
double rms(const QByteArray& pcm, qsizetype from, qsizetype to)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    // `to` is clamped to the frames present. `from` is not clamped, and an empty range returns 0
    // instead of dividing by zero.
    to = std::min(to, pcm.size() / 4);
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(s[2 * i]) * s[2 * i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST(Decoder, LevelInEffectFromTheFirstSampleAndAfterAPause)
{
    QTemporaryDir out;
    const QString dump = useDiskAudio(out.filePath("out.raw"), false);
    {
        Harness h;
        // Init must succeed, or the level commands below would go to a library that was never
        // started.
        ASSERT_TRUE(h.player.Init());
        h.player.Ping(1); // a player that has been running a while
        ASSERT_TRUE(h.waitFor("pong 1"));
        // As a track is started: the level follows Play.
        h.player.InputOpen(Fixtures::get().wav3);
        h.player.Play();
        // The level is set after Play. The first tenth below must still be at this level, not at
        // whatever level was in place before.
        h.player.SetOutputVolume(-1, 50, -1);
        // 1 s of sound before the pause gives the first stretch room for the 0.3–0.8 s window
        // measured below.
        ASSERT_TRUE(h.waitFor("pos 10/30"));
        // A change while paused is heard from the first sample after the pause.
        h.player.Pause();
        ASSERT_TRUE(h.waitFor("state 2"));
        h.settle(200); // a gap of silent buffers
        // Changed while paused, with only silent buffers being written.
        h.player.SetOutputVolume(-1, 100, -1);
        h.player.Play();
        ASSERT_TRUE(h.waitFor("state 3"));
        h.settle(100);
    }
    const QList<QByteArray> stretches = soundStretches(readAll(dump));
    // The pause must split the sound into exactly two stretches: before the pause and after it.
    ASSERT_EQ(stretches.size(), 2);
    // 4410 frames is 0.1 s at 44100 Hz.
    const qsizetype tenth = 4410;
    // The window 0.3–0.8 s in each stretch gives a steady level, away from both ends.
    const double quiet = rms(stretches[0], 3 * tenth, 8 * tenth);
    const double loud = rms(stretches[1], 3 * tenth, 8 * tenth);
    // Gains 1/8 and 1 make an amplitude ratio of 8, about 18 dB. ±0.5 allows for rounding in
    // 16-bit samples.
    EXPECT_NEAR(loud / quiet, 8.0, 0.5) << "levels 50 and 100: gains 1/8 and 1";
    // If the first 0.1 s matched the level set before, its RMS would differ from the steady level
    // and this ratio would move away from 1.
    EXPECT_NEAR(rms(stretches[0], 0, tenth) / quiet, 1.0, 0.1)
        << "the first tenth at the level set";
    EXPECT_NEAR(rms(stretches[1], 0, tenth) / loud, 1.0, 0.1) << "the first tenth after the pause";
}

TEST(Decoder, UnplayableFilesAreReportedWithoutHarm)
{
    useDummyAudio();
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // 30000 bytes, so the random file is larger than any header a decoder might read first.
    QByteArray random(30000, 0);
    quint32 seed = 12345;
    for (char& c : random)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    const QByteArray wav = readAll(Fixtures::get().wav1);
    // Keeps the first 4044 bytes of the 1 s WAV, so very little audio is left.
    QByteArray liar = wav.left(44 + 4000);
    const qsizetype dataAt = liar.indexOf("data");
    // The 32-bit little-endian size after "data" becomes 0x40000000. The file then claims far more
    // audio than it holds.
    liar.replace(dataAt + 4, 4, QByteArray("\x00\x00\x00\x40", 4)); // claims 1 GiB
    QByteArray noChannels = wav;
    // Offset 22 in a RIFF WAV header is the 16-bit channel count, set here to zero.
    noChannels.replace(22, 2, QByteArray(2, '\0'));
    // A folder with an audio file's name, which cannot be opened as a file.
    QDir().mkpath(dir.filePath("folder.mp3"));
    // An ID3v2 tag (version 3, its size in four 7-bit bytes) before the audio.
    const auto tagged = [](qint64 size, const QByteArray& rest) {
        // "ID3", version 3, revision 0 and no flags. The four size bytes follow.
        QByteArray head("ID3\x03\x00\x00", 6);
        // Each size byte carries 7 bits, most significant first, so no byte has its top bit set.
        for (int shift : {21, 14, 7, 0})
            head += char((size >> shift) & 0x7F);
        return head + rest;
    };
    const QByteArray mp3 = readAll(Fixtures::get().mp31);

    const struct
    {
        QString path;
        int error;
        bool plays;
    } cases[] = {
        {write("empty.mp3", {}), MP3DEC_ERR_DECODE, false},
        {write("truncated.mp3", readAll(Fixtures::get().mp31).left(300)), MP3DEC_ERR_DECODE, false},
        {write("random.mp3", random), MP3DEC_ERR_DECODE, false},
        {dir.filePath("folder.mp3"), MP3DEC_ERR_OPEN_FAILED, false},
        {dir.filePath("missing.wav"), MP3DEC_ERR_OPEN_FAILED, false},
        {write("nochannels.wav", noChannels), MP3DEC_ERR_OPEN_FAILED, false},
        {write("liar.wav", liar), MP3DEC_ERR_TRUNCATED, true},
        // 4.5 KB claiming a 249 MB tag: libmpg123 would take the 249 MB.
        {write("hugetag.mp3", tagged(249000000, mp3.left(4490))), MP3DEC_ERR_DECODE, false},
    };
    // One Harness for every case shows that a refused file leaves the player usable for the next.
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        h.player.InputOpen(c.path);
        h.player.Play();
        // The trailing space stops a shorter code from matching the start of a longer one.
        ASSERT_TRUE(h.waitFor(QString("error %1 ").arg(c.error)));
        // The newest error line names the file, so each case's report can be told apart from the
        // last.
        EXPECT_TRUE(h.log.filter("error").last().contains(QFileInfo(c.path).fileName()));
        if (c.plays) {
            EXPECT_TRUE(h.waitFor("state 3"));
        } else {
            // A refused open is answered with a nack carrying the same error. Play then has no
            // input to play.
            EXPECT_TRUE(h.waitFor(QString("nack %1 %2").arg(MP3_CMD_INPUT_OPEN).arg(c.error)));
            EXPECT_TRUE(
                h.waitFor(QString("nack %1 %2").arg(MP3_CMD_PLAY).arg(MP3DEC_ERR_NO_INPUT)));
        }
    }
    // The last error is hugetag.mp3's. 249000000 plus the 10-byte tag header gives 249000010, and
    // 10 + 4490 bytes gives the file's 4500.
    EXPECT_TRUE(h.log.filter("error").last().contains(
        "its ID3v2 tag claims 249000010 bytes, more than the file's 4500"));
    // The player still plays a good file afterwards, a tagged one too.
    h.player.InputOpen(write("tagged.mp3", tagged(100, QByteArray(100, '\0') + mp3)));
    h.player.Play();
    EXPECT_TRUE(h.waitFor("duration 1"));
    EXPECT_TRUE(h.waitFor("state 3"));
}

TEST(Decoder, OddCommandsAreAnsweredNotFollowed)
{
    useDummyAudio();
    Harness h;
    ASSERT_TRUE(h.player.Init());
    // The length argument of 1 << 30 is far beyond these four bytes. The case expects that command
    // to be refused.
    char garbage[4] = {1, 2, 3, 4};
    const struct
    {
        // The return value is ignored. Each case is judged only by the answer it logs.
        std::function<int()> send;
        QString answer;
    } cases[] = {
        {[&] { return h.player.InputSendMessage(7, garbage, 1 << 30); }, "nack 10 -5"},
        {[&] { return h.player.SetOutputChannels(1); }, "nack 59 -5"},
        // Levels beyond 0..100 are clamped: a volume dragged below its slider is silence.
        {[&] { return h.player.SetOutputVolume(-1, -19, -1) + h.player.GetOutputVolume(); },
         "volume 100 0 50"},
        {[&] { return h.player.SetInputTimecodeGranularity(0); }, "nack 47 -2"},
        {[&] { return h.player.Play(); }, "nack 4 -6"},
        {[&] { return h.player.GetPlayerEnvironmentString("nothing"); }, "nack 39 -11"},
        {[&] { return h.player.SetPlayerEnvironmentString("skin", "blue"); }, "ack 38"},
        {[&] { return h.player.GetPlayerEnvironmentString("skin"); }, "env skin=blue"},
        {[&] { return h.player.Ping(77); }, "pong 77"},
        {[&] { return h.player.SetCodecEqualizer(nullptr); }, "nack 65 -2"},
        // -1 leaves a field as it is.
        {[&] { return h.player.SetOutputVolume(-1, 30, -1) + h.player.GetOutputVolume(); },
         "volume 100 30 50"},
        {[&] { return h.player.SetOutputVolume(20, -1, 70) + h.player.GetOutputVolume(); },
         "volume 20 30 70"},
        {[&] { return h.player.SetOutputVolume(250, 101, -7) + h.player.GetOutputVolume(); },
         "volume 100 100 0"},
    };
    // The cases run in order and share one player, so the volume fields each case reads back
    // depend on the cases before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        c.send();
        EXPECT_TRUE(h.waitFor(c.answer));
    }
    // Error strings come from the loaded library.
    EXPECT_EQ(h.player.ErrorString(MP3DEC_ERR_NOT_SUPPORTED),
              "The command is not supported by this player");
    // A code the library does not know still gets a string.
    EXPECT_EQ(h.player.ErrorString(-999), "Unknown error");
}

TEST(Decoder, ComponentLifeCycle)
{
    useDummyAudio();
    {
        // A path inside a folder that does not exist, so the library cannot load.
        Harness absent(QDir::temp().filePath("no-such-folder/mp3dec.dll"));
        EXPECT_EQ(absent.player.GetVersion(0), 0);
        EXPECT_FALSE(absent.player.LibraryLoaded()) << "GetVersion does not load the library";
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // Init and Play each throw the same exception. The loop checks both on the same
                // player, one after the other.
                attempt == 0 ? absent.player.Init() : absent.player.Play();
                ADD_FAILURE() << "no error for a missing library";
            } catch (const EMp3DecException& e) {
                EXPECT_EQ(e.message(), "Failure while loading mp3 decoder...");
            }
            // A failed load leaves the player unloaded after each attempt.
            EXPECT_FALSE(absent.player.LibraryLoaded());
        }
    }
    {
        // A library built without one of the entries the player needs.
        Harness lacking(VIMBO_DECODER_WITHOUT_IIII);
        // Here Init returns false instead of throwing, unlike the missing-file case.
        EXPECT_FALSE(lacking.player.Init());
        EXPECT_FALSE(lacking.player.LibraryLoaded()) << "one missing entry unloads the library";
        // With no library loaded, Play returns 0 and ErrorString returns an empty string.
        EXPECT_EQ(lacking.player.Play(), 0);
        EXPECT_EQ(lacking.player.ErrorString(MP3DEC_ERR_DECODE), "");
    }
    const struct
    {
        quint32 before;
        quint32 afterInit;
    } priorities[] = {{3, 4}, {5, 5}}; // 3 is never sent: the library keeps its default 4
    for (const auto& p : priorities) {
        Harness h;
        // A priority set before Init is held by the player and reported back at once.
        h.player.SetPriority(p.before);
        EXPECT_EQ(h.player.Priority(), p.before);
        ASSERT_TRUE(h.player.Init());
        // After Init the priority shows what the library applied.
        EXPECT_EQ(h.player.Priority(), p.afterInit);
        // Once the library is running, a new priority is reported immediately.
        h.player.SetPriority(6);
        EXPECT_EQ(h.player.Priority(), 6u);
        // A loaded library reports version 1, unlike the 0 from the missing one.
        EXPECT_EQ(h.player.GetVersion(0), 1);
    }
}

// Builds a record of `code` whose data area holds `fill`'s values.
MP3_Message record(uint32_t code, const std::function<void(MP3_Message&)>& fill = {})
{
    // Value-initialised, so every byte of the data area not set by `fill` is zero.
    MP3_Message m{};
    m.code = code;
    // An empty `fill` leaves the record all zeros apart from its code.
    if (fill)
        fill(m);
    return m;
}

TEST(Decoder, EveryNotificationCodeRaisesItsEvent)
{
    // A bare player without a library. DispatchNotification is called directly, so no decoder
    // runs.
    TMp3DecPlayer p;
    QStringList log;
    // Builds a handler that logs `name` followed by every argument after the first, joined by
    // spaces.
    const auto on = [&log](const QString& name) {
        return [&log, name](auto, auto... args) {
            QStringList parts{name};
            const auto show = [](const auto& v) {
                // Integers go through qint64, so an unsigned 4000000000 prints without wrapping. A
                // null const char* becomes an empty QString, which is why "EnvStr alpha " ends in
                // a space.
                if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>)
                    return QString::number(qint64(v));
                else
                    return QString(v);
            };
            (parts << ... << show(args));
            log << parts.join(' ');
        };
    };
    p.OnNotifyReady = [&](auto) { log << "Ready"; };
    p.OnNotifyExited = [&](auto) { log << "Exited"; };
    p.OnNotifyAck = on("Ack");
    p.OnNotifyNack = on("Nack");
    p.OnNotifyPong = on("Pong");
    p.OnNotifyPlayerState = on("PlayerState");
    p.OnNotifyPlayerMode = on("PlayerMode");
    p.OnNotifyPlayerEnvironmentInteger = on("EnvInt");
    p.OnNotifyPlayerEnvironmentString = on("EnvStr");
    p.OnNotifyInputState = on("InputState");
    p.OnNotifyInputName = on("InputName");
    p.OnNotifyInputCaps = on("InputCaps");
    p.OnNotifyInputPosition = on("InputPosition");
    p.OnNotifyInputPositionRange = on("InputRange");
    p.OnNotifyInputTimecode = on("Timecode");
    p.OnNotifyInputTimecodeGranularity = on("Granularity");
    p.OnNotifyInputModule = on("InputModule");
    p.OnNotifyInputModuleInfo = on("InputModuleInfo");
    p.OnNotifyInputDeviceInfo = on("InputDeviceInfo");
    p.OnNotifyInputFilterInfo = on("InputFilterInfo");
    p.OnNotifyOutputState = on("OutputState");
    p.OnNotifyOutputName = on("OutputName");
    p.OnNotifyOutputCaps = on("OutputCaps");
    p.OnNotifyOutputVolume = on("OutputVolume");
    p.OnNotifyOutputBalance = on("Balance");
    p.OnNotifyOutputPcmLevel = on("PcmLevel");
    p.OnNotifyOutputMasterLevel = on("MasterLevel");
    p.OnNotifyOutputChannels = on("Channels");
    p.OnNotifyOutputPorts = on("Ports");
    p.OnNotifyOutputModule = on("OutputModule");
    p.OnNotifyOutputModuleInfo = on("OutputModuleInfo");
    p.OnNotifyOutputDeviceInfo = on("OutputDeviceInfo");
    p.OnNotifyOutputFilterInfo = on("OutputFilterInfo");
    p.OnNotifyStreamMimeType = on("Mime");
    p.OnNotifyStreamDuration = on("Duration");
    p.OnNotifyStreamParameters = on("Parameters");
    p.OnNotifyStreamProperties = [&](auto, quint32 n, const MP3_Property* props) {
        // Logs the count and the first property's name, or "null" when no array is passed.
        log << QString("Properties %1 %2").arg(n).arg(props ? props[0].name : "null");
    };
    p.OnNotifyCodecModule = on("CodecModule");
    p.OnNotifyCodecModuleInfo = on("CodecModuleInfo");
    p.OnNotifyCodecDeviceInfo = on("CodecDeviceInfo");
    p.OnNotifyCodecQuality = on("Quality");
    p.OnNotifyCodecEqualizer = [&](auto, const MP3_EqualizerInfo& eq) {
        // Logs two corner bands, so a mix-up of channels or band indices shows up.
        log << QString("Equalizer %1 %2").arg(eq.left[0]).arg(eq.right[31]);
    };
    p.OnNotifyNotificationMask = on("Mask");
    p.OnNotifyDebugLevel = on("DebugLevel");
    p.OnNotifyProgress = on("Progress");
    p.OnNotifyDebug = on("Debug");
    p.OnNotifyError = on("Error");

    const char* a = "alpha";
    const char* b = "beta";
    static MP3_EqualizerInfo eq{};
    eq.left[0] = -80;
    eq.right[31] = 80;
    static const MP3_Property props[] = {{"title", "x"}};
    // The same module, device and filter data are sent under the input, output and codec codes, so
    // each handler's argument order can be compared.
    const auto info = [&](MP3_Message& m) { m.data.module_info = {7, 2, a, b}; };
    const auto device = [&](MP3_Message& m) { m.data.device_info = {1, 2, 3, a, b}; };
    const auto filter = [&](MP3_Message& m) { m.data.filter_info = {a, 9}; };
    const struct
    {
        MP3_Message message;
        QString expected;
    } cases[] = {
        {record(73), "Ready"},
        {record(74, [](auto& m) { m.data.ack.command = 8; }), "Ack 8"},
        {record(75,
                [](auto& m) {
                    m.data.nack = {4, 0, -6};
                }),
         "Nack 4 -6"},
        {record(76, [](auto& m) { m.data.pong.tag = 4000000000u; }), "Pong 4000000000"},
        {record(77), "Exited"},
        {record(78, [](auto& m) { m.data.state.state = 3; }), "PlayerState 3"},
        {record(79, [](auto& m) { m.data.mode.mode = -2; }), "PlayerMode -2"},
        {record(80,
                [&](auto& m) {
                    m.data.environment_integer = {a, 42};
                }),
         "EnvInt alpha 42"},
        {record(81,
                [&](auto& m) {
                    m.data.environment_string = {a, nullptr};
                }),
         "EnvStr alpha "},
        {record(82, [](auto& m) { m.data.state.state = 200; }), "InputState 200"},
        {record(83, [&](auto& m) { m.data.name.name = b; }), "InputName beta"},
        {record(84, [](auto& m) { m.data.caps.caps = 1; }), "InputCaps 1"},
        {record(85,
                [](auto& m) {
                    m.data.position = {300, 400};
                }),
         "InputPosition 300 400"},
        {record(86, [](auto& m) { m.data.range.range = 1000; }), "InputRange 1000"},
        {record(87,
                [](auto& m) {
                    m.data.timecode = {1, 2, 3, 4};
                }),
         "Timecode 1 2 3 4"},
        {record(88, [](auto& m) { m.data.granularity.granularity = 250; }), "Granularity 250"},
        {record(89, [](auto& m) { m.data.module.id = -1; }), "InputModule -1"},
        {record(90, info), "InputModuleInfo 7 2 alpha beta"},
        {record(91, device), "InputDeviceInfo 1 2 3 alpha beta"},
        {record(92, filter), "InputFilterInfo 9 alpha"},
        {record(93, [](auto& m) { m.data.state.state = 1; }), "OutputState 1"},
        {record(94, [&](auto& m) { m.data.name.name = a; }), "OutputName alpha"},
        {record(95, [](auto& m) { m.data.caps.caps = 5; }), "OutputCaps 5"},
        {record(97), ""},
        {record(100,
                [](auto& m) {
                    m.data.volume = {10, 20, 30};
                }),
         "OutputVolume 10 20 30"},
        {record(101,
                [](auto& m) {
                    m.data.volume = {10, 20, 30};
                }),
         "Balance 30"},
        {record(102,
                [](auto& m) {
                    m.data.volume = {10, 20, 30};
                }),
         "PcmLevel 20"},
        {record(103,
                [](auto& m) {
                    m.data.volume = {10, 20, 30};
                }),
         "MasterLevel 10"},
        {record(104, [](auto& m) { m.data.channels.channels = 2; }), "Channels 2"},
        {record(105, [](auto& m) { m.data.ports.ports = 255; }), "Ports 255"},
        {record(106, [](auto& m) { m.data.module.id = 3; }), "OutputModule 3"},
        {record(107, info), "OutputModuleInfo 7 2 alpha beta"},
        {record(108, device), "OutputDeviceInfo 1 2 3 alpha beta"},
        {record(109, filter), "OutputFilterInfo 9 alpha"},
        {record(110, [&](auto& m) { m.data.name.name = a; }), "Mime alpha"},
        {record(111, [](auto& m) { m.data.duration.duration = 245; }), "Duration 245"},
        {record(112,
                [](auto& m) {
                    m.data.stream_parameters = {44100, 128, 2};
                }),
         "Parameters 44100 128 2"},
        {record(113,
                [&](auto& m) {
                    m.data.stream_properties = {1, props};
                }),
         "Properties 1 title"},
        {record(114, [](auto& m) { m.data.quality.quality = 9; }), "Quality 9"},
        {record(115, [&](auto& m) { m.data.equalizer.equalizer = &eq; }), "Equalizer -80 80"},
        {record(116, [](auto& m) { m.data.module.id = 5; }), "CodecModule 5"},
        {record(117, info), "CodecModuleInfo 7 2 alpha beta"},
        {record(118, device), "CodecDeviceInfo 1 2 3 alpha beta"},
        {record(119, [](auto& m) { m.data.mask.mask = 0x3f; }), "Mask 63"},
        {record(120, [](auto& m) { m.data.debug_level.level = 2; }), "DebugLevel 2"},
        {record(121,
                [&](auto& m) {
                    m.data.progress = {1, 2, -3, a};
                }),
         "Progress 1 2 -3 alpha"},
        {record(122,
                [&](auto& m) {
                    m.data.debug = {3, 1, b};
                }),
         "Debug 3 1 beta"},
        {record(123,
                [&](auto& m) {
                    m.data.error = {1, 0, -8, a};
                }),
         "Error 1 -8 alpha"},
        {record(72), ""},
        {record(124), ""},
    };
    for (const auto& c : cases) {
        // The code is traced, so a failing case names its message.
        SCOPED_TRACE(c.message.code);
        // Cleared per case. An expected "" then means the code raised no event at all.
        log.clear();
        p.DispatchNotification(c.message);
        EXPECT_EQ(log.join('|'), c.expected);
    }
    // A bitrate comes from the 16-bit field: bytes beyond it do not leak in.
    MP3_Message params = record(112, [](auto& m) { m.data.stream_parameters = {44100, 128, 2}; });
    // Sets a byte in the data area after the 16-bit bitrate. A wider read would turn the 128 into
    // another number.
    params.data.raw[7] = 0xFF;
    log.clear();
    p.DispatchNotification(params);
    EXPECT_EQ(log.join('|'), "Parameters 44100 128 2");
}

TEST(Decoder, ForeignWindowMessagesRaiseNothing)
{
    useDummyAudio();
    Harness h;
    ASSERT_TRUE(h.player.Init());
    bool any = false;
    // Catches any message the player would raise, so a single flag covers every handler.
    h.player.OnNotifyMessage = [&](auto, MP3_Message&) { any = true; };
    EXPECT_EQ(h.player.NotificationWndProc(0x0010, 0, 0), 0); // a platform message
    EXPECT_EQ(h.player.NotificationWndProc(MP3DEC_NOTIFY_MESSAGE, 1, 0x1234),
              0); // not one the player posted
    // Another message number the player did not post also returns 0.
    EXPECT_EQ(h.player.NotificationWndProc(0x9100, 0, 0), 0);
    // None of the three calls may reach the message handler.
    EXPECT_FALSE(any);
}

} // namespace
