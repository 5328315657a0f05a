// The tag reader on tags built byte by byte: each version's frame layout,
// the four text encodings, unsynchronisation, and tags that lie about sizes.
#include "playlist/id3tags.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// A literal's bytes, zeros included.
template <std::size_t N> QByteArray b(const char (&s)[N])
{
    // N counts the literal's closing zero, so N - 1 drops only that one and keeps any zeros
    // inside: b("\0X") is two bytes, 00 58.
    return QByteArray(s, N - 1);
}

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}

QByteArray syncSafe(quint32 v)
{
    // Sync-safe size: seven bits per byte with the top bit clear, most significant first. For
    // example, 200 gives 00 00 01 48, because 200 >> 7 is 1 and 200 & 0x7F is 0x48. Any bits above
    // the lowest 28 are dropped.
    return bytes({char(v >> 21 & 0x7F), char(v >> 14 & 0x7F), char(v >> 7 & 0x7F), char(v & 0x7F)});
}

QByteArray bigEndian(quint32 v, int bytes)
{
    QByteArray out;
    // Writes the lowest `bytes` bytes, most significant first: bigEndian(0x0102, 2) gives 01 02.
    // Passing 3 gives the three-byte sizes that 2.2 frames use.
    for (int i = bytes - 1; i >= 0; --i)
        out += char(v >> (8 * i) & 0xFF);
    return out;
}

QByteArray frame(int version, const QByteArray& id, const QByteArray& data, quint16 flags = 0)
{
    // A 2.2 frame has a three-letter id, a three-byte size and no flags.
    if (version == 2)
        return id + bigEndian(data.size(), 3) + data;
    // Version 3 takes a plain 32-bit size. Every other version, 4 and any unknown one alike, takes
    // a sync-safe size.
    const QByteArray size = version == 3 ? bigEndian(data.size(), 4) : syncSafe(data.size());
    // The size covers only `data`. The two flag bytes follow it, so 0x0003 sets the two lowest
    // bits of the second flag byte; the 2.4 case relies on this for its data length indicator and
    // unsynchronised frame.
    return id + size + bigEndian(flags, 2) + data;
}

// The header holds "ID3", the major version, a zero revision and `flags`, then the sync-safe size
// of frames plus padding. Passing padding 0 makes the last frame end exactly at the tag's end,
// which the overrun and cut-short cases need.
QByteArray tag(int version, const QByteArray& frames, char flags = 0, int padding = 16)
{
    const QByteArray body = frames + QByteArray(padding, '\0');
    return "ID3" + bytes({char(version), 0, flags}) + syncSafe(body.size()) + body;
}

