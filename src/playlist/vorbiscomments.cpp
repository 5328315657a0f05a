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
constexpr int kOggPageHeader = 27;
// Pages walked for the header packets: a cover picture of many megabytes
// spans a few thousand; a file of nothing but empty pages ends here.
constexpr int kMostOggPages = 1 << 16;
// The longest field name looked at, and the longest value kept.
constexpr qint64 kLongestFieldName = 16;
constexpr qint64 kLongestValue = 1 << 20;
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
    return upper == "TITLE"    ? &tags.title
           : upper == "ARTIST" ? &tags.artist
           : upper == "ALBUM"  ? &tags.album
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

// The comment structure shared by all three: a vendor string, a count and
// that many length-prefixed comments. Only the fields we show are read; the
// rest (a cover picture among them) is passed over. A length beyond the
// bytes there ends the reading; the comments before it stay.
VorbisTags parseComments(CommentBytes& bytes)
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
        const QString* field = eq > 0 ? fieldOf(QByteArrayView(name, eq), tags) : nullptr;
        if (!field || !field->isEmpty() || *length > kLongestValue) {
            if (!bytes.skip(*length - peek))
                break;
            continue;
        }
        QByteArray comment(qsizetype(*length), Qt::Uninitialized);
        std::copy_n(name, peek, comment.data());
        if (!bytes.read(comment.data() + peek, *length - peek))
            break;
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

VorbisTags readFlac(QIODevice& file)
{
    if (!skipId3v2(file) || file.read(4) != "fLaC")
        return {};
    for (int block = 0; block < kMostFlacBlocks; ++block) {
        const QByteArray header = file.read(4);
        if (header.size() < 4)
            break;
        const bool last = quint8(header[0]) & 0x80;
        const quint8 type = quint8(header[0]) & 0x7F;
        const qint64 length = qFromBigEndian<quint32>(header.constData()) & 0xFFFFFF;
        if (type == kFlacVorbisComment) {
            BlockBytes bytes(file, length);
            return parseComments(bytes);
        }
        if (last || !file.seek(file.pos() + length))
            break;
    }
    return {};
}

VorbisTags readOgg(QIODevice& file)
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
    return parseComments(packets);
}

} // namespace

VorbisTags readVorbisTags(QIODevice& file)
{
    const QByteArray magic = file.peek(4);
    if (magic == "OggS")
        return readOgg(file);
    return readFlac(file);
}

VorbisTags readVorbisTags(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return {};
    return readVorbisTags(file);
}

} // namespace vimbo
