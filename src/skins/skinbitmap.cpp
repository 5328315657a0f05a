#include "skinbitmap.h"

#include "platform/errors.h"
#include "platform/regularfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <array>
#include <vector>

namespace vimbo {

namespace {

enum : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

constexpr qint64 kFileHeaderSize = 14;
constexpr QRgb kBlack = 0xFF000000;

[[noreturn]] void invalid(const QString& fileName, const QString& why)
{
    throw EInvalidGraphic(
        QStringLiteral("The picture \"%1\" cannot be used: %2.").arg(fileName, why));
}

// The file's bytes, mapped, not copied: a skin picture can be large.
struct FileBytes
{
    const uchar* data = nullptr;
    qint64 size = 0;

    quint16 u16(qint64 at) const { return qFromLittleEndian<quint16>(data + at); }
    quint32 u32(qint64 at) const { return qFromLittleEndian<quint32>(data + at); }
    qint32 i32(qint64 at) const { return qFromLittleEndian<qint32>(data + at); }
};

struct BmpHeader
{
    qint64 pixelOffset = 0;
    qint64 infoSize = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bits = 0;
    quint32 compression = Rgb;
    quint32 coloursUsed = 0;
    std::array<quint32, 3> masks{}; // red, green, blue, when the file gives them
    bool hasMasks = false;
    qint64 paletteAt = 0;
    int paletteEntrySize = 4;
};

// A field of the information header, or 0 where a short header ends first.
quint32 infoField(const FileBytes& f, const BmpHeader& h, qint64 at, int size)
{
    if (at + size > h.infoSize)
        return 0;
    return size == 2 ? f.u16(kFileHeaderSize + at) : f.u32(kFileHeaderSize + at);
}

BmpHeader readHeader(const QString& fileName, const FileBytes& f)
{
    if (f.size < 26 || f.data[0] != 'B' || f.data[1] != 'M')
        invalid(fileName, QStringLiteral("it is not a Windows bitmap"));
    BmpHeader h;
    h.pixelOffset = f.u32(10);
    h.infoSize = f.u32(14);
    if (h.infoSize < 12 || (h.infoSize > 12 && h.infoSize < 16))
        invalid(fileName,
                QStringLiteral("it is not a Windows bitmap (an information header of %1 bytes)")
                    .arg(h.infoSize));
    if (kFileHeaderSize + h.infoSize > f.size)
        invalid(fileName, QStringLiteral("its header is cut short"));
    if (h.infoSize == 12) { // the old OS/2 header, with three-byte palette entries
        h.width = f.u16(18);
        h.height = f.u16(20);
        h.bits = f.u16(24);
        h.paletteEntrySize = 3;
    } else {
        h.width = qint32(infoField(f, h, 4, 4));
        const qint32 height = qint32(infoField(f, h, 8, 4));
        h.topDown = height < 0;
        h.height = h.topDown ? -qint64(height) : height;
        h.bits = int(infoField(f, h, 14, 2));
        h.compression = infoField(f, h, 16, 4);
        h.coloursUsed = infoField(f, h, 32, 4);
    }
    h.paletteAt = kFileHeaderSize + h.infoSize;
    if (h.compression == BitFields || h.compression == AlphaBitFields) {
        // Newer headers hold the masks; the first one has them right after it.
        const qint64 masksAt = h.infoSize >= 52 ? kFileHeaderSize + 40 : h.paletteAt;
        if (h.infoSize < 52)
            h.paletteAt += h.compression == AlphaBitFields ? 16 : 12;
        if (masksAt + 12 > f.size)
            invalid(fileName, QStringLiteral("its header is cut short"));
        h.masks = {f.u32(masksAt), f.u32(masksAt + 4), f.u32(masksAt + 8)};
        h.hasMasks = true;
    }
    if (h.pixelOffset < kFileHeaderSize + h.infoSize)
        invalid(fileName, QStringLiteral("its header says its pixels begin inside the header"));
    return h;
}

// Checked before any size: a depth no bitmap has makes every size computed
// from it meaningless, and would be reported as a file cut short.
void checkDepth(const QString& fileName, const BmpHeader& h)
{
    const quint32 c = h.compression;
    if (c != Rgb && c != Rle8 && c != Rle4 && c != BitFields && c != AlphaBitFields)
        invalid(fileName,
                QStringLiteral(
                    "its pixels are stored in a way skin pictures do not use (compression %1)")
                    .arg(c));
    const bool known =
        h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
    if (!known)
        invalid(fileName,
                QStringLiteral("its bit depth, %1 bits per pixel, is not one a bitmap can have "
                               "(1, 4, 8, 16, 24 or 32)")
                    .arg(h.bits));
    if ((c == Rle8 || c == Rle4) && h.bits != (c == Rle8 ? 8 : 4))
        invalid(fileName,
                QStringLiteral(
                    "its bit depth, %1 bits per pixel, does not suit its compressed %2-bit rows")
                    .arg(h.bits)
                    .arg(c == Rle8 ? 8 : 4));
    if ((c == BitFields || c == AlphaBitFields) && h.bits != 16 && h.bits != 32)
        invalid(fileName,
                QStringLiteral(
                    "its bit depth, %1 bits per pixel, does not suit colour masks (16 or 32)")
                    .arg(h.bits));
}

// The pixels a header claims must be there in the file before any memory is
// taken for them. Uncompressed rows are padded to four bytes, and the file
// holds them all. Compressed rows are runs of two bytes, a count of at most
// 255 pixels of one row and their colour; the escapes that skip pixels (end
// of row, delta, end of picture) may leave most of a picture to a few bytes.
// Up to a million pixels (4 MiB) that is taken as it is; a larger claim is
// held to the densest runs, each row at least 2 * ceil(width / 255) bytes,
// so that a few bytes never claim hundreds of megabytes.
constexpr qint64 kPixelsAnyCompressedPictureMayClaim = 1 << 20;

void checkPixelsFitFile(const QString& fileName, qint64 fileSize, const BmpHeader& h)
{
    if (h.compression != Rle8 && h.compression != Rle4) {
        const qint64 rowBytes = ((h.width * h.bits + 31) / 32) * 4;
        if (h.pixelOffset + rowBytes * h.height > fileSize)
            invalid(fileName,
                    QStringLiteral("the file is cut short (%1 bytes, its header needs %2)")
                        .arg(fileSize)
                        .arg(h.pixelOffset + rowBytes * h.height));
        return;
    }
    if (qint64(h.width) * h.height <= kPixelsAnyCompressedPictureMayClaim)
        return;
    const qint64 fewest = h.height * 2 * ((h.width + 254) / 255);
    const qint64 held = fileSize - h.pixelOffset;
    if (held < fewest)
        invalid(
            fileName,
            QStringLiteral("its header claims %1 x %2 pixels, more than its %3 bytes of compressed "
                           "rows can hold (they need at least %4)")
                .arg(h.width)
                .arg(h.height)
                .arg(qMax<qint64>(held, 0))
                .arg(fewest));
}

// Colour table of an indexed picture. Entries the file does not hold (an
// index past its palette) read as black.
std::array<QRgb, 256> readPalette(const FileBytes& f, const BmpHeader& h)
{
    std::array<QRgb, 256> palette;
    palette.fill(kBlack);
    if (h.bits > 8)
        return palette;
    const qint64 most = qint64(1) << h.bits;
    const qint64 declared = h.coloursUsed != 0 ? qMin<qint64>(h.coloursUsed, most) : most;
    // The table ends where the pixels begin.
    const qint64 end = qMin(h.pixelOffset, f.size);
    const qint64 held = qMax<qint64>(0, (end - h.paletteAt) / h.paletteEntrySize);
    for (qint64 i = 0; i < qMin(declared, held); ++i) {
        const uchar* bgr = f.data + h.paletteAt + i * h.paletteEntrySize;
        palette[size_t(i)] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
    return palette;
}

// One colour channel of a 16- or 32-bit pixel, by its mask. The channel is
// scaled to the full 0-255 range: a 5-bit white (31) reads as 255, not as
// the 248 a shift would give, so white stays white (and a white transparent
// colour is cut out of 16-bit pictures as of any other).
class Channel
{
public:
    explicit Channel(quint32 mask) : m_mask(mask)
    {
        while (m_shift < 32 && mask != 0 && !(mask & (1u << m_shift)))
            ++m_shift;
        m_max = mask == 0 ? 0 : mask >> m_shift;
        if (m_max <= 0xFFFF) {
            m_table.resize(size_t(m_max) + 1);
            for (quint32 v = 0; v <= m_max; ++v)
                m_table[v] = scale(v);
        }
    }

    uchar operator()(quint32 pixel) const
    {
        const quint32 v = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? scale(v) : m_table[v];
    }

private:
    uchar scale(quint32 v) const
    {
        return m_max == 0 ? 0 : uchar((quint64(v) * 255 + m_max / 2) / m_max);
    }

    quint32 m_mask;
    int m_shift = 0;
    quint32 m_max = 0;
    std::vector<uchar> m_table;
};

QRgb* lineOf(QImage& image, const BmpHeader& h, qint64 fileRow)
{
    const qint64 y = h.topDown ? fileRow : h.height - 1 - fileRow;
    return reinterpret_cast<QRgb*>(image.scanLine(int(y)));
}

void decodeRows(const FileBytes& f, const BmpHeader& h, const std::array<QRgb, 256>& palette,
                QImage& image)
{
    const qint64 rowBytes = ((h.width * h.bits + 31) / 32) * 4;
    std::array<quint32, 3> masks = h.masks;
    if (!h.hasMasks)
        masks = h.bits == 16 ? std::array<quint32, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<quint32, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (qint64 r = 0; r < h.height; ++r) {
        const uchar* in = f.data + h.pixelOffset + r * rowBytes;
        QRgb* out = lineOf(image, h, r);
        for (qint64 x = 0; x < h.width; ++x) {
            switch (h.bits) {
            case 1:
                out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
                break;
            case 8:
                out[x] = palette[in[x]];
                break;
            case 24:
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
                break;
            default: {
                const quint32 p = h.bits == 16 ? qFromLittleEndian<quint16>(in + 2 * x)
                                               : qFromLittleEndian<quint32>(in + 4 * x);
                out[x] = qRgb(red(p), green(p), blue(p));
            }
            }
        }
    }
}

// Run-length compressed rows. The escapes may skip pixels (the rest of a
// row, a jump, the rest of the picture), and a stream may end early; those
// pixels get palette entry 0 (black when there is none): what a freshly
// made, zeroed bitmap holds at pixels nothing was drawn on, and the same
// colour every time the picture is read, so its outline is too.
void decodeRuns(const FileBytes& f, const BmpHeader& h, const std::array<QRgb, 256>& palette,
                QImage& image)
{
    image.fill(palette[0]);
    const bool eight = h.compression == Rle8;
    const uchar* p = f.data + h.pixelOffset;
    const uchar* const end = f.data + f.size;
    qint64 x = 0;
    qint64 y = 0;
    QRgb* line = lineOf(image, h, 0);
    // Pixels past the end of a row are dropped.
    const auto put = [&](qint64 count, auto indexAt) {
        const qint64 shown = qBound<qint64>(0, h.width - x, count);
        for (qint64 i = 0; i < shown; ++i)
            line[x + i] = palette[indexAt(i)];
        x += count;
    };
    while (y < h.height && end - p >= 2) {
        const uchar count = p[0];
        const uchar code = p[1];
        p += 2;
        if (count > 0) {
            put(count, [&](qint64 i) { return eight ? code : (i & 1) ? code & 0xF : code >> 4; });
            continue;
        }
        if (code == 0 || code == 2) { // end of row, or a jump right and up
            const bool jump = code == 2;
            if (jump && end - p < 2)
                break;
            x = jump ? x + p[0] : 0;
            y += jump ? p[1] : 1;
            p += jump ? 2 : 0;
            if (y < h.height)
                line = lineOf(image, h, y);
            continue;
        }
        if (code == 1) // end of picture
            break;
        // Literal pixels, padded to an even number of bytes.
        const qint64 bytes = eight ? code : (code + 1) / 2;
        if (end - p < bytes)
            break;
        const uchar* literal = p;
        put(code, [&](qint64 i) {
            return eight ? literal[i] : (i & 1) ? literal[i / 2] & 0xF : literal[i / 2] >> 4;
        });
        p += qMin<qint64>(bytes + (bytes & 1), end - p); // the last pad may be missing
    }
}

} // namespace

QImage loadSkinBitmap(const QString& fileName)
{
    QFile file;
    if (!openRegularFile(file, fileName)) {
        const QFileInfo info(fileName);
        invalid(fileName, info.exists() && !info.isFile()
                              ? QStringLiteral("it is not a regular file")
                              : QStringLiteral("it cannot be opened"));
    }
    FileBytes f;
    f.size = file.size();
    if (f.size < 26)
        invalid(fileName, QStringLiteral("it is not a Windows bitmap"));
    f.data = file.map(0, f.size);
    if (!f.data)
        invalid(fileName, file.errorString());

    const BmpHeader h = readHeader(fileName, f);
    checkDepth(fileName, h);
    if (h.width <= 0 || h.height <= 0)
        invalid(fileName, QStringLiteral("it has no pixels"));
    if (h.width > kMaxSkinSide || h.height > kMaxSkinSide)
        invalid(
            fileName,
            QStringLiteral("its header claims %1 x %2 pixels, more than a skin may have (%3 x %3)")
                .arg(h.width)
                .arg(h.height)
                .arg(kMaxSkinSide));
    checkPixelsFitFile(fileName, f.size, h);

    // One pixel layout for everything that reads the picture later.
    QImage image(int(h.width), int(h.height), QImage::Format_RGB32);
    if (image.isNull())
        invalid(fileName, QStringLiteral("there is not enough memory for its %1 x %2 pixels")
                              .arg(h.width)
                              .arg(h.height));
    const std::array<QRgb, 256> palette = readPalette(f, h);
    if (h.compression == Rle8 || h.compression == Rle4)
        decodeRuns(f, h, palette, image);
    else
        decodeRows(f, h, palette, image);
    return image;
}

QByteArray encodeBmp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
    return bytes;
}

} // namespace vimbo
