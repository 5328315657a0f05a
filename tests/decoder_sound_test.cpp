// What the decoder library plays, measured in the audio SDL's disk driver
// writes: levels across sample formats, channels across a stream, and the
// equaliser's response.
#include "support/audiofixtures.h"
#include "support/decoderharness.h"
#include "support/encodedfixtures.h"
#include "support/qtprint.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace {

constexpr qsizetype kDeviceFrames = 1024; // the output's device buffer

// Plays `file` through the library into the disk driver as fast as it goes
// and returns the device buffers filled whole, in order: a fast driver also
// writes silent and part-filled buffers whenever the player is a moment
// late, and those would blur any measurement. The first few are dropped too,
// so filters have settled.
QByteArray playThrough(const QString& file, const MP3_EqualizerInfo& eq = {},
                       QStringList* log = nullptr)
{
    QTemporaryDir out;
    const QString dump = useDiskAudio(out.filePath("out.raw"), true);
    {
        DecoderHarness h(VIMBO_DECODER_LIBRARY);
        h.player.SetCodecEqualizer(&eq);
        h.player.InputOpen(file);
        h.player.Play();
        EXPECT_TRUE(h.waitFor("state 3"));
        if (log)
            *log = h.log;
    }
    const QByteArray all = readAll(dump);
    const qsizetype bufferBytes = kDeviceFrames * 4; // 16-bit stereo
    const qsizetype tailBytes = 16 * 4;
    QByteArray kept;
    int skipped = 0;
    for (qsizetype at = 0; at + bufferBytes <= all.size(); at += bufferBytes) {
        const QByteArray buffer = all.mid(at, bufferBytes);
        if (buffer.right(tailBytes).count('\0') == tailBytes)
            continue; // silent, or only partly filled
        if (skipped++ >= 4)
            kept += buffer;
    }
    return kept;
}

const int16_t* samples(const QByteArray& pcm)
{
    return reinterpret_cast<const int16_t*>(pcm.constData());
}

// Root mean square of one channel of 16-bit stereo.
double channelRms(const QByteArray& pcm, int channel)
{
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = channel; i < count; i += 2)
        sum += double(samples(pcm)[i]) * samples(pcm)[i];
    return std::sqrt(sum / double(count / 2));
}

// Level in dB of one frequency in one channel, from Hann-windowed blocks of
// one device buffer each (every block is contiguous audio).
double toneLevelDb(const QByteArray& pcm, double frequency, int rate, int channel = 0)
{
    const qsizetype frames = pcm.size() / 4;
    const double k = 2 * std::cos(2 * M_PI * frequency / rate);
    double total = 0;
    for (qsizetype start = 0; start + kDeviceFrames <= frames; start += kDeviceFrames) {
        double s1 = 0, s2 = 0;
        for (qsizetype i = 0; i < kDeviceFrames; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (kDeviceFrames - 1));
            const double s0 = window * samples(pcm)[2 * (start + i) + channel] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        total += s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    return 10 * std::log10(total + 1e-9);
}

// A stereo WAV, 16-bit or 32-bit float, of `frames` frames made by `sample`(i).
template <typename Sample>
QString writeWav(const QString& path, int rate, int frames, bool floating, Sample sample)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const float v = sample(i);
        const int16_t s = int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
        for (int c = 0; c < 2; ++c)
            data.append(floating ? reinterpret_cast<const char*>(&v)
                                 : reinterpret_cast<const char*>(&s),
                        floating ? 4 : 2);
    }
    const auto le32 = [](quint32 v) {
        return QByteArray(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4);
    };
    const auto le16 = [](quint16 v) {
        return QByteArray(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2);
    };
    const quint16 bytes = floating ? 4 : 2;
    QByteArray wav = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) +
                     le16(floating ? 3 : 1) + le16(2) + le32(quint32(rate)) +
                     le32(quint32(rate * 2 * bytes)) + le16(2 * bytes) + le16(8 * bytes) + "data" +
                     le32(quint32(data.size())) + data;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    return path;
}

