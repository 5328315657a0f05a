// Titles and artists of FLAC, Ogg Vorbis and Opus files: files made by the
// real encoders as the media bus reads them, and damaged or hostile bytes.
#include "playlist/vorbiscomments.h"
#include "shell/mprisnowplaying.h"
#include "support/audiofixtures.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Reads the tags from bytes in memory through a QBuffer, so damaged input needs no file; the copy
// gives the buffer an array of its own.
VorbisTags tagsOf(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readVorbisTags(buffer);
}

// Four bytes, least significant first, as the comment structure stores its lengths: 3 gives 03 00
// 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The shared comment structure: `vendor`, then `count` (the real number
// unless given) and the comments.
QByteArray comments(const QList<QByteArray>& fields, qint64 count = -1, quint32 vendor = 3)
{
    // The default vendor length of 3 matches "abc"; a larger one claims bytes that are not there.
    // comments({"TITLE=T"}) gives 03 00 00 00, abc, 01 00 00 00, 07 00 00 00, TITLE=T.
    QByteArray out =
        le32(vendor) + "abc" + le32(count < 0 ? quint32(fields.size()) : quint32(count));
    for (const QByteArray& f : fields)
        out += le32(quint32(f.size())) + f;
    return out;
}

QByteArray flacBlock(quint8 type, const QByteArray& body, bool last, qint64 length = -1)
{
    // The length field holds 24 bits, so 0xFFFFFF is the most a block can claim.
    const quint32 n = quint32(length < 0 ? body.size() : length);
    QByteArray header(4, '\0');
    // The high bit marks the last metadata block and the low bits its type; the length follows
    // big-endian, so type 4, last, 12 bytes gives 84 00 00 0C.
    header[0] = char(type | (last ? 0x80 : 0));
    header[1] = char(n >> 16);
    header[2] = char(n >> 8);
    header[3] = char(n);
    return header + body;
}

// One Ogg page of stream `serial` holding `laces` (segment sizes) of `body`.
QByteArray oggPage(quint32 serial, const QList<int>& laces, const QByteArray& body)
{
    // The 27-byte page header: capture pattern, ten zero bytes up to the serial at offset 14,
    // eight zero bytes of sequence number and checksum, then the segment count.
    QByteArray page = "OggS" + QByteArray(10, '\0') + le32(serial) + QByteArray(8, '\0');
    page += char(laces.size());
    // Each lace is one byte; a lace of 255 means the packet goes on in the next segment.
    for (int l : laces)
        page += char(l);
    return page + body;
}

// A packet in one page of its own (shorter than 255 bytes).
QByteArray oggPacket(quint32 serial, const QByteArray& packet)
{
    // A single lace equal to the size ends the packet only when the size is under 255.
    return oggPage(serial, {int(packet.size())}, packet);
}