QByteArray utf16le(const QString& s)
{
    // Copies the string's UTF-16 units, two bytes each, with neither a byte-order mark nor a
    // terminator; the callers add both.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

QByteArray id3v1(const QByteArray& title, const QByteArray& artist)
{
    // The ID3v1 layout: "TAG", then a 30-byte title padded with zeros and a 30-byte artist padded
    // with spaces, each cut if longer. That puts the album at offset 63, which the test below
    // uses.
    QByteArray t =
        "TAG" + title.leftJustified(30, '\0', true) + artist.leftJustified(30, ' ', true);
    // Pads the tag to 128 bytes, the size of the tail that the cases pass in.
    return t.leftJustified(128, '\0');
}

TEST(Id3Tags, ReadsEachVersionAndEncoding)
{
    const struct
    {
        const char* name;
        QByteArray head, tail;
        QString title, artist;
    } cases[] = {
        {"2.3, Latin-1",
         tag(3, frame(3, "TIT2", b("\0Caf\xe9 Song")) + frame(3, "TPE1", b("\0Band"))),
         {},
         "Café Song",
         "Band"},
        {"2.3, UTF-16 with a byte-order mark",
         tag(3, frame(3, "TIT2", b("\x01\xff\xfe") + utf16le("Ünïcode") + b("\0\0"))),
         {},
         "Ünïcode",
         ""},
        {"2.4, UTF-16 big-endian", tag(4, frame(4, "TIT2", b("\x02\0B\0E"))), {}, "BE", ""},
        {"2.4, UTF-8, the first of several values",
         tag(4, frame(4, "TIT2", b("\x03Tit\xc3\xa9l\0Other"))),
         {},
         "Titél",
         ""},
        {"2.2, three-letter ids",
         tag(2, frame(2, "TT2", b("\0Old")) + frame(2, "TP1", b("\0Who"))),
         {},
         "Old",
         "Who"},
        {"2.4, a data length indicator and an unsynchronised frame",
         tag(4, frame(4, "TIT2", syncSafe(3) + b("\0\xff\x00\xe9"), 0x0003)),
         {},
         "\u00ff\u00e9",
         ""},
        {"2.3, a whole tag unsynchronised (sizes count the bytes before)",
         tag(3,
             frame(3, "TIT2",
                   b("\0A\xff"
                     "B"))
                     .replace(b("\xff"), b("\xff\0")) +
                 frame(3, "TPE1", b("\0Z")),
             char(0x80)),
         {},
         "A\u00ffB",
         "Z"},
        {"other frames first, then the title",
         tag(3, frame(3, "TALB", b("\0Album")) + frame(3, "TIT2", b("\0T"))),
         {},
         "T",
         ""},
        {"ID3v1 only", {}, id3v1("Old Title", "Old Artist"), "Old Title", "Old Artist"},
        {"ID3v1 fills what ID3v2 lacks", tag(3, frame(3, "TIT2", b("\0New"))),
         id3v1("Old Title", "Old Artist"), "New", "Old Artist"},
        {"no tag", QByteArray(200, 'x'), QByteArray(128, 'y'), "", ""},
    };
    for (const auto& c : cases) {
        // `head` stands for the file's first bytes and `tail` for its last ones, which is where an
        // ID3v1 tag sits; an empty one means that part is absent.
        const Id3Tags tags = parseId3Tags(c.head, c.tail);
        EXPECT_EQ(tags.title, c.title) << c.name;
        EXPECT_EQ(tags.artist, c.artist) << c.name;
    }
}

TEST(Id3Tags, SizesThatOverrunTheTagReadNothingPastIt)
{
    // A well-formed artist frame placed after each bad size, so a reader that stops at the bad
    // size and one that gets past it both pass the check below.
    const QByteArray good = frame(3, "TPE1", b("\0Band"));
    const struct
    {
        const char* name;
        QByteArray head;
    } cases[] = {
        {"a frame longer than the tag",
         tag(3, "TIT2" + bigEndian(0x7FFFFFF0, 4) + QByteArray(2, '\0') + b("\0X") + good, 0, 0)},
        {"a tag longer than the file", b("ID3\x03\0\0") + syncSafe(0x0FFFFFFF) + good.left(8)},
        {"an extended header longer than the tag", tag(3, bigEndian(0x10000, 4) + good, 0x40)},
        {"a header cut short", QByteArray("ID3\x03\0", 5)},
        {"an invalid sync-safe size", b("ID3\x04\0\0\x80\0\0\0") + good},
        {"an unknown version", tag(9, good)},
    };
    for (const auto& c : cases) {
        const Id3Tags tags = parseId3Tags(c.head, {});
        EXPECT_TRUE(tags.title.isEmpty()) << c.name;
        // The artist may be read or may be absent; no title is ever read, since every title frame
        // here is either oversized or past where reading should stop.
        EXPECT_TRUE(tags.artist.isEmpty() || tags.artist == "Band") << c.name;
    }
}

TEST(Id3Tags, AlbumsAndPicturesOfEachVersion)
{
    // Both images carry zero bytes, so the test checks that a picture is copied by its frame
    // length and not up to a terminator.
    const QByteArray jpeg = b("\xff\xd8\xff\xe0 a picture\0 with zeros");
    const QByteArray png = b("\x89PNG\r\n\x1a\n\0another");
    // APIC body: an encoding byte, a zero-terminated MIME type, the picture type (3 is the front
    // cover), the description with its terminator supplied by the caller, then the image.
    const auto apic = [](char encoding, const QByteArray& mime, char type,
                         const QByteArray& description, const QByteArray& image) {
        return QByteArray(1, encoding) + mime + '\0' + char(type) + description + image;
    };
    const struct
    {
        const char* name;
        QByteArray head;
        QString album, albumArtist;
        QByteArray picture;
        QString mime;
    } cases[] = {
        {"2.3: album, album artist and a front cover with a Latin-1 description",
         tag(3, frame(3, "TALB", b("\0The Album")) + frame(3, "TPE2", b("\0Various")) +
                    frame(3, "APIC", apic(0, "image/jpeg", 3, b("front\0"), jpeg))),
         "The Album", "Various", jpeg, "image/jpeg"},
        {"2.2: PIC with a three-letter format",
         tag(2, frame(2, "TAL", b("\0Old Album")) + frame(2, "TP2", b("\0Old Band")) +
                    frame(2, "PIC", b("\0PNG\x03\0") + png)),
         "Old Album", "Old Band", png, "PNG"},
        {"2.4: the front cover wins over a picture before it, UTF-16 descriptions",
         tag(4, frame(4, "APIC", apic(1, "image/png", 0, b("\xff\xfeo\0\0\0"), png)) +
                    frame(4, "APIC", apic(1, "image/jpeg", 3, b("\xff\xfe\0\0"), jpeg))),
         "", "", jpeg, "image/jpeg"},
        {"no front cover: the first picture",
         tag(3, frame(3, "APIC", apic(3, "image/png", 8, b("\0"), png)) +
                    frame(3, "APIC", apic(3, "image/jpeg", 4, b("\0"), jpeg))),
         "", "", png, "image/png"},
        {"an unsynchronised 2.3 tag",
         tag(3,
             frame(3, "APIC", apic(0, "image/jpeg", 3, b("\0"), jpeg))
                 .replace(b("\xff"), b("\xff\0")),
             char(0x80)),
         "", "", jpeg, "image/jpeg"},
        {"a frame cut short by the tag's end",
         tag(3, frame(3, "APIC", apic(0, "image/jpeg", 3, b("\0"), jpeg)).chopped(4), 0, 0),
         "",
         "",
         {},
         ""},
        {"no end to the MIME type", tag(3, frame(3, "APIC", b("\0image/jpeg"))), "", "", {}, ""},
        {"no end to the description",
         tag(3, frame(3, "APIC", b("\x01image/jpeg\0\x03\xff\xfeo\0")), 0, 0),
         "",
         "",
         {},
         ""},
        {"an encoding no version defines",
         tag(3, frame(3, "APIC", apic(7, "image/jpeg", 3, b("\0"), jpeg))),
         "",
         "",
         {},
         ""},
    };
    for (const auto& c : cases) {
        // Pictures are read only with TagPictures::Read; the check at the end of the loop covers
        // the default.
        const Id3Tags tags = parseId3Tags(c.head, {}, TagPictures::Read);
        EXPECT_EQ(tags.album, c.album) << c.name;
        EXPECT_EQ(tags.albumArtist, c.albumArtist) << c.name;
        EXPECT_EQ(tags.picture.bytes, c.picture) << c.name;
        EXPECT_EQ(tags.picture.mime, c.mime) << c.name;
        // Titles alone are read for a list's entries: no picture is copied then.
        EXPECT_TRUE(parseId3Tags(c.head, {}).picture.isEmpty()) << c.name;
    }
    QByteArray v1 = id3v1("T", "A");
    // Writes eight bytes at offset 63, the album field of the ID3v1 layout, leaving the zeros that
    // follow. The ID3v2 tag has no album, so it is taken from the tail.
    v1.replace(63, 8, "V1 Album");
    EXPECT_EQ(parseId3Tags(tag(3, frame(3, "TIT2", b("\0New"))), v1).album, "V1 Album");
}

TEST(Id3Tags, ReadsAFileOnDisk)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.mp3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tag(3, frame(3, "TIT2", b("\0On Disk"))));
    // Filler between the tags, so readId3Tags has to find the ID3v1 tail at the file's end and not
    // right after the ID3v2 tag.
    file.write(QByteArray(5000, '\x55')); // the audio
    file.write(id3v1("", "Tail Artist"));
    file.close();
    const Id3Tags tags = readId3Tags(file.fileName());
    EXPECT_EQ(tags.title, "On Disk");
    EXPECT_EQ(tags.artist, "Tail Artist");
    // A file that cannot be opened gives empty tags.
    EXPECT_TRUE(readId3Tags(dir.filePath("missing.mp3")).title.isEmpty());

    // A picture past the first megabyte of the tag is read when asked for,
    // up to the largest one kept.
    const struct
    {
        // `before` is the size of the TXXX frame ahead of the picture, `picture` is the image
        // size, and `kept` says whether the image should come back.
        qsizetype before, picture;
        bool kept;
    } sizes[] = {
        {kLargestId3Read, 3 << 20, true},
        {1000, kLargestTagPicture - 100, true},
        {1000, kLargestTagPicture + 1, false},
    };
    for (const auto& c : sizes) {
        // The JPEG start marker, then filler that brings the image to exactly c.picture bytes.
        const QByteArray image = "\xff\xd8" + QByteArray(c.picture - 2, 'p');
        QFile big(dir.filePath("big.mp3"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With `before` set to kLargestId3Read, the APIC frame starts beyond that many bytes. The
        // TALB frame after the picture must still be read whether or not the picture is kept.
        big.write(tag(4, frame(4, "TXXX", QByteArray(c.before, 'x')) +
                             frame(4, "APIC", b("\0image/jpeg\0\x03\0") + image) +
                             frame(4, "TALB", b("\0After"))));
        big.write(QByteArray(5000, '\x55'));
        big.close();
        const Id3Tags read = readId3Tags(big.fileName(), TagPictures::Read);
        EXPECT_EQ(read.picture.bytes == image, c.kept) << c.picture;
        EXPECT_EQ(read.album, "After") << c.picture;
        // Without TagPictures::Read no picture is returned, however large the tag.
        EXPECT_TRUE(readId3Tags(big.fileName()).picture.isEmpty());
    }
}

} // namespace
