#include "vorbiscomments.h"

#include "platform/regularfile.h"
#include "playlist/id3tags.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace vimbo {

namespace {

// A FLAC stream has a handful of metadata blocks; more is no FLAC file,
// and the cap keeps a file of empty blocks from being walked for long.
constexpr int kMostFlacBlocks = 1024;
constexpr quint8 kFlacVorbisComment = 4;
constexpr quint8 kFlacPicture = 6;
constexpr int kOggPageHeader = 27;
// Pages walked for the header packets: a cover picture of many megabytes
// spans a few thousand; a file of nothing but empty pages ends here.
constexpr int kMostOggPages = 1 << 16;
// The longest field name looked at, and the longest value kept.
constexpr qint64 kLongestFieldName = 24;
constexpr qint64 kLongestValue = 1 << 20;
// A picture block: its picture and the texts and numbers before it.
constexpr qint64 kLongestPictureBlock = kLargestTagPicture + (1 << 16);
// The same block as base64 text.
constexpr qint64 kLongestPictureComment = (kLongestPictureBlock + 2) / 3 * 4;
constexpr QByteArrayView kPictureField = "METADATA_BLOCK_PICTURE";
// Comments looked at: taggers write dozens; millions of empty ones are no tags.
constexpr quint32 kMostComments = 10000;

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

// The field of `tags` a comment name fills, or null for one we do not show.
QString* fieldOf(QByteArrayView name, VorbisTags& tags)
{
    const QByteArray upper = name.toByteArray().toUpper();
    return upper == "TITLE"                                    ? &tags.title
           : upper == "ARTIST"                                 ? &tags.artist
           : upper == "ALBUM"                                  ? &tags.album
           : upper == "ALBUMARTIST" || upper == "ALBUM ARTIST" ? &tags.albumArtist
                                                               : nullptr;
}

// One "NAME=value" comment into `tags`; the first of each field counts.
void takeComment(QByteArrayView comment, VorbisTags& tags)
{
    const qsizetype eq = comment.indexOf('=');
    if (eq <= 0)
        return;
    QString* field = fieldOf(comment.first(eq), tags);
    if (field && field->isEmpty())
        *field = QString::fromUtf8(comment.sliced(eq + 1)).trimmed();
}

// The bytes of one comment structure wherever they lie in the file: read in
// order, or passed over without being read (a cover picture of megabytes).
class CommentBytes
{
public:
    virtual ~CommentBytes() = default;
    // False when fewer than `n` bytes are left.
    virtual bool read(char* into, qint64 n) = 0;
    virtual bool skip(qint64 n) = 0;

    std::optional<quint32> readLe32()
    {
        char bytes[4];
        if (!read(bytes, 4))
            return std::nullopt;
        return le32(bytes);
    }
};

// A FLAC metadata block: one run of bytes of a known length.
class BlockBytes final : public CommentBytes
{
public:
    BlockBytes(QIODevice& file, qint64 length) : m_file(file), m_left(length) {}

    bool read(char* into, qint64 n) override
    {
        if (n > m_left || m_file.read(into, n) != n)
            return false;
        m_left -= n;
        return true;
    }

    bool skip(qint64 n) override
    {
        if (n > m_left || !m_file.seek(m_file.pos() + n))
            return false;
        m_left -= n;
        return true;
    }

private:
    QIODevice& m_file;
    qint64 m_left;
};

// One packet of the first logical stream of an Ogg file, its segments
// gathered from page after page (other streams' pages in between are
// passed over). Every page moves forward, so a damaged file ends the packet.
class OggPacketBytes final : public CommentBytes
{
public:
    explicit OggPacketBytes(QIODevice& file) : m_file(file) {}

    // Moves to the start of the next packet; false at the end of the file.
    bool nextPacket()
    {
        while (!m_packetEnded) {
            if (m_segmentLeft == 0 && !nextSegment())
                return false;
            if (m_segmentLeft > 0 && !skip(m_segmentLeft))
                return false;
        }
        m_packetEnded = false;
        return true;
    }

    bool read(char* into, qint64 n) override { return take(into, n); }
    bool skip(qint64 n) override { return take(nullptr, n); }

private:
    bool take(char* into, qint64 n)
    {
        while (n > 0) {
            if (m_segmentLeft == 0 && (m_packetEnded || !nextSegment()))
                return false;
            const qint64 part = std::min(n, m_segmentLeft);
            const qint64 at = m_segmentAt + m_segmentLength - m_segmentLeft;
            if (into && (!m_file.seek(at) || m_file.read(into, part) != part))
                return false;
            if (into)
                into += part;
            n -= part;
            m_segmentLeft -= part;
            if (m_segmentLeft == 0 && m_segmentLength < 255)
                m_packetEnded = true;
        }
        return true;
    }