TEST(VorbisComments, TheEncodersTagsReachTheMediaBus)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Album");
    QDir().mkpath(folder);
    const QString wav = makeToneWav(dir.filePath("tone.wav"), 1, {440});
    const QString cafe = QString::fromUtf8("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    // A comment larger than an Ogg page ahead of the title: the comment
    // header spans pages.
    const QString longComment = "COMMENT=" + QString(70000, 'x');

    const QString flac = folder + "/a.flac", plainFlac = folder + "/plain_song.flac";
    // The tag names are given in lower and mixed case, and the expected tags below show they match
    // in any case.
    runTool("flac",
            {"--silent", "-f", "-T", "title=" + cafe, "-T", "Artist=Flac Artist", "-o", flac, wav});
    runTool("flac", {"--silent", "-f", "-o", plainFlac, wav});
    // An ID3v2 tag some taggers put before the FLAC stream.
    const QString id3Flac = folder + "/id3.flac";
    QFile out(id3Flac);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // An ID3v2 header with a syncsafe size of 7 bits per byte: 0x01 and 0x10 give 128 + 16 = 144 =
    // 0x90, the zero bytes that follow before the FLAC stream.
    out.write(QByteArray("ID3\x03\x00\x00\x00\x00\x01\x10", 10) + QByteArray(0x90, '\0') +
              readAll(flac));
    out.close();
    const QString ogg = folder + "/b.OGG", oga = folder + "/c.oga";
    // A 70000-byte comment exceeds the 65025 bytes a page holds at most (255 laces of 255).
    runTool("oggenc", {"--quiet", "-c", longComment, "-t", "Vorbis Title", "-a", "Vorbis Artist",
                       "-o", ogg, wav});
    runTool("oggenc", {"--quiet", "-t", "Only A Title", "-o", oga, wav});
    const QString opus = folder + "/d.opus";
    runTool("opusenc", {"--quiet", "--comment", longComment, "--title", "Opus Title", "--artist",
                        "Opus Artist", wav, opus});
    // A Vorbis stream named ".opus": the content decides.
    const QString misnamed = folder + "/e.opus";
    QFile::copy(ogg, misnamed);
    // A cover picture of megabytes before the title, as opusenc and
    // oggenc put it: passed over, not read.
    const QString cover = folder + "/cover.png";
    QImage noise(900, 900, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    }
    ASSERT_TRUE(noise.save(cover));
    // Random pixels hardly compress, so the PNG passes 2 << 20 = 2097152 bytes.
    ASSERT_GT(QFileInfo(cover).size(), 2 << 20);
    const QString covered = folder + "/h.opus";
    runTool("opusenc", {"--quiet", "--picture", cover, "--title", "Covered Title", "--artist",
                        "Covered Artist", wav, covered});
    // The player plays these by their content, and so reads their tags.
    const QString flacAsMp3 = folder + "/f.mp3";
    QFile::copy(flac, flacAsMp3);
    const QString mp3AsFlac = folder + "/g.flac";
    runTool("lame", {"--quiet", "--tt", "Mpeg Title", "--ta", "Mpeg Artist", wav, mp3AsFlac});

    // plain_song.flac carries no tags and gets Plain Song from its file name; it and c.oga, which
    // has no artist tag, give an empty artist.
    const struct
    {
        QString path;
        QString title;
        const char* artist;
    } cases[] = {
        {flac, cafe, "Flac Artist"},
        {plainFlac, "Plain Song", ""},
        {id3Flac, cafe, "Flac Artist"},
        {ogg, "Vorbis Title", "Vorbis Artist"},
        {oga, "Only A Title", ""},
        {opus, "Opus Title", "Opus Artist"},
        {misnamed, "Vorbis Title", "Vorbis Artist"},
        {flacAsMp3, cafe, "Flac Artist"},
        {mp3AsFlac, "Mpeg Title", "Mpeg Artist"},
        {covered, "Covered Title", "Covered Artist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        MprisNowPlaying now;
        now.TrackStarted(1, c.path, {});
        EXPECT_EQ(now.Track().title, c.title);
        EXPECT_EQ(now.Track().artist, c.artist);
        EXPECT_EQ(now.Track().album, "Album");
    }
    // The tags hold no album, so the Album checked above is the name of the folder the files sit
    // in.
    EXPECT_EQ(readVorbisTags(ogg).album, "");

    // Each real file cut short anywhere: its tags or nothing, no crash.
    for (const QString& file : {flac, ogg, opus}) {
        const QByteArray whole = readAll(file);
        for (qsizetype n = 0; n < std::min<qsizetype>(whole.size(), 90000); n += 97) {
            const VorbisTags cut = tagsOf(whole.left(n));
            EXPECT_TRUE(cut.title.isEmpty() || cut.title == readVorbisTags(file).title) << n;
        }
    }
}

TEST(VorbisComments, DamagedAndHostileBytesGiveWhatIsThereAndNoMore)
{
    const QByteArray fine = comments({"TITLE=T", "ARTIST=A", "ALBUM=L"});
    // Type 0 with 34 bytes, the size of FLAC's stream info block, not marked last so that the
    // blocks passed to flac follow it.
    const QByteArray streamInfo = flacBlock(0, QByteArray(34, '\0'), false);
    const auto flac = [&](const QByteArray& blocks) { return "fLaC" + streamInfo + blocks; };
    // A Vorbis identification packet: type byte 1, the codec name and 23 zero bytes, 30 bytes in
    // all.
    const QByteArray vorbisHead = "\x01vorbis" + QByteArray(23, '\0');
    const auto ogg = [&](const QByteArray& commentPacket) {
        return oggPacket(7, vorbisHead) + oggPacket(7, "\x03vorbis" + commentPacket);
    };
    // A comment packet of about 600 bytes over three pages.
    const QByteArray spread = comments({"ARTIST=" + QByteArray(560, 'a'), "TITLE=Far"});
    // This is 602 bytes: 7 of packet header, 7 of vendor, 4 of count, then 571 and 13 of fields;
    // the case below puts 255 in one page and 255 plus 92 in the next page of stream 7.
    const QByteArray spreadPacket = "\x03vorbis" + spread;

    // Only the first TITLE counts, so Title=second is dropped; a block marked last ends the FLAC
    // reading before the comments after it; an oversized count still gives the fields present; the
    // Opus tags after a Vorbis head, like the comments after an unknown head, are not read. The
    // ID3 size 7F 7F 7F 7F at 7 bits a byte is 268435455.
    const struct
    {
        const char* what;
        QByteArray bytes;
        // An empty title or artist means none was found.
        const char* title;
        QByteArray artist;
    } cases[] = {
        {"FLAC", flac(flacBlock(4, fine, true)), "T", "A"},
        {"FLAC, names in any case", flac(flacBlock(4, comments({"tItLe=x", "Title=second"}), true)),
         "x", ""},
        {"FLAC, comments after other blocks",
         flac(flacBlock(1, QByteArray(5000, '\0'), false) + flacBlock(4, fine, true)), "T", "A"},
        {"FLAC, the last block before the comments",
         flac(flacBlock(1, {}, true) + flacBlock(4, fine, true)), "", ""},
        {"FLAC, a block longer than the file", flac(flacBlock(1, "x", false, 0xFFFFFF)), "", ""},
        {"FLAC, a comment block cut short", flac(flacBlock(4, fine.left(fine.size() - 3), true)),
         "T", "A"},
        {"a vendor of 4 GB", flac(flacBlock(4, comments({"TITLE=T"}, -1, 0xFFFFFFFF), true)), "",
         ""},
        {"a comment of 4 GB",
         flac(flacBlock(4, le32(0) + le32(1) + le32(0xFFFFFFF0) + "TITLE=T", true)), "", ""},
        {"millions of comments claimed", flac(flacBlock(4, comments({"TITLE=T"}, 50000000), true)),
         "T", ""},
        {"no name, no '='", flac(flacBlock(4, comments({"=x", "TITLE", "ARTIST=A"}), true)), "",
         "A"},
        {"an ID3v2 tag larger than the file", "ID3\x04\x00\x00\x7F\x7F\x7F\x7F" + flac({}), "", ""},
        {"Ogg Vorbis", ogg(fine), "T", "A"},
        {"Opus", oggPacket(3, "OpusHead" + QByteArray(11, '\0')) + oggPacket(3, "OpusTags" + fine),
         "T", "A"},
        {"Opus tags after a Vorbis head",
         oggPacket(3, vorbisHead) + oggPacket(3, "OpusTags" + fine), "", ""},
        {"Ogg, a comment packet over pages with another stream between",
         oggPacket(7, vorbisHead) + oggPage(7, {255}, spreadPacket.left(255)) +
             oggPacket(9, "\x03vorbis" + comments({"TITLE=Not This One"})) +
             oggPage(7, {255, int(spreadPacket.size()) - 510}, spreadPacket.mid(255)),
         "Far", QByteArray(560, 'a')},
        {"Ogg, a page whose lacing runs past the end",
         oggPacket(7, vorbisHead) + oggPage(7, {255, 255, 255, 255}, "\x03vorbis" + fine), "T",
         "A"},
        {"Ogg, a page header cut short", oggPacket(7, vorbisHead) + QByteArray("OggS\0\0", 6), "",
         ""},
        {"Ogg, a page claiming more segments than there are",
         oggPacket(7, vorbisHead) + oggPage(7, {}, {}).left(26) + char(200), "", ""},
        {"Ogg, an unknown codec",
         oggPacket(7, "\x7F"
                      "FLAC") +
             oggPacket(7, "\x03vorbis" + fine),
         "", ""},
        {"text", "this is a text file named .opus", "", ""},
        {"nothing", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VorbisTags tags = tagsOf(c.bytes);
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, c.artist);
    }
    EXPECT_EQ(tagsOf(ogg(fine)).album, "L");
    EXPECT_EQ(tagsOf(flac(flacBlock(4, fine, true))).album, "L");
}

} // namespace