TEST(DecoderSound, EverySampleFormatPlaysAtTheLevelOfItsSamples)
{
    QTemporaryDir dir;
    // A tone at -26 dBFS in three formats.
    const auto tone = [&](const QString& name, const QStringList& format) {
        const QString path = dir.filePath(name);
        runTool("sox", QStringList{"-n", "-r", "44100", "-c", "2"} + format +
                           QStringList{path, "synth", "1", "sine", "1000", "vol", "0.05"});
        return path;
    };
    const double expected = 0.05 * 32768 / std::sqrt(2.0);
    for (const QString& file : {tone("16.wav", {"-b", "16"}), tone("24.wav", {"-b", "24"}),
                                tone("float.wav", {"-e", "floating-point", "-b", "32"})}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray pcm = playThrough(file);
        ASSERT_GT(pcm.size(), 20 * kDeviceFrames * 4);
        EXPECT_NEAR(20 * std::log10(channelRms(pcm, 0) / expected), 0, 0.1);
    }

    // Beyond full scale: clipped where it is too loud, the rest untouched.
    const QString loud = writeWav(dir.filePath("loud.wav"), 44100, 44100, true, [](int i) {
        return float((i < 22050 ? 0.25 : 2.0) * std::sin(2 * M_PI * 1000 * i / 44100));
    });
    const QByteArray pcm = playThrough(loud);
    QByteArray quiet, clipped;
    for (qsizetype at = 0; at < pcm.size(); at += kDeviceFrames * 4) {
        const QByteArray buffer = pcm.mid(at, kDeviceFrames * 4);
        const auto* s = samples(buffer);
        const bool full =
            std::any_of(s, s + buffer.size() / 2, [](int16_t v) { return v == 32767; });
        (full ? clipped : quiet) += buffer;
    }
    ASSERT_GT(quiet.size(), 10 * kDeviceFrames * 4);
    ASSERT_GT(clipped.size(), 10 * kDeviceFrames * 4);
    EXPECT_NEAR(channelRms(quiet, 0) / (0.25 * 32768 / std::sqrt(2.0)), 1.0, 0.03);
    // A sine scaled into range has an RMS of 0.71 of full scale; clipped, far more.
    EXPECT_GT(channelRms(clipped, 0) / 32767, 0.85);
}

TEST(DecoderSound, StereoFramesAfterMonoOnesPlayInStereo)
{
    QTemporaryDir dir;
    const QString mono = dir.filePath("mono.wav"), stereo = dir.filePath("stereo.wav");
    runTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "1", "sine", "440",
                    "vol", "0.4"});
    // 440 Hz on the left, 1000 Hz on the right.
    runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", "1", "sine", "440",
                    "sine", "1000", "vol", "0.4"});
    // No header frame: a file made by joining two is one stream.
    runTool("lame", {"--quiet", "-t", "-m", "m", "-b", "96", mono, dir.filePath("a.mp3")});
    runTool("lame", {"--quiet", "-t", "-m", "s", "-b", "192", stereo, dir.filePath("b.mp3")});
    const QString joined = dir.filePath("joined.mp3");
    QFile out(joined);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(readAll(dir.filePath("a.mp3")) + readAll(dir.filePath("b.mp3")));
    out.close();

    const QByteArray pcm = playThrough(joined);
    const qsizetype half = pcm.size() / 2 / (kDeviceFrames * 4) * (kDeviceFrames * 4);
    ASSERT_GT(half, 10 * kDeviceFrames * 4);
    const QByteArray first = pcm.left(half - 4 * kDeviceFrames * 4),
                     second = pcm.mid(half + 4 * kDeviceFrames * 4);
    // The mono part on both sides alike; the stereo part keeps its sides apart.
    EXPECT_NEAR(toneLevelDb(first, 440, 44100, 0), toneLevelDb(first, 440, 44100, 1), 0.1);
    EXPECT_GT(toneLevelDb(second, 1000, 44100, 1) - toneLevelDb(second, 1000, 44100, 0), 30);
    EXPECT_GT(toneLevelDb(second, 440, 44100, 0) - toneLevelDb(second, 440, 44100, 1), 30);
}

