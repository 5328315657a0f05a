/*
 * Tests the skin formats: HTML colour notation, colour and element sections, mask rectangles cut
 * from pictures, the mask byte format and how it refuses damaged input, building regions, the
 * bitmap loader's handling of compressed, masked and malformed pictures, and how TCoolForm keeps
 * and stores its mask. Helpers spell out every input by hand: pictures from rows of '#' and '.',
 * little-endian integer runs, and whole bitmap files byte by byte. Files go into QTemporaryDir
 * folders through makeFile and are read back through ProfileFile, readMaskFile or loadSkinBitmap.
 */
#include "platform/errors.h"
#include "skins/mask.h"
#include "skins/skinbitmap.h"
#include "skins/skinformat.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/coolform.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>

#include <sys/stat.h>

using namespace vimbo;

namespace {

// Colour integers keep red in the low byte. So 255 prints as #FF0000, 16711680 (0xFF0000) as
// #0000FF, and 5590854 (0x554F46) as #464F55, its bytes in reverse order. Parsing does the reverse
// and accepts lower-case hex digits.
TEST(SkinColors, HtmlNotationBothWays)
{
    EXPECT_EQ(ColorToHtml(255), "#FF0000");
    EXPECT_EQ(ColorToHtml(16711680), "#0000FF");
    EXPECT_EQ(ColorToHtml(5590854), "#464F55");
    EXPECT_EQ(ColorToHtml(0), "#000000");
    EXPECT_EQ(HtmlToColor("#FF0000"), 255u);
    EXPECT_EQ(HtmlToColor("xFF0000"), 255u) << "the first character is not looked at";
    EXPECT_EQ(HtmlToColor("#464f55"), 5590854u);

    // Each bad text comes with the end of the message it raises and the class name of the
    // exception. A wrong length gives a plain Exception. A bad hex digit gives an EConvertError
    // that names the two-character pair, prefixed with $.
    const struct
    {
        const char* text;
        const char* message;
        const char* className;
    } errors[] = {
        {"#FF000", "000FF' is not a valid HTML color.", "Exception"},
        {"#FF00000", "0000FF' is not a valid HTML color.", "Exception"},
        {"", "' is not a valid HTML color.", "Exception"},
        {"#GG0000", "'$GG' is not a valid integer value", "EConvertError"},
        {"#00 000", "'$ 0' is not a valid integer value", "EConvertError"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.text);
        // A call that returns marks the case failed. An exception of another type would leave the
        // loop and fail the whole test.
        try {
            HtmlToColor(e.text);
            ADD_FAILURE() << "accepted";
        } catch (const EVimboError& error) {
            EXPECT_EQ(error.message(), e.message);
            EXPECT_STREQ(error.className(), e.className);
        }
    }
}

// readSkinColors starts from the colours passed in and overwrites only keys whose values read as
// numbers. Decimal, $ hex and 0x hex are all accepted, while words such as None and blue leave the
// value in effect. Section and key names match regardless of case: [colors] is read as Colors and
// background as Background.
TEST(SkinColors, SectionKeepsWhatItDoesNotSet)
{
    QTemporaryDir dir;
    const ProfileFile skin(
        makeFile(dir, "x.ssk",
                 "[colors]\nbackground=5590854\nBorder=$FF\nUnactive=0x10\nActive=None\n"
                 "Text=blue\nTransparent=16777215\n"));
    // These values stand for colours already in effect. Active and Text get words in the file, and
    // Over has no key at all.
    SkinColors before;
    before.Active = 7;
    before.Text = 9;
    before.Over = 11;
    const SkinColorSection read = readSkinColors(skin, before);
    EXPECT_EQ(read.colors.Background, 5590854u);
    EXPECT_EQ(read.colors.Border, 255u);
    EXPECT_EQ(read.colors.Unactive, 16u);
    EXPECT_EQ(read.colors.Active, 7u) << "\"None\" is no number: the colour in effect stays";
    EXPECT_EQ(read.colors.Text, 9u);
    EXPECT_EQ(read.colors.Over, 11u) << "a missing key keeps the colour";
    EXPECT_EQ(read.transparent, 16777215u);

    // Transparent is the one key where the exact word None means no cut-out colour (nullopt).
    // Lower-case none, an empty value and a missing key all read as 0, black.
    const struct
    {
        const char* value;
        std::optional<SkinRgb> transparent;
    } cases[] = {{"None", std::nullopt}, {"none", 0u}, {"", 0u}, {"$00FF00", 0xFF00u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ProfileFile t(
            makeFile(dir, "t.ssk", QByteArray("[Colors]\nTransparent=") + c.value + "\n"));
        EXPECT_EQ(readSkinColors(t, {}).transparent, c.transparent);
    }
    const ProfileFile none(makeFile(dir, "n.ssk", "[Images]\nMain=n.bmp\n"));
    EXPECT_EQ(readSkinColors(none, {}).transparent, 0u) << "no key: black is cut out";
}

// findSkinElement gives the descriptor that readSkinElement needs, or null for a number without
// one. Numbers read as they do for colours ($14 is 20, 0x20 is 32), and an unreadable H gives 0.
// Alignment words match by exact case: Right and Middle map, right leaves the alignment unset,
// Under means bottom, and element 4 ignores alignment.
TEST(SkinElements, SectionsWithDefaultsAndWords)
{
    QTemporaryDir dir;
    const ProfileFile skin(
        makeFile(dir, "e.ssk",
                 "[1]\nX=10\nY=$14\nW=0x20\nH=abc\nVisible=0\nFontName=Serif\nFontSize=12\n"
                 "HAlign=Right\nVAlign=Middle\n"
                 "[2]\nHAlign=right\nVAlign=Under\n"
                 "[4]\nX=-5\nHAlign=Center\n"));
    const SkinElementSettings time = readSkinElement(skin, *findSkinElement(1));
    EXPECT_EQ(time.box, QRect(10, 20, 32, 0));
    EXPECT_FALSE(time.visible);
    EXPECT_EQ(time.fontName, "Serif");
    EXPECT_EQ(time.fontSize, 12);
    EXPECT_EQ(time.horizontal, Qt::AlignRight);
    EXPECT_EQ(time.vertical, Qt::AlignVCenter);

    const SkinElementSettings file = readSkinElement(skin, *findSkinElement(2));
    EXPECT_EQ(file.box, QRect(0, 0, 0, 0)) << "no keys: an empty box at the corner";
    EXPECT_TRUE(file.visible);
    EXPECT_EQ(file.fontName, "QSwitch Ax");
    EXPECT_EQ(file.fontSize, 8);
    EXPECT_FALSE(file.horizontal.has_value()) << "lower-case words leave the alignment";
    EXPECT_EQ(file.vertical, Qt::AlignBottom);

    const SkinElementSettings playlist = readSkinElement(skin, *findSkinElement(4));
    EXPECT_EQ(playlist.box.x(), -5);
    EXPECT_FALSE(playlist.horizontal.has_value()) << "alignment is for labels only";

    EXPECT_EQ(findSkinElement(7), nullptr);
    EXPECT_EQ(findSkinElement(20), nullptr);
    // Element 28's design box comes from the descriptor itself, not from any file.
    EXPECT_EQ(findSkinElement(28)->designBox, QRect(36, 98, 168, 12));
}

// Builds an RGB32 image from text rows, with '.' as white and any other character as a dark grey.
// The width is taken from the first row, so every row must be at least that long.
QImage picture(const QStringList& rows)
{
    QImage image(int(rows.value(0).size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[y][x] == '.' ? qRgb(255, 255, 255) : qRgb(10, 20, 30));
    }
    return image;
}

// generateMaskRects turns the non-white spans of each row into rectangles. Consecutive rows with
// identical spans merge into one band, and the results come band by band, left to right within a
// band. For example, rows .##. .##. #### #..# give (1,0,2,2), then (0,2,4,1), then two one-pixel
// rectangles.
TEST(Masks, GeneratedRectanglesAreBandedAndOrdered)
{
    // The transparent colour: white pixels are left out of the outline.
    const quint32 white = 0xFFFFFF;
    const struct
    {
        const char* name;
        QStringList rows;
        QList<QRect> expected;
    } cases[] = {
        {"no transparent pixel: one rectangle", {"####", "####", "####"}, {QRect(0, 0, 4, 3)}},
        {"all transparent: nothing", {"...", "..."}, {}},
        {"one pixel", {"#"}, {QRect(0, 0, 1, 1)}},
        {"edge columns", {"#..#", "#..#"}, {QRect(0, 0, 1, 2), QRect(3, 0, 1, 2)}},
        {"bands split where spans change",
         {".##.", ".##.", "####", "#..#"},
         {QRect(1, 0, 2, 2), QRect(0, 2, 4, 1), QRect(0, 3, 1, 1), QRect(3, 3, 1, 1)}},
        {"a transparent row between equal rows",
         {"##", "..", "##"},
         {QRect(0, 0, 2, 1), QRect(0, 2, 2, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int rowsSeen = 0;
        // No limit is passed here, so a value is always expected and is dereferenced directly.
        const QList<QRect> rects = *generateMaskRects(picture(c.rows), white, [&] { ++rowsSeen; });
        EXPECT_EQ(rects, c.expected);
        EXPECT_EQ(rowsSeen, c.rows.size()) << "one turn of the event loop per row";
        // The union covers exactly the non-transparent pixels.
        const QRegion region = regionOf(rects);
        for (int y = 0; y < c.rows.size(); ++y)
            for (int x = 0; x < c.rows[y].size(); ++x)
                EXPECT_EQ(region.contains(QPoint(x, y)), c.rows[y][x] == '#') << x << "," << y;
    }

    // An outline of more rectangles than allowed is not made, and the scan
    // stops at the row that shows it (a checkerboard skin would otherwise
    // take a rectangle per two pixels).
    const QImage spotted = picture({"#.#.", "#.#.", ".#.#", "####", "####"});
    // For the spotted picture: with most 3 the scan ends after three rows, once rows 0 to 2 need
    // four rectangles. With 4 it ends after row 3, whose band makes a fifth. With 5 all five rows
    // are scanned and the five rectangles are made.
    const struct
    {
        qsizetype most;
        int rowsScanned;
        std::optional<qsizetype> made;
    } bounds[] = {{3, 3, std::nullopt}, {4, 4, std::nullopt}, {5, 5, 5}};
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.most);
        int rowsSeen = 0;
        const auto rects = generateMaskRects(
            spotted, white, [&] { ++rowsSeen; }, b.most);
        EXPECT_EQ(rowsSeen, b.rowsScanned);
        EXPECT_EQ(rects ? std::optional(rects->size()) : std::nullopt, b.made);
    }
}

// Packs each value as four little-endian bytes, the layout of the mask and bitmap headers built
// below.
QByteArray le(std::initializer_list<qint32> values)
{
    QByteArray out;
    for (qint32 v : values) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    return out;
}

// `n` rectangles of a few pixels at random places within `side` x `side`.
QList<QRect> scattered(int n, int side)
{
    QList<QRect> out;
    // A fixed seed with a linear congruential step makes the list identical on every run.
    // Position, width and height are all taken from the same seed value.
    quint32 seed = 1;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out.append(QRect(int(seed % side), int((seed >> 12) % side), 1 + int(seed % 7),
                         1 + int(seed % 5)));
    }
    return out;
}

// `n` bars across, then `n` bars down over them.
QList<QRect> bars(int n)
{
    QList<QRect> out;
    // Bars across lie on even rows and bars down on even columns, each 2n long, so every bar down
    // crosses every bar across: n*n crossings.
    for (int i = 0; i < n; ++i)
        out << QRect(0, 2 * i, 2 * n, 1);
    for (int i = 0; i < n; ++i)
        out << QRect(2 * i, 0, 1, 2 * n);
    return out;
}

TEST(Masks, FileRoundTripAndDamagedFiles)
{
    QTemporaryDir dir;
    const QList<QRect> rects{QRect(1, 0, 2, 2), QRect(0, 2, 4, 1)};
    const QString path = dir.filePath("Blue.msk");
    ASSERT_TRUE(writeMaskFile(path, rects));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The layout: total size 64, then a 32-byte header (header size 32, type 1, count 2, list size
    // 32, bounding box 0,0,4,3), then each rectangle as left, top, right, bottom with right and
    // bottom exclusive. QRect(1,0,2,2) becomes 1,0,3,2. 64 is the 32-byte header plus 16 bytes per
    // rectangle.
    EXPECT_EQ(file.readAll(), le({64, 32, 1, 2, 32, 0, 0, 4, 3, 1, 0, 3, 2, 0, 2, 4, 3}));
    EXPECT_EQ(readMaskFile(path), rects);
    // A name that leads to a pipe is left to it, and the write says why.
    const QString pipe = dir.filePath("pipe");
    // A FIFO reached through a link named Piped.msk. writeMaskFile must refuse it, report the
    // reason through `why`, and leave the pipe in place rather than replace it with a regular
    // file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pipe, dir.filePath("Piped.msk")));
    QString why;
    EXPECT_FALSE(writeMaskFile(dir.filePath("Piped.msk"), rects, &why));
    EXPECT_EQ(why, "it is not a regular file");
    EXPECT_FALSE(QFileInfo(pipe).isFile());

    // The correct encoding of `rects`, cut short or extended with junk by the cases below.
    const QByteArray good = encodeMask(rects);
    // Many rectangles in region order are taken; as many out of order would
    // cost hundreds of bytes each to unite, and are refused.
    QList<QRect> banded, fewUnordered;
    // 70,000 one-pixel rectangles, 1000 per row on even columns, across 70 rows in region order.
    // The reversed list holds the same pixels, bottom-right first.
    for (int i = 0; i < 70000; ++i)
        banded.append(QRect(2 * (i % 1000), i / 1000, 1, 1));
    QList<QRect> unordered(banded.crbegin(), banded.crend());
    for (int i = 0; i < 1000; ++i)
        fewUnordered.append(unordered[i]);
    // Few bars, but across each other: their union has a rectangle per
    // crossing, 160,000 of them, more than an outline may have.
    QList<QRect> crossingBars;
    for (int i = 0; i < 400; ++i)
        crossingBars << QRect(0, 2 * i, 800, 1) << QRect(2 * i, 0, 1, 800);
    // One rectangle more than kMostRegionRects, two per row at columns 0 and 2. They are already
    // in region order, so only the count is too high.
    QList<QRect> overlong;
    for (qsizetype i = 0; i < kMostRegionRects + 1; ++i)
        overlong.append(QRect(2 * (i % 2), i / 2, 1, 1));
    // decodeMask returns the rectangles, or nullopt when the bytes are refused. A leading size of
    // -1 claims about 4 GiB, and a count of 100,000,000 exceeds the bytes present. A header size
    // other than 32 or a type other than 1 is refused, while a list size of 0 is accepted. Empty
    // rectangles such as (5,5)-(5,9) are dropped, and coordinates are clamped so INT_MIN becomes
    // -2^20 and INT_MAX becomes 2^20 - 1.
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::optional<QList<QRect>> expected;
    } cases[] = {
        {"no region", le({0}), QList<QRect>()},
        {"empty file", QByteArray(), std::nullopt},
        {"shorter than it claims", good.left(good.size() - 1), std::nullopt},
        {"claims 4 GiB", le({-1, 32, 1, 1, 16}), std::nullopt},
        {"count beyond the data", le({48, 32, 1, 100000000, 0, 0, 0, 1, 1, 0, 0, 1, 1}),
         std::nullopt},
        {"wrong header size", le({48, 16, 1, 1, 16, 0, 0, 1, 1, 0, 0, 1, 1}), std::nullopt},
        {"wrong data type", le({48, 32, 2, 1, 16, 0, 0, 1, 1, 0, 0, 1, 1}), std::nullopt},
        {"list size 0 is accepted", le({48, 32, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1}),
         QList<QRect>{QRect(0, 0, 1, 1)}},
        {"trailing bytes are ignored", good + "junk", rects},
        {"empty rectangles are dropped", le({48, 32, 1, 1, 16, 0, 0, 0, 0, 5, 5, 5, 9}),
         QList<QRect>()},
        {"a region without pixels", le({32, 32, 1, 0, 0, 0, 0, 0, 0}), QList<QRect>()},
        {"many in region order", encodeMask(banded), banded},
        {"a few out of order", encodeMask(fewUnordered), fewUnordered},
        {"many out of order", encodeMask(unordered), std::nullopt},
        {"a few crossing bars", encodeMask(crossingBars), std::nullopt},
        {"bars across, then bars down", encodeMask(bars(400)), std::nullopt},
        {"more in region order than a window shape may have", encodeMask(overlong), std::nullopt},
        {"coordinates beyond any window are held in range",
         le({48, 32, 1, 1, 16, 0, 0, 0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX}),
         QList<QRect>{QRect(QPoint(-(1 << 20), -(1 << 20)), QPoint((1 << 20) - 1, (1 << 20) - 1))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeMask(c.bytes), c.expected);
    }
    // A missing file gives no value rather than an empty list.
    EXPECT_FALSE(readMaskFile(dir.filePath("missing.msk")).has_value());
}

// regionOf must return exactly the rectangles that adding each one to a QRegion returns, whatever
// their order, overlap or touching. Regions can then be compared rectangle by rectangle as well as
// by pixels.
TEST(Masks, RegionOfAnyRectangleList)
{
    const auto naive = [](const QList<QRect>& rects) {
        QRegion r;
        for (const QRect& x : rects)
            r += x;
        return r;
    };
    const struct
    {
        const char* name;
        QList<QRect> rects;
    } cases[] = {
        {"banded", {QRect(1, 0, 2, 2), QRect(5, 0, 1, 2), QRect(0, 2, 4, 1)}},
        {"overlapping", {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)}},
        {"bottom to top", {QRect(0, 9, 3, 1), QRect(0, 0, 3, 1)}},
        {"touching in a band", {QRect(0, 0, 2, 1), QRect(2, 0, 2, 1)}},
        {"nothing", {}},
        {"bars across bars", bars(12)},
        {"one inside another, ending on the same row", {QRect(0, 0, 9, 9), QRect(2, 4, 3, 5)}},
        {"one ends where the next starts, same columns",
         {QRect(0, 3, 4, 3), QRect(0, 0, 4, 3), QRect(6, 0, 1, 9)}},
        {"scattered, overlapping", scattered(300, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same rectangles as Qt's own union, not only the same pixels.
        EXPECT_EQ(regionOf(c.rects), naive(c.rects));
    }
    // A hostile file's worth of scattered rectangles is built, not hung on.
    EXPECT_FALSE(regionOf(scattered(200000, 4000)).isEmpty());
}

// A run-length compressed bitmap (8 or 4 bits per pixel, black and white)
// of `width` x `height` whose compressed rows are `rows`.
QByteArray rleBitmap(qint32 width, qint32 height, int bits, const QByteArray& rows)
{
    // Two palette entries, black then white, so index 0 is black and index 1 is white.
    const QByteArray palette = le({0x000000, 0xFFFFFF});
    // File header (size, reserved, pixel offset 54 + 8: the 14-byte file header, the 40-byte info
    // header and the 8-byte palette), then the info header's own size 40, the width and the
    // height.
    QByteArray out =
        QByteArray("BM") + le({54 + 8 + qint32(rows.size()), 0, 54 + 8, 40, width, height});
    char planesAndBits[4];
    qToLittleEndian<quint16>(1, planesAndBits);
    qToLittleEndian<quint16>(quint16(bits), planesAndBits + 2);
    out.append(planesAndBits, 4);
    // Compression 1 for 8-bit and 2 for 4-bit run-length rows, the compressed size, the two
    // resolution fields, then two palette colours.
    out += le({bits == 8 ? 1 : 2, qint32(rows.size()), 2835, 2835, 2, 2});
    return out + palette + rows;
}

// loadSkinBitmap compares the pixels a compressed bitmap claims with what its bytes could produce,
// and throws EInvalidGraphic to say so. In the case with twice the rows, a 2048-pixel row needs
// nine runs (eight of 255 and one of 8), 18 bytes plus 2 to end the row. The 512 rows written fill
// only half of the 1024 claimed.
TEST(SkinBitmaps, CompressedPicturesAreHeldToWhatTheirFileCanHold)
{
    QTemporaryDir dir;
    // Rows of 255-pixel runs, the densest the format has, each row ended.
    const auto runs = [](int width, int height, char colour) {
        QByteArray rows;
        for (int y = 0; y < height; ++y) {
            // A width of 300 gives runs of 255 and 45, and 510 gives two runs of 255. Each run is
            // a count byte followed by a colour byte.
            for (int left = width; left > 0; left -= 255)
                rows += QByteArray(1, char(qMin(left, 255))) + colour;
            // The pair 0,0 ends a row, and 0,1 (below) ends the picture.
            rows += QByteArray("\0\0", 2);
        }
        return rows + QByteArray("\0\1", 2);
    };
    // The million-pixel picture holds only an end of picture, so every pixel is skipped and takes
    // palette index 0, which is black here.
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* says;                  // nullptr: the picture loads
        QRgb corner = qRgb(255, 255, 255); // its bottom-right pixel, when it loads
    } cases[] = {
        {"8-bit runs", rleBitmap(300, 3, 8, runs(300, 3, 1)), nullptr},
        {"4-bit runs", rleBitmap(510, 2, 4, runs(510, 2, 0x11)), nullptr},
        // 129 bytes claiming 5888 x 5632 pixels: 158 MiB before any check.
        {"4-bit, a huge claim", rleBitmap(5888, 5632, 4, QByteArray(67, '\0')),
         "more than its 67 bytes"},
        {"8-bit, a huge claim", rleBitmap(8192, 8192, 8, QByteArray(2, '\0') + '\1'),
         "compressed rows can hold"},
        // Up to a million pixels a picture may skip what it likes (below);
        // beyond, it is held to its densest runs.
        {"twice the rows its densest runs hold", rleBitmap(2048, 1024, 8, runs(2048, 512, 1)),
         "compressed rows can hold"},
        {"skipping, a million pixels", rleBitmap(1024, 1024, 8, QByteArray("\0\1", 2)), nullptr,
         qRgb(0, 0, 0)},
        {"compression of another depth", rleBitmap(4, 4, 24, runs(4, 4, 1)),
         "24 bits per pixel, does not suit its compressed 4-bit rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("%1.bmp").arg(c.name));
        makeFile(dir, QString("%1.bmp").arg(c.name), c.bytes);
        // With a positive height the bottom row comes first in the file, so the bottom-right pixel
        // is the end of the first compressed row.
        if (!c.says) {
            const QImage image = loadSkinBitmap(path);
            EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), c.corner);
            continue;
        }
        try {
            loadSkinBitmap(path);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
        }
    }
}

// An uncompressed 24-bit picture of 5800 x 5800 must load whole and keep its last pixel.
TEST(SkinBitmaps, APictureLargerThanQtDecodesUnaskedLoads)
{
    // 24 bits a pixel, 5800 x 5800: 135 MB once decoded, within a skin's sides.
    QTemporaryDir dir;
    // Rows are padded to a multiple of four bytes. 5800 * 3 = 17400 is already one, so the padding
    // term is 0.
    const qint32 side = 5800, row = side * 3 + (4 - side * 3 % 4) % 4;
    QByteArray bytes = QByteArray("BM") + le({54 + row * side, 0, 54, 40, side, side});
    char planesAndBits[4];
    qToLittleEndian<quint16>(1, planesAndBits);
    qToLittleEndian<quint16>(24, planesAndBits + 2);
    bytes.append(planesAndBits, 4);
    // Compression 0 (none), the pixel data size, then the resolution and palette-count fields.
    bytes += le({0, row * side, 2835, 2835, 0, 0});
    // 0x40 in every byte makes each channel of every pixel 0x40.
    bytes += QByteArray(qsizetype(row) * side, '\x40');
    const QString path = makeFile(dir, "Large.bmp", bytes);
    const QImage image = loadSkinBitmap(path);
    EXPECT_EQ(image.size(), QSize(side, side));
    EXPECT_EQ(image.pixel(side - 1, side - 1), qRgb(0x40, 0x40, 0x40));
}

// A bitmap made by hand: file header, an information header of `infoSize`
// bytes (the fields past the first 40 zero), then `extra` (colour masks, a
// palette) and the pixel bytes.
QByteArray bmpFile(qint32 width, qint32 height, int bits, qint32 compression,
                   const QByteArray& extra, const QByteArray& pixels, qint32 infoSize = 40)
{
    QByteArray info = le({infoSize, width, height});
    char planesAndBits[4];
    qToLittleEndian<quint16>(1, planesAndBits);
    qToLittleEndian<quint16>(quint16(bits), planesAndBits + 2);
    info.append(planesAndBits, 4);
    info += le({compression, qint32(pixels.size()), 2835, 2835, 0, 0});
    // resize pads the header with zeros up to infoSize, or cuts it short if infoSize is under 40.
    info.resize(infoSize, '\0');
    // Pixels start after the 14-byte file header, the info header and `extra`.
    const qint32 offset = 14 + infoSize + qint32(extra.size());
    return QByteArray("BM") + le({offset + qint32(pixels.size()), 0, offset}) + info + extra +
           pixels;
}

// Each int becomes a single byte, so values must fit in 0 to 255.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// Pixels that a compressed bitmap never sets come out as palette entry 0 on every load. That
// covers pixels passed over by a jump, by an end of row or by an end of picture. A mask generated
// from the picture is therefore the same at each reading.
TEST(SkinBitmaps, PixelsSkippedByCompressedRowsTakeTheFirstPaletteColourEveryTime)
{
    QTemporaryDir dir;
    // Palette: '0' a dark blue-grey, 'W' white, 'R' red; 'B' is black.
    const QByteArray palette = le({0x0A141E, 0xFFFFFF, 0xC80000});
    const QHash<QRgb, QChar> names{{qRgb(0x0A, 0x14, 0x1E), '0'},
                                   {qRgb(255, 255, 255), 'W'},
                                   {qRgb(0xC8, 0, 0), 'R'},
                                   {qRgb(0, 0, 0), 'B'}};
    // The bottom row is written first: two white; a jump one right and one
    // up, one red; end of row; three literal pixels; end of picture.
    const QByteArray rle8 = bytes({2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1});
    // In 4-bit runs each byte holds two palette indices, high nibble first. The literal run 0x21,
    // 0x20 gives R W R, and its two bytes need no padding.
    const QByteArray rle4 = bytes({2, 0x11, 0, 2, 1, 1, 1, 0x20, 0, 0, 0, 3, 0x21, 0x20, 0, 1});
    const struct
    {
        const char* name;
        QByteArray file;
        QStringList rows; // top to bottom
    } cases[] = {
        {"8-bit runs", bmpFile(4, 3, 8, 1, palette, rle8), {"RWR0", "000R", "WW00"}},
        {"4-bit runs", bmpFile(4, 3, 4, 2, palette, rle4), {"RWR0", "000R", "WW00"}},
        {"rows ending without an end of picture",
         bmpFile(4, 2, 8, 1, palette, bytes({2, 1, 0, 0, 1, 2})),
         {"R000", "WW00"}},
        {"a run past the row's end",
         bmpFile(3, 2, 8, 1, palette, bytes({5, 2, 0, 0, 0, 1})),
         {"000", "RRR"}},
        {"no palette: black", bmpFile(4, 3, 8, 1, {}, rle8), {"BBBB", "BBBB", "BBBB"}},
        // Fewer bytes than rows: a jump over most of them, an early end.
        {"a jump over ten rows",
         bmpFile(4, 12, 8, 1, palette, bytes({2, 1, 0, 2, 0, 10, 1, 2, 0, 1})),
         QStringList{"0000", "00R0"} + QStringList(9, "0000") + QStringList{"WW00"}},
        {"an end after the first row", bmpFile(4, 12, 8, 1, palette, bytes({2, 1, 0, 1})),
         QStringList(11, "0000") + QStringList{"WW00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeFile(dir, QString("%1.bmp").arg(c.name), c.file);
        const QImage first = loadSkinBitmap(path);
        QStringList rows;
        for (int y = 0; y < first.height(); ++y) {
            rows << QString();
            for (int x = 0; x < first.width(); ++x)
                rows.back() += names.value(first.pixel(x, y), '?');
        }
        EXPECT_EQ(rows, c.rows);
        // The outline cut from it is the same at every reading.
        const QImage again = loadSkinBitmap(path);
        EXPECT_EQ(again, first);
        EXPECT_EQ(*generateMaskRects(again, 0xFFFFFF), *generateMaskRects(first, 0xFFFFFF));
    }
}

// Plain and colour-masked 16- and 32-bit pixels must stretch each channel to 0–255, so a
// full-scale channel gives 255 and white is cut out. Worked values: 16 of 31 gives 132, green 32
// of 63 gives 130, 8, 4 and 2 of 15 give 136, 68 and 34, and 512, 256 and 1 of 1023 give 128, 64
// and 0.
TEST(SkinBitmaps, MaskedChannelsReachTheFullRange)
{
    QTemporaryDir dir;
    const auto u16 = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values)
            out += char(v & 0xFF) + QByteArray(1, char(v >> 8));
        return out;
    };
    // A V4 header holds its masks itself, at offset 40.
    QByteArray v4 = bmpFile(2, 1, 16, 3, {}, u16({0x0FFF, 0x0842}), 108);
    // The red, green and blue masks go into the zeroed fields just past the first 40 header bytes,
    // which start 14 bytes into the file.
    v4.replace(14 + 40, 12, le({0x0F00, 0x00F0, 0x000F}));
    const struct
    {
        const char* name;
        QByteArray file;
        QRgb second; // the first pixel is white in each
    } cases[] = {
        {"16 bits, 5-5-5 without masks", bmpFile(2, 1, 16, 0, {}, u16({0x7FFF, 0x4210})),
         qRgb(132, 132, 132)},
        {"16 bits, 5-6-5 masks",
         bmpFile(2, 1, 16, 3, le({0xF800, 0x07E0, 0x001F}), u16({0xFFFF, 0x8410})),
         qRgb(132, 130, 132)},
        {"16 bits, 4-4-4 masks in a V4 header", v4, qRgb(136, 68, 34)},
        {"32 bits, 10-10-10 masks",
         bmpFile(2, 1, 32, 3, le({0x3FF00000, 0x000FFC00, 0x000003FF}),
                 le({0x3FFFFFFF, (512 << 20) | (256 << 10) | 1})),
         qRgb(128, 64, 0)},
        {"32 bits without masks", bmpFile(2, 1, 32, 0, {}, le({0x00FFFFFF, 0x00102030})),
         qRgb(0x10, 0x20, 0x30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = loadSkinBitmap(makeFile(dir, QString("%1.bmp").arg(c.name), c.file));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << std::hex << image.pixel(0, 0);
        EXPECT_EQ(image.pixel(1, 0), c.second) << std::hex << image.pixel(1, 0);
        // White, the usual transparent colour, is cut out.
        EXPECT_EQ(*generateMaskRects(image, 0xFFFFFF), QList<QRect>{QRect(1, 0, 1, 1)});
    }
}

// The bit depth is checked before the pixel bytes are counted. A depth no bitmap has, or one that
// does not suit the compression, is named in the message. Only for a valid, uncompressed depth
// does the two-byte pixel data show up as a file that is cut short.
TEST(SkinBitmaps, ADepthNoBitmapHasIsReportedBeforeTheFileSize)
{
    QTemporaryDir dir;
    const struct
    {
        int bits;
        qint32 compression;
        const char* says;
    } cases[] = {
        {7, 0, "its bit depth, 7 bits per pixel, is not one a bitmap can have"},
        {0, 0, "its bit depth, 0 bits per pixel, is not one"},
        {33, 0, "its bit depth, 33 bits per pixel, is not one"},
        {2, 0, "its bit depth, 2 bits per pixel, is not one"},
        {4, 1, "its bit depth, 4 bits per pixel, does not suit its compressed 8-bit rows"},
        {24, 3, "its bit depth, 24 bits per pixel, does not suit colour masks"},
        {24, 0, "the file is cut short"}, // a depth that exists: the size is what is wrong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // 4 x 4 pixels in 2 bytes: short for any depth.
        const QString path = makeFile(
            dir, QString("%1-%2.bmp").arg(c.bits).arg(c.compression),
            bmpFile(4, 4, c.bits, c.compression,
                    c.compression == 3 ? le({0xFF, 0xFF00, 0xFF0000}) : "", bytes({0, 0})));
        try {
            loadSkinBitmap(path);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
        }
    }
}

// TCoolForm ties a picture, its mask region and the window's shape together. Loading or reading a
// mask sets both the region and window.mask(). A new picture clears the region but keeps the
// window's shape. WriteMask stores the region as encodeMask bytes, or as four zero bytes when
// there is no region.
TEST(CoolForm, RegionLifeAndStoredForm)
{
    QTemporaryDir dir;
    QWidget window;
    TCoolForm cool(&window);
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(1, 0, qRgb(1, 2, 3));
    cool.SetPicture(picture);

    // Nothing is written for an empty picture; a file that cannot be made is an error.
    TCoolForm::GenerateMaskFile(QImage(), 0xFFFFFF, dir.filePath("none.msk"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.msk")));
    EXPECT_THROW(
        TCoolForm::GenerateMaskFile(picture, 0xFFFFFF, dir.filePath("no/such/folder/x.msk")),
        EFCreateError);

    const QString path = dir.filePath("x.msk");
    TCoolForm::GenerateMaskFile(picture, 0xFFFFFF, path);
    ASSERT_TRUE(cool.LoadMaskFile(path));
    ASSERT_TRUE(cool.Mask().Region().has_value());
    EXPECT_EQ(*cool.Mask().Region(), QRegion(1, 0, 1, 1));
    // The white pixels are cut away, leaving only the one coloured pixel at 1,0.
    EXPECT_EQ(window.mask(), QRegion(1, 0, 1, 1));

    // "Mask2": the region's stored form, and back.
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    cool.WriteMask(stored);
    EXPECT_EQ(stored.data(), encodeMask({QRect(1, 0, 1, 1)}));

    // A new picture drops the region; the outline stays until a new mask.
    cool.SetPicture(picture);
    EXPECT_FALSE(cool.Mask().Region().has_value());
    EXPECT_EQ(window.mask(), QRegion(1, 0, 1, 1));
    QBuffer none;
    none.open(QIODevice::ReadWrite);
    cool.WriteMask(none);
    // Without a region only a zero size is written.
    EXPECT_EQ(none.data(), QByteArray(4, '\0'));

    // Reading the bytes stored earlier brings the region back.
    stored.seek(0);
    EXPECT_TRUE(cool.ReadMask(stored));
    EXPECT_TRUE(cool.Mask().Region().has_value());
    QBuffer damaged;
    // The first 20 bytes cut the encoding short, so ReadMask fails and keeps the region read
    // before.
    damaged.setData(encodeMask({QRect(0, 0, 2, 2)}).left(20));
    damaged.open(QIODevice::ReadOnly);
    EXPECT_FALSE(cool.ReadMask(damaged));
    EXPECT_EQ(*cool.Mask().Region(), QRegion(1, 0, 1, 1)) << "a damaged mask changes nothing";

    // A region without pixels is an outline too: the window shows nothing.
    // Made from a picture of only transparent pixels, written with a count
    // of 0, or read from a file of empty rectangles; each is stored alike.
    QImage blank(3, 2, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankMask = dir.filePath("blank.msk");
    TCoolForm::GenerateMaskFile(blank, 0xFFFFFF, blankMask);
    // A count of 0 with an empty bounding box. The second input in the loop holds one empty
    // rectangle, which decoding drops.
    const QByteArray noPixels = le({32, 32, 1, 0, 0, 0, 0, 0, 0});
    QFile blankFile(blankMask);
    ASSERT_TRUE(blankFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(blankFile.readAll(), noPixels);
    for (const QByteArray& bytes : {noPixels, le({48, 32, 1, 1, 16, 0, 0, 0, 0, 5, 5, 5, 9})}) {
        cool.SetPicture(picture);
        // LoadMaskFile first gives the window a real shape, so the empty region must replace it.
        ASSERT_TRUE(cool.LoadMaskFile(path)); // a shape first
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        ASSERT_TRUE(cool.ReadMask(in));
        ASSERT_TRUE(cool.Mask().Region().has_value());
        EXPECT_TRUE(cool.Mask().Region()->isEmpty());
        EXPECT_FALSE(window.mask().isEmpty()) << "the window has an outline";
        // In Qt an empty QRegion used as a mask means no mask at all. The window therefore needs a
        // mask that is not empty yet lies wholly outside it.
        EXPECT_TRUE(window.mask().intersected(window.rect()).isEmpty())
            << "and it holds no pixel of the window";
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        cool.WriteMask(out);
        EXPECT_EQ(out.data(), noPixels);
    }
}

} // namespace
