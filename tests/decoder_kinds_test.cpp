// FLAC, Ogg Vorbis and Opus through the decoder library, driven through the
// player component as MP3 and WAV are: told apart by content, positions,
// seeks, lengths, bit rates, and damaged files.
#include "support/decoderharness.h"
#include "support/encodedfixtures.h"
#include "support/qtprint.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Files shared by the tests of one process: a one-second and a three-second
// tone in each kind.
struct Fixtures
{
    QTemporaryDir dir;
    QString wav1, wav3;
    QMap<Encoded, QString> one, three;

    Fixtures()
    {
        wav1 = makeToneWav(dir.filePath("tone1.wav"), 1.0, {440});
        wav3 = makeToneWav(dir.filePath("tone3.wav"), 3.0, {440});
        for (Encoded kind : {Encoded::Flac, Encoded::Vorbis, Encoded::Opus}) {
            one[kind] = encode(kind, wav1, dir.filePath(QString("tone1") + suffixOf(kind)));
            three[kind] = encode(kind, wav3, dir.filePath(QString("tone3") + suffixOf(kind)));
        }
    }
    static Fixtures& get()
    {
        static Fixtures f;
        return f;
    }
};

// The component over the built library, with the stream's kind logged too.
class Harness : public DecoderHarness
{
public:
    Harness() : DecoderHarness(VIMBO_DECODER_LIBRARY)
    {
        player.OnNotifyStreamMimeType = [this](auto, const QString& m) { log << "mime " + m; };
        player.OnNotifyInputModule = [this](auto, qint16 id) {
            log << QString("module %1").arg(id);
        };
    }
};

// What the stream-parameter line says: rate, kbit/s and channels.
struct Parameters
{
    int rate = 0, kbps = 0, channels = 0;
};

Parameters parametersIn(const QStringList& log)
{
    const QStringList words = log.filter("params ").value(0).split(' ');
    return words.size() == 4 ? Parameters{words[1].toInt(), words[2].toInt(), words[3].toInt()}
                             : Parameters{};
}

const struct KindCase
{
    Encoded kind;
    const char* mime;
    int module;
    int rate;
} kKinds[] = {{Encoded::Flac, "audio/flac", 2, 44100},
              {Encoded::Vorbis, "audio/x-vorbis+ogg", 3, 44100},
              {Encoded::Opus, "audio/x-opus+ogg", 4, 48000}};

TEST(DecoderKinds, EachKindPlaysWholeWithEveryPositionAndItsOwnKind)
{
    useDummyAudio();
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.mime);
        Harness h;
        ASSERT_TRUE(h.player.Init());
        EXPECT_EQ(h.player.InputOpen(Fixtures::get().one[c.kind]), 0);
        h.player.GetInputModule();
        EXPECT_EQ(h.player.Play(), 0);
        ASSERT_TRUE(h.waitFor("state 3"));
        EXPECT_TRUE(h.log.contains(QString("mime ") + c.mime));
        EXPECT_TRUE(h.log.contains(QString("module %1").arg(c.module)));
        EXPECT_TRUE(h.log.contains("duration 1"));
        EXPECT_EQ(parametersIn(h.log).rate, c.rate);
        EXPECT_EQ(parametersIn(h.log).channels, 2);
        EXPECT_EQ(h.range, 10u);
        QList<int> expected;
        for (int i = 0; i <= 10; ++i)
            expected << i;
        EXPECT_EQ(h.offsets, expected) << "every offset once, in order";
        EXPECT_TRUE(h.log.filter("error").isEmpty()) << h.log.join('\n').toStdString();
    }
}

// An ID3v2 tag (version 3, a 100-byte body) some taggers put before FLAC's own header.
const QByteArray kId3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x64", 10) + QByteArray(100, 0);

TEST(DecoderKinds, KindIsToldByContentNotByName)
{
    useDummyAudio();
    QTemporaryDir dir;
    const auto copy = [&](const QString& from, const QString& name, const QByteArray& before = {}) {
        return writeBytes(dir.filePath(name), before + readAll(from));
    };
    const auto& f = Fixtures::get();
    const struct
    {
        QString path;
        QString mime;
    } cases[] = {
        {copy(f.one[Encoded::Flac], "flac.mp3"), "audio/flac"},
        {copy(f.one[Encoded::Vorbis], "vorbis.opus"), "audio/x-vorbis+ogg"},
        {copy(f.one[Encoded::Opus], "opus.OGG"), "audio/x-opus+ogg"},
        {copy(f.wav1, "wave.flac"), "audio/x-wav"},
        {copy(f.one[Encoded::Flac], "tagged.flac", kId3), "audio/flac"},
    };
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        h.player.InputOpen(c.path);
        h.player.Play();
        ASSERT_TRUE(h.waitFor("mime "));
        EXPECT_EQ(h.log.filter("mime ").last(), "mime " + c.mime);
        EXPECT_TRUE(h.waitFor("state 3"));
    }
    EXPECT_TRUE(h.log.filter("error").isEmpty()) << h.log.join('\n').toStdString();
}