TEST(DecoderSound, JunkInsideAnMp3IsPassedOverNotTakenForItsEnd)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "600",
                    "vol", "0.4"});
    runTool("lame", {"--quiet", "-b", "128", wav, dir.filePath("clean.mp3")});
    const QByteArray clean = readAll(dir.filePath("clean.mp3"));
    const qsizetype cleanFrames = playThrough(dir.filePath("clean.mp3")).size() / 4;
    ASSERT_GT(cleanFrames, 44100);
    for (const int junk : {500, 5000, 40000}) {
        SCOPED_TRACE(junk);
        // Bytes that hold no frame sync, a third of the way in.
        QByteArray bytes = clean;
        bytes.insert(clean.size() / 3, QByteArray(junk, '\x55'));
        const QString damaged = dir.filePath(QString("junk%1.mp3").arg(junk));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // All but the frame or two the junk broke is played.
        EXPECT_GT(playThrough(damaged).size() / 4, cleanFrames - 3 * 1152 - kDeviceFrames);
    }
}

TEST(DecoderSound, AHostsPcmStreamPlaysWholeAtTheOutputLevelAndAFileReplacesIt)
{
    QTemporaryDir dir;
    const QString dump = useDiskAudio(dir.filePath("out.raw"), true);
    const auto tone = [](int hz, int frames) {
        std::vector<int16_t> samples(size_t(frames) * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                int16_t(std::lround(16384 * std::sin(2 * M_PI * hz * double(i / 2) / 44100)));
        return samples;
    };
    const std::vector<int16_t> second = tone(1000, 44100);
    {
        DecoderHarness h(VIMBO_DECODER_LIBRARY);
        const TPcmStream stream = h.player.PcmStream();
        ASSERT_TRUE(stream.IsValid());
        stream.SetLevel(50);
        ASSERT_EQ(stream.Open(), 0);
        // Written before anything plays: kept, up to two seconds.
        EXPECT_EQ(stream.Write(second.data(), 44100), 44100);
        const std::vector<int16_t> two = tone(1000, 88200);
        EXPECT_EQ(stream.Write(two.data() + 88200, 44100 * 2), 44100) << "two seconds at most";
        EXPECT_EQ(stream.Queued(), 88200);
        ASSERT_EQ(stream.Play(), 0);
        QElapsedTimer clock;
        clock.start();
        while (stream.Queued() > 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(stream.Queued(), 0);

        // Frames waiting when a file opens are its no more.
        stream.Stop();
        h.player.Synchronize();
        ASSERT_TRUE(h.waitFor("ack 2"));
        stream.Write(second.data(), 44100);
        h.player.InputOpen(writeWav(dir.filePath("a.wav"), 44100, 22050, false, [](int i) {
            return float(0.5 * std::sin(2 * M_PI * 440 * i / 44100));
        }));
        h.player.Play();
        ASSERT_TRUE(h.waitFor("state 3"));
        EXPECT_EQ(stream.Queued(), 0);
    }
    const QByteArray all = readAll(dump);
    // Two seconds of the stream at (1/2)^3 of its level, whole: its energy is
    // that of every frame played once; then the file's tone alone.
    double streamEnergy = 0, peak = 0;
    qsizetype last1000 = 0, first440 = all.size() / 4;
    const auto* s = samples(all);
    constexpr qsizetype kBlock = 1024;
    for (qsizetype b = 0; (b + 1) * kBlock * 4 <= all.size(); ++b) {
        const QByteArray block = all.mid(b * kBlock * 4, kBlock * 4);
        const double at1000 = toneLevelDb(block, 1000, 44100),
                     at440 = toneLevelDb(block, 440, 44100);
        if (at1000 > at440 + 20)
            last1000 = b;
        if (at440 > at1000 + 20)
            first440 = std::min(first440, b);
    }
    for (qsizetype i = 0; i < (last1000 + 1) * kBlock * 2; ++i) {
        streamEnergy += double(s[i]) * s[i];
        peak = std::max(peak, std::abs(double(s[i])));
    }
    EXPECT_NEAR(peak, 2048, 1);
    EXPECT_NEAR(streamEnergy / (88200 * 2 * 2048.0 * 2048 / 2), 1.0, 0.01);
    EXPECT_LT(last1000, first440) << "the file's sound comes after the stream's, never with it";
}

// The six tone sliders and the bands each one sets; a slider's centre lies
// at `centre` sub-bands of fs / 64 above DC.
struct Slider
{
    int first, last;
    double centre;
};
constexpr Slider kSliders[6] = {{0, 1, 1},      {2, 3, 3},    {4, 9, 7},
                                {10, 16, 13.5}, {17, 24, 21}, {25, 31, 28.5}};

// Levels in dB of the six slider centres, played as one WAV at `rate` with
// each slider at its band value (one band value step is 0.15 dB).
QList<double> sliderCentreLevels(const QString& wav, int rate, const QList<int>& values)
{
    MP3_EqualizerInfo eq{};
    for (int s = 0; s < 6; ++s) {
        for (int band = kSliders[s].first; band <= kSliders[s].last; ++band)
            eq.left[band] = eq.right[band] = int8_t(values[s]);
    }
    const QByteArray pcm = playThrough(wav, eq);
    QList<double> levels;
    for (const Slider& slider : kSliders)
        levels << toneLevelDb(pcm, slider.centre * rate / 64, rate);
    return levels;
}

QString text(const QList<int>& values)
{
    QStringList words;
    for (int v : values)
        words << QString::number(v);
    return words.join(' ');
}

// The WAV `wav` as the kind of file a case plays.
struct EqualisedKind
{
    const char* name;
    int rate;
    int sliders; // those measured: a lossy coder drops what lies above its band limit
    std::function<QString(const QString& wav)> make;
};

TEST(DecoderSound, EqualiserAnswersEachSliderAtItsCentreAloneInEveryKind)
{
    QTemporaryDir dir;
    const QList<int> flat(6, 0);
    // Every slider raised, every slider cut, and each one alone raised or cut.
    QList<QList<int>> settings{QList<int>(6, 80), QList<int>(6, -80)};
    for (int s = 0; s < 6; ++s) {
        for (int value : {80, -80}) {
            QList<int> one = flat;
            one[s] = value;
            settings << one;
        }
    }
    const auto as = [](Encoded kind, const QStringList& extra = {}) {
        return [kind, extra](const QString& wav) {
            return encode(kind, wav, QString(wav).replace(".wav", suffixOf(kind)), extra);
        };
    };
    const auto same = [](const QString& wav) { return wav; };
    const EqualisedKind kinds[] = {
        {"WAV", 22050, 6, same},
        {"WAV", 44100, 6, same},
        {"WAV", 48000, 6, same},
        {"FLAC", 96000, 6, as(Encoded::Flac)},
        {"Vorbis", 44100, 6, as(Encoded::Vorbis, {"-q", "6"})},
        // Opus stops at 20 kHz, below the top slider's centre at 48 kHz.
        {"Opus", 48000, 5, as(Encoded::Opus, {"--bitrate", "256"})},
    };
    for (const EqualisedKind& kind : kinds) {
        const int rate = kind.rate;
        // One tone at each slider's centre, quiet enough to take +12 dB on all at once.
        const QString wav =
            writeWav(dir.filePath(QString("tones%1%2.wav").arg(kind.name).arg(rate)), rate,
                     rate * 3 / 2, false, [](int i) {
                         double v = 0;
                         for (const Slider& slider : kSliders)
                             v += 0.03 * std::sin(2 * M_PI * slider.centre / 64 * i);
                         return float(v);
                     });
        const QString file = kind.make(wav);
        const QList<double> reference = sliderCentreLevels(file, rate, flat);
        for (const QList<int>& values : settings) {
            const QList<double> levels = sliderCentreLevels(file, rate, values);
            for (int s = 0; s < kind.sliders; ++s) {
                SCOPED_TRACE(QString("%1 at %2 Hz, sliders %3, centre of slider %4")
                                 .arg(kind.name)
                                 .arg(rate)
                                 .arg(text(values))
                                 .arg(s)
                                 .toStdString());
                // Its own setting within 1 dB; the others, its neighbours
                // above all, stay within 1.5 dB of theirs.
                const double tolerance = values[s] != 0 ? 1.0 : 1.5;
                EXPECT_NEAR(levels[s] - reference[s], values[s] * 0.15, tolerance);
            }
        }
    }
}

// The frequency of the tone in one channel of 16-bit stereo at `rate`, from
// the zero crossings inside each device buffer (each is contiguous audio).
double toneFrequency(const QByteArray& pcm, int rate, int channel = 0)
{
    double cycles = 0, frames = 0;
    for (qsizetype start = 0; (start + kDeviceFrames) * 4 <= pcm.size(); start += kDeviceFrames) {
        const int16_t* s = samples(pcm) + 2 * start + channel;
        double first = -1, last = -1;
        int crossings = 0;
        for (qsizetype i = 1; i < kDeviceFrames; ++i) {
            if ((s[2 * (i - 1)] < 0) == (s[2 * i] < 0))
                continue;
            // Where the line between the two samples crosses zero.
            const double at =
                double(i - 1) + double(s[2 * (i - 1)]) / double(s[2 * (i - 1)] - s[2 * i]);
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
        if (crossings > 2) {
            cycles += (crossings - 1) / 2.0;
            frames += last - first;
        }
    }
    return frames > 0 ? cycles / frames * rate : 0;
}

TEST(DecoderSound, EncodedKindsPlayAtThePitchAndLevelOfTheirTone)
{
    QTemporaryDir dir;
    // A 1 kHz tone at -12 dBFS; the reference is the 16-bit 44.1 kHz WAV.
    const auto tone = [&](const QString& name, int rate, int bits) {
        const QString path = dir.filePath(name);
        runTool("sox", {"-n", "-r", QString::number(rate), "-c", "2", "-b", QString::number(bits),
                        path, "synth", "2", "sine", "1000", "vol", "0.25"});
        return path;
    };
    const QString reference = tone("reference.wav", 44100, 16);
    const double referenceRms = channelRms(playThrough(reference), 0);
    const struct
    {
        QString file;
        int rate;
        double levelTolerance; // dB
    } cases[] = {
        {encode(Encoded::Flac, tone("96k.wav", 96000, 24), dir.filePath("96k.flac")), 96000, 0.05},
        {encode(Encoded::Flac, tone("24.wav", 44100, 24), dir.filePath("24.flac")), 44100, 0.05},
        {encode(Encoded::Opus, reference, dir.filePath("48k.opus")), 48000, 0.3},
        {encode(Encoded::Vorbis, reference, dir.filePath("v.ogg")), 44100, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QStringList log;
        const QByteArray pcm = playThrough(c.file, {}, &log);
        ASSERT_GT(pcm.size(), 20 * kDeviceFrames * 4);
        EXPECT_EQ(log.filter("params ").value(0).section(' ', 1, 1).toInt(), c.rate)
            << "the device runs at the stream's rate";
        EXPECT_NEAR(toneFrequency(pcm, c.rate), 1000, 1);
        EXPECT_NEAR(20 * std::log10(channelRms(pcm, 0) / referenceRms), 0, c.levelTolerance);
    }
}

// The first audio the disk driver records of `file`, played from `frame`
// of `total` after a seek elsewhere: what it writes before playback starts
// is whole silent buffers.
QByteArray recordFrom(const QString& file, int frame, int total)
{
    QTemporaryDir out;
    const QString dump = useDiskAudio(out.filePath("out.raw"), true);
    {
        DecoderHarness h(VIMBO_DECODER_LIBRARY);
        h.player.InputOpen(file);
        // A seek from a place the decoder has been: it must not carry that place's sound over.
        h.player.InputSeek(total / 3, total);
        h.player.InputSeek(frame, total);
        h.player.Play();
        EXPECT_TRUE(h.waitFor("state 3"));
    }
    QByteArray all = readAll(dump);
    const QByteArray silent(kDeviceFrames * 4, '\0');
    while (all.startsWith(silent))
        all.remove(0, silent.size());
    return all;
}

// The 16-bit samples of a WAV: what follows its "data" chunk header.
QByteArray wavData(const QString& path)
{
    const QByteArray bytes = readAll(path);
    const qsizetype at = bytes.indexOf("data");
    return at < 0 ? QByteArray() : bytes.mid(at + 8);
}

TEST(DecoderSound, ASeekGivesTheSamplesTheReferenceDecoderGivesThere)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("chirp.wav");
    runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                    "100-5000", "vol", "0.4"});
    const QString decoded = dir.filePath("decoded.wav");
    const struct
    {
        Encoded kind;
        int total; // frames: Opus plays at 48 kHz
        // libsndfile 1.2.0 lands some Vorbis seeks on a fresh stream 52 frames
        // (1.2 ms) late: inaudible, and below the positions' resolution.
        int slack;
        QString decoder;
        QStringList args; // the encoded file is appended
    } cases[] = {
        {Encoded::Flac, 132300, 0, "flac", {"-d", "--silent", "-f", "-o", decoded}},
        {Encoded::Vorbis, 132300, 64, "oggdec", {"--quiet", "-o", decoded}},
        {Encoded::Opus, 144000, 0, "opusdec", {"--quiet", "--no-dither", "--rate", "48000"}},
    };
    for (const auto& c : cases) {
        const QString file = encode(c.kind, wav, dir.filePath(QString("c") + suffixOf(c.kind)));
        QStringList args = c.args;
        args << file;
        if (c.kind == Encoded::Opus)
            args << decoded;
        runTool(c.decoder, args);
        const QByteArray whole = wavData(decoded);
        for (const int frame : {12345, 50000, 77777, 100000}) {
            SCOPED_TRACE(
                QString("%1 from frame %2").arg(suffixOf(c.kind)).arg(frame).toStdString());
            // The output's first 120 ms are queued before it starts: no gap in them.
            const QByteArray seeked = recordFrom(file, frame, c.total);
            ASSERT_GE(seeked.size(), 4096 * 4);
            ASSERT_GE(whole.size(), (frame + c.slack + 4096) * 4);
            // The largest difference in the first 4096 frames, at the best
            // alignment within the slack.
            int best = INT_MAX;
            for (int lag = -c.slack; lag <= c.slack; ++lag) {
                const int16_t* got = samples(seeked);
                const int16_t* want = samples(whole) + 2 * (frame + lag);
                int worst = 0;
                for (int i = 0; i < 4096 * 2 && worst < best; ++i)
                    worst = std::max(worst, std::abs(got[i] - want[i]));
                best = std::min(best, worst);
            }
            EXPECT_LE(best, 8);
        }
    }
}

TEST(DecoderSound, SixChannelsAreFoldedIntoStereoByTheirPlaces)
{
    QTemporaryDir dir;
    const QString mono = dir.filePath("mono.wav");
    runTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "2", "sine", "1000",
                    "vol", "0.5"});
    const double full = 20 * std::log10(0.5 * 32768 / std::sqrt(2.0));
    // Channels of a 5.1 WAV: front left, front right, centre, low frequency,
    // rear left, rear right. Each side takes its front whole and the centre
    // and its surround at -3 dB, scaled by their sum (2.414) so nothing clips.
    const double front = 20 * std::log10(1 / 2.414), other = 20 * std::log10(0.7071 / 2.414);
    const struct
    {
        int channel;
        double left, right; // dB against the tone; below -60: silent
    } places[] = {{0, front, -99}, {2, other, other}, {3, -99, -99}, {5, -99, other}};
    for (const auto& place : places) {
        QStringList remix(6, "0");
        remix[place.channel] = "1";
        const QString six = dir.filePath(QString("six%1.wav").arg(place.channel));
        runTool("sox", QStringList{mono, "-b", "16", six, "remix"} + remix);
        for (Encoded kind : {Encoded::Flac, Encoded::Vorbis, Encoded::Opus}) {
            SCOPED_TRACE(
                QString("channel %1 in %2").arg(place.channel).arg(suffixOf(kind)).toStdString());
            const QString file = encode(kind, six, QString(six).replace(".wav", suffixOf(kind)));
            QStringList log;
            const QByteArray pcm = playThrough(file, {}, &log);
            EXPECT_EQ(log.filter("params ").value(0).section(' ', 3, 3), "6");
            if (place.left < -60 && place.right < -60) {
                EXPECT_EQ(pcm.size(), 0) << "the low-frequency channel is left out";
                continue;
            }
            ASSERT_GT(pcm.size(), 20 * kDeviceFrames * 4);
            const double expected[2] = {place.left, place.right};
            for (int side = 0; side < 2; ++side) {
                const double level = 20 * std::log10(channelRms(pcm, side) + 1e-9) - full;
                if (expected[side] < -60)
                    EXPECT_LT(level, -40) << "side " << side;
                else
                    EXPECT_NEAR(level, expected[side], 0.3) << "side " << side;
            }
        }
    }
}

} // namespace