    // The next segment of our stream; a segment of fewer than 255 bytes
    // ends its packet (an empty one too).
    bool nextSegment()
    {
        for (;;) {
            if (m_lace < m_laces.size()) {
                m_segmentLength = quint8(m_laces[m_lace++]);
                m_segmentAt = m_next;
                m_next += m_segmentLength;
                m_segmentLeft = m_segmentLength;
                if (m_segmentLength == 0)
                    m_packetEnded = true;
                return true;
            }
            if (!nextPage())
                return false;
        }
    }

    bool nextPage()
    {
        while (m_pagesRead++ < kMostOggPages) {
            char header[kOggPageHeader];
            if (!m_file.seek(m_pageAt) || m_file.read(header, kOggPageHeader) != kOggPageHeader ||
                QByteArrayView(header, 4) != "OggS")
                return false;
            const int segments = quint8(header[26]);
            const QByteArray laces = m_file.read(segments);
            if (laces.size() != segments)
                return false;
            qint64 body = 0;
            for (const char lace : laces)
                body += quint8(lace);
            const quint32 serial = le32(header + 14);
            const qint64 bodyAt = m_pageAt + kOggPageHeader + segments;
            m_pageAt = bodyAt + body;
            if (!m_serial)
                m_serial = serial;
            if (serial != *m_serial)
                continue;
            m_laces = laces;
            m_lace = 0;
            m_next = bodyAt;
            return true;
        }
        return false;
    }