TEST(DecoderKinds, PauseSeekResumeStopInEachKind)
{
    useDummyAudio();
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.mime);
        Harness h;
        h.player.InputOpen(Fixtures::get().three[c.kind]);
        h.player.Play();
        ASSERT_TRUE(h.waitFor("pos 3/30"));
        h.player.Pause();
        ASSERT_TRUE(h.waitFor("state 2"));
        h.player.InputSeek(20, 30);
        ASSERT_TRUE(h.waitFor("pos 20/30"));
        h.player.Play();
        ASSERT_TRUE(h.waitFor("pos 22/30"));
        EXPECT_TRUE(h.log.contains("pos 21/30")) << "after the jump, every value again";
        // Back again, then beyond the end: a seek there ends the stream.
        h.player.InputSeek(5, 30);
        ASSERT_TRUE(h.waitFor("pos 6/30"));
        h.player.InputSeek(45, 30);
        ASSERT_TRUE(h.waitFor("state 3"));
        h.player.Stop();
        ASSERT_TRUE(h.waitFor("state 0"));
        h.player.Play();
        ASSERT_TRUE(h.waitFor("pos 1/30"));
        ASSERT_TRUE(h.waitFor("state 3"));
        EXPECT_TRUE(h.log.filter("error").isEmpty()) << h.log.join('\n').toStdString();
    }
}

TEST(DecoderKinds, BitRateIsTheAudiosAverageWhateverTheTagsHold)
{
    useDummyAudio();
    QTemporaryDir dir;
    // 60 KB of tag text: at 3 s it would add some 160 kbit/s to a rate taken over the whole file.
    const QString big = "COMMENT=" + QString(60000, 'x');
    const struct
    {
        Encoded kind;
        QStringList tagged;
    } cases[] = {{Encoded::Flac, {"-T", big}},
                 {Encoded::Vorbis, {"-c", big}},
                 {Encoded::Opus, {"--comment", big}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(suffixOf(c.kind));
        const QString plain = Fixtures::get().three[c.kind];
        const QString tagged = encode(c.kind, Fixtures::get().wav3,
                                      dir.filePath(QString("t") + suffixOf(c.kind)), c.tagged);
        ASSERT_GT(QFileInfo(tagged).size(), QFileInfo(plain).size() + 60000);
        QList<int> rates;
        for (const QString& file : {plain, tagged}) {
            Harness h;
            h.player.InputOpen(file);
            ASSERT_TRUE(h.waitFor("params "));
            rates << parametersIn(h.log).kbps;
        }
        const double whole = QFileInfo(plain).size() * 8 / 3.0 / 1000;
        EXPECT_GT(rates[0], whole * 0.6) << "the audio is most of a plain file";
        EXPECT_LE(rates[0], whole + 1);
        EXPECT_NEAR(rates[1], rates[0], 2) << "the tag is no part of the audio's rate";
    }
}

// Where the body of the first FLAC metadata block of `type` starts, or -1.
qsizetype flacBlockBody(const QByteArray& flac, int type)
{
    for (qsizetype at = flac.indexOf("fLaC") + 4; at + 4 <= flac.size();) {
        const quint32 head = qFromBigEndian<quint32>(flac.constData() + at);
        if (int(head >> 24 & 0x7F) == type)
            return at + 4;
        if (head >> 31)
            break;
        at += 4 + qsizetype(head & 0xFFFFFF);
    }
    return -1;
}

// FLAC files with a cover picture, a comment block and a cue sheet, each of
// which the test damages in turn while the audio stays whole.
struct MetadataFixture
{
    QByteArray pictured, cued;

    explicit MetadataFixture(const QTemporaryDir& dir)
    {
        const QString png = dir.filePath("cover.png");
        QImage cover(16, 16, QImage::Format_RGB32);
        cover.fill(Qt::red);
        EXPECT_TRUE(cover.save(png));
        const QString withPicture = dir.filePath("pictured.flac");
        QFile::copy(Fixtures::get().three[Encoded::Flac], withPicture);
        runTool("metaflac", {"--import-picture-from=" + png, withPicture});
        pictured = readAll(withPicture);
        const QString cue = writeBytes(dir.filePath("tone.cue"),
                                       "FILE \"tone3.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 "
                                       "00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        cued = readAll(encode(Encoded::Flac, Fixtures::get().wav3, dir.filePath("cued.flac"),
                              {"--cuesheet=" + cue}));
        EXPECT_GT(flacBlockBody(pictured, 6), 0);
        EXPECT_GT(flacBlockBody(cued, 5), 0);
    }

    // The picture's data length (behind its type, MIME type, description and
    // four numbers) set to `length`.
    QByteArray pictureLength(quint32 length) const
    {
        QByteArray bytes = pictured;
        qsizetype at = flacBlockBody(bytes, 6) + 4;
        at += 4 + qFromBigEndian<quint32>(bytes.constData() + at);
        at += 4 + qFromBigEndian<quint32>(bytes.constData() + at) + 16;
        qToBigEndian(length, bytes.data() + at);
        return bytes;
    }
    // The picture block's own length, from its header.
    quint32 pictureBlockLength() const
    {
        return qFromBigEndian<quint32>(pictured.constData() + flacBlockBody(pictured, 6) - 4) &
               0xFFFFFF;
    }
    // The comment block's vendor string claiming 10 MB.
    QByteArray vendorLength() const
    {
        QByteArray bytes = pictured;
        qToLittleEndian(quint32(10000000), bytes.data() + flacBlockBody(bytes, 4));
        return bytes;
    }
    // The cue sheet's track count (behind the catalogue number, the lead-in
    // and the flags) raised past the tracks there.
    QByteArray cueTracks() const
    {
        QByteArray bytes = cued;
        bytes[flacBlockBody(bytes, 5) + 128 + 8 + 259] = char(200);
        return bytes;
    }
};