    QIODevice& m_file;
    int m_pagesRead = 0; // of every stream, for the whole packet walk
    std::optional<quint32> m_serial;
    qint64 m_pageAt = 0;
    QByteArray m_laces;
    qsizetype m_lace = 0;
    qint64 m_next = 0; // where the next segment of the page starts
    qint64 m_segmentAt = 0;
    qint64 m_segmentLength = 0;
    qint64 m_segmentLeft = 0;
    bool m_packetEnded = false;
};

// A METADATA_BLOCK_PICTURE comment's value: a FLAC picture block in base64.
void takePictureComment(QByteArrayView value, VorbisTags& tags)
{
    const auto decoded = QByteArray::fromBase64Encoding(value.toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        keepPicture(tags.picture, flacPicture(*decoded));
}

// The comment structure shared by all three: a vendor string, a count and
// that many length-prefixed comments. Only the fields we show are read; the
// rest (a cover picture among them, unless asked for) is passed over. A
// length beyond the bytes there ends the reading; the comments before it stay.
VorbisTags parseComments(CommentBytes& bytes, TagPictures pictures)
{
    VorbisTags tags;
    const std::optional<quint32> vendor = bytes.readLe32();
    if (!vendor || !bytes.skip(*vendor))
        return tags;
    std::optional<quint32> count = bytes.readLe32();
    for (quint32 i = 0; count && i < std::min(*count, kMostComments); ++i) {
        const std::optional<quint32> length = bytes.readLe32();
        if (!length)
            break;
        // The name first: a field we do not show is not read.
        char name[kLongestFieldName];
        const qint64 peek = std::min<qint64>(*length, kLongestFieldName);
        if (!bytes.read(name, peek))
            break;
        const qsizetype eq = QByteArrayView(name, peek).indexOf('=');
        const QByteArrayView fieldName = eq > 0 ? QByteArrayView(name, eq) : QByteArrayView();
        const QString* field = eq > 0 ? fieldOf(fieldName, tags) : nullptr;
        const bool picture = pictures == TagPictures::Read && !hasFrontCover(tags.picture) &&
                             fieldName.compare(kPictureField, Qt::CaseInsensitive) == 0 &&
                             *length <= kLongestPictureComment;
        if (!picture && (!field || !field->isEmpty() || *length > kLongestValue)) {
            if (!bytes.skip(*length - peek))
                break;
            continue;
        }
        QByteArray comment(qsizetype(*length), Qt::Uninitialized);
        std::copy_n(name, peek, comment.data());
        if (!bytes.read(comment.data() + peek, *length - peek))
            break;
        if (picture)
            takePictureComment(QByteArrayView(comment).sliced(eq + 1), tags);
        else
            takeComment(comment, tags);
    }
    return tags;
}

// Past an ID3v2 tag some FLAC files begin with.
bool skipId3v2(QIODevice& file)
{
    const qint64 tag = leadingId3v2Size(file.peek(10));
    return tag == 0 || file.seek(file.pos() + tag);
}

// A PICTURE block of `length` bytes at the file's position into `tags`.
void readFlacPicture(QIODevice& file, qint64 length, VorbisTags& tags)
{
    if (length > kLongestPictureBlock || hasFrontCover(tags.picture))
        return;
    const QByteArray block = file.read(length);
    if (block.size() == length)
        keepPicture(tags.picture, flacPicture(block));
}

VorbisTags readFlac(QIODevice& file, TagPictures pictures)
{
    if (!skipId3v2(file) || file.read(4) != "fLaC")
        return {};
    VorbisTags tags;
    bool commented = false;
    for (int block = 0; block < kMostFlacBlocks; ++block) {
        const QByteArray header = file.read(4);
        if (header.size() < 4)
            break;
        const bool last = quint8(header[0]) & 0x80;
        const quint8 type = quint8(header[0]) & 0x7F;
        const qint64 length = qFromBigEndian<quint32>(header.constData()) & 0xFFFFFF;
        const qint64 start = file.pos();
        if (type == kFlacVorbisComment && !commented) {
            BlockBytes bytes(file, length);
            TagPicture picture = std::move(tags.picture);
            tags = parseComments(bytes, pictures);
            keepPicture(tags.picture, std::move(picture));
            commented = true;
            // The pictures are blocks of their own, before or after this one.
            if (pictures == TagPictures::Skip)
                break;
        } else if (type == kFlacPicture && pictures == TagPictures::Read) {
            readFlacPicture(file, length, tags);
        }
        if (last || !file.seek(start + length))
            break;
    }
    return tags;
}

VorbisTags readOgg(QIODevice& file, TagPictures pictures)
{
    // The first packet names the codec and so its comment packet, the second.
    OggPacketBytes packets(file);
    char head[8];
    if (!packets.read(head, 8))
        return {};
    const QByteArrayView first(head, 8);
    const QByteArray prefix = first.startsWith("\x01vorbis") ? QByteArrayLiteral("\x03vorbis")
                              : first == "OpusHead"          ? QByteArrayLiteral("OpusTags")
                                                             : QByteArray();
    if (prefix.isEmpty() || !packets.nextPacket())
        return {};
    QByteArray seen(prefix.size(), Qt::Uninitialized);
    if (!packets.read(seen.data(), seen.size()) || seen != prefix)
        return {};
    return parseComments(packets, pictures);
}

} // namespace

TagPicture flacPicture(QByteArrayView block)
{
    // Each length is checked against what is left before it is used.
    qint64 at = 0;
    const auto number = [&]() -> std::optional<qint64> {
        if (block.size() - at < 4)
            return std::nullopt;
        at += 4;
        return qFromBigEndian<quint32>(block.data() + at - 4);
    };
    TagPicture picture;
    const std::optional<qint64> type = number();
    const std::optional<qint64> mimeLength = number();
    if (!type || !mimeLength || *mimeLength > block.size() - at)
        return {};
    picture.type = int(std::min<qint64>(*type, 255));
    picture.mime = QString::fromLatin1(block.sliced(at, *mimeLength));
    at += *mimeLength;
    const std::optional<qint64> describedIn = number();
    if (!describedIn || *describedIn > block.size() - at)
        return {};
    at += *describedIn;
    // Width, height, colour depth and palette size: the image tells them itself.
    if (block.size() - at < 16)
        return {};
    at += 16;
    const std::optional<qint64> length = number();
    if (!length || *length > block.size() - at || *length > kLargestTagPicture)
        return {};
    picture.bytes = block.sliced(at, *length).toByteArray();
    return picture;
}

VorbisTags readVorbisTags(QIODevice& file, TagPictures pictures)
{
    const QByteArray magic = file.peek(4);
    if (magic == "OggS")
        return readOgg(file, pictures);
    return readFlac(file, pictures);
}

VorbisTags readVorbisTags(const QString& path, TagPictures pictures)
{
    QFile file;
    if (!openRegularFile(file, path))
        return {};
    return readVorbisTags(file, pictures);
}

} // namespace vimbo