TEST(DecoderKinds, FlacWithADamagedPictureSeeksAndStartsAgainWhereASeekFails)
{
    useDummyAudio();
    QTemporaryDir dir;
    const MetadataFixture meta(dir);
    const QByteArray damaged = meta.pictureLength(10000000);
    Harness h;
    h.player.InputOpen(writeBytes(dir.filePath("tagpicture.flac"), kId3 + damaged));
    h.player.Play();
    ASSERT_TRUE(h.waitFor("pos 3/30"));
    h.player.InputSeek(20, 30);
    ASSERT_TRUE(h.waitFor("pos 22/30"));
    EXPECT_TRUE(h.log.contains("pos 21/30"));
    h.player.InputSeek(5, 30);
    ASSERT_TRUE(h.waitFor("pos 6/30"));
    ASSERT_TRUE(h.waitFor("state 3"));
    EXPECT_TRUE(h.log.filter("error").isEmpty()) << h.log.join('\n').toStdString();

    // Audio overwritten around 1.5 s: libFLAC cannot seek there, and the
    // stream, opened afresh, plays again from the start.
    QByteArray middle = damaged;
    middle.replace(middle.size() / 2, 20000, QByteArray(20000, '\xAA'));
    h.player.InputOpen(writeBytes(dir.filePath("middle.flac"), middle));
    h.player.Play();
    ASSERT_TRUE(h.waitFor("pos 3/30"));
    h.player.InputSeek(16, 30);
    ASSERT_TRUE(h.waitFor("error -8 Cannot seek"));
    ASSERT_TRUE(h.waitFor("state 3"));
    const QStringList afterSeek =
        h.log.mid(h.log.lastIndexOf(QRegularExpression("^error -8 Cannot")));
    EXPECT_EQ(afterSeek.filter("pos ").value(0), "pos 0/30") << "from the start again";
    EXPECT_EQ(afterSeek.filter("pos ").last(), "pos 30/30");
}

TEST(DecoderKinds, DamagedFilesAreReportedAndTheNextOnePlays)
{
    useDummyAudio();
    QTemporaryDir dir;
    const auto& f = Fixtures::get();
    const QByteArray flac = readAll(f.three[Encoded::Flac]);
    // STREAMINFO's 36-bit sample count, the low bits of the 8 bytes at 18:
    // set to five hours.
    QByteArray hours = flac;
    quint64 packed = qFromBigEndian<quint64>(hours.constData() + 18);
    packed = (packed & ~((quint64(1) << 36) - 1)) | quint64(44100) * 3600 * 5;
    qToBigEndian(packed, hours.data() + 18);
    // Bytes overwritten in the middle of an Ogg stream, across pages.
    const auto damaged = [](QByteArray bytes) {
        bytes.replace(bytes.size() / 2, 700, QByteArray(700, '\xAA'));
        return bytes;
    };
    // A download's reserved space: gigabytes of zeros (sparse, so free here).
    QFile reserved(dir.filePath("reserved.flac"));
    ASSERT_TRUE(reserved.open(QIODevice::WriteOnly) && reserved.resize(qint64(2) << 30));
    reserved.close();
    QByteArray speex = readAll(f.one[Encoded::Opus]);
    speex.replace(speex.indexOf("OpusHead"), 8, "Speex   ");
    const MetadataFixture meta(dir);
    const struct
    {
        QString path;
        int error;
        bool plays;
        unsigned length = 0; // the stream's range when the audio is whole
    } cases[] = {
        {writeBytes(dir.filePath("empty.flac"), {}), MP3DEC_ERR_DECODE, false},
        {writeBytes(dir.filePath("text.opus"), QByteArray("not music at all\n").repeated(200)),
         MP3DEC_ERR_DECODE, false},
        {writeBytes(dir.filePath("cut.flac"), flac.left(flac.size() / 3)), MP3DEC_ERR_TRUNCATED,
         true},
        {writeBytes(dir.filePath("hours.flac"), hours), MP3DEC_ERR_TRUNCATED, true},
        {writeBytes(dir.filePath("headeronly.flac"), flac.left(8000)), MP3DEC_ERR_DECODE, false},
        // An Ogg stream names no length: a cut one plays what is there, as the length.
        {writeBytes(dir.filePath("cut.ogg"), readAll(f.three[Encoded::Vorbis]).left(9000)), 0,
         true},
        {writeBytes(dir.filePath("damaged.opus"), damaged(readAll(f.three[Encoded::Opus]))),
         MP3DEC_ERR_TRUNCATED, true},
        {writeBytes(dir.filePath("speex.ogg"), speex), MP3DEC_ERR_DECODE, false},
        {reserved.fileName(), MP3DEC_ERR_DECODE, false},
        // A damaged picture, comment or cue sheet costs that block, never the audio.
        {writeBytes(dir.filePath("picture10mb.flac"), meta.pictureLength(10000000)), 0, true, 30},
        {writeBytes(dir.filePath("picturepast.flac"),
                    meta.pictureLength(meta.pictureBlockLength() + 1)),
         0, true, 30},
        {writeBytes(dir.filePath("tagpicture.flac"), kId3 + meta.pictureLength(10000000)), 0, true,
         30},
        {writeBytes(dir.filePath("vendor.flac"), meta.vendorLength()), 0, true, 30},
        {writeBytes(dir.filePath("cuesheet.flac"), meta.cueTracks()), 0, true, 30},
    };
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        h.offsets.clear();
        h.player.InputOpen(c.path);
        h.player.Play();
        const qsizetype errors = h.log.filter("error").size();
        if (c.error != 0) {
            ASSERT_TRUE(h.waitFor(QString("error %1 ").arg(c.error)));
            EXPECT_TRUE(h.log.filter("error").last().contains(QFileInfo(c.path).fileName()));
        }
        if (c.plays) {
            ASSERT_TRUE(h.waitFor("state 3"));
            EXPECT_LE(h.range, 30u) << "the length is that of the audio there";
            if (c.length != 0) {
                EXPECT_EQ(h.range, c.length);
            }
            EXPECT_EQ(h.offsets.value(h.offsets.size() - 1), int(h.range));
            if (c.error == 0) {
                EXPECT_EQ(h.log.filter("error").size(), errors);
            }
        } else {
            EXPECT_TRUE(h.waitFor(QString("nack %1 %2").arg(MP3_CMD_INPUT_OPEN).arg(c.error)));
            EXPECT_TRUE(
                h.waitFor(QString("nack %1 %2").arg(MP3_CMD_PLAY).arg(MP3DEC_ERR_NO_INPUT)));
        }
    }
    EXPECT_TRUE(h.log.filter("error").join('\n').contains(
        "text.opus\": no audio of a kind this player knows"));
    EXPECT_TRUE(
        h.log.filter("error").join('\n').contains("18000.0 s claimed, 3.0 s can be decoded"))
        << h.log.filter("error").join('\n').toStdString();
    // A damaged Vorbis stream plays what can be decoded, or is refused; either way
    // the player goes on.
    h.player.InputOpen(
        writeBytes(dir.filePath("damaged.ogg"), damaged(readAll(f.three[Encoded::Vorbis]))));
    h.player.Play();
    h.player.Ping(9);
    ASSERT_TRUE(h.waitFor("pong 9"));
    h.player.InputOpen(f.one[Encoded::Opus]);
    h.player.Play();
    EXPECT_TRUE(h.waitFor("duration 1"));
    EXPECT_TRUE(h.waitFor("state 3"));
}

} // namespace
