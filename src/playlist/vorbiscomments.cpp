#include "vorbiscomments.h"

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

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

// One "NAME=value" comment into `tags`; the first of each field counts.
void takeComment(QByteArrayView comment, VorbisTags& tags)
{
    const qsizetype eq = comment.indexOf('=');
    if (eq <= 0)
        return;
    const QByteArray name = comment.first(eq).toByteArray().toUpper();
    QString* field = name == "TITLE"    ? &tags.title
                     : name == "ARTIST" ? &tags.artist
                     : name == "ALBUM"  ? &tags.album
                                        : nullptr;
    if (field && field->isEmpty())
        *field = QString::fromUtf8(comment.sliced(eq + 1)).trimmed();
}

// The comment structure shared by all three: a vendor string, a count and
// that many length-prefixed comments. A count or a length larger than the
// bytes left ends the reading; the comments before it stay.
VorbisTags parseComments(QByteArrayView data)
{
    VorbisTags tags;
    if (data.size() < 8)
        return tags;
    const quint32 vendor = le32(data.data());
    if (vendor > quint64(data.size() - 8))
        return tags;
    qsizetype at = 4 + qsizetype(vendor);
    quint32 count = le32(data.data() + at);
    at += 4;
    while (count-- > 0 && data.size() - at >= 4) {
        const quint32 length = le32(data.data() + at);
        at += 4;
        if (length > quint64(data.size() - at))
            break;
        takeComment(data.sliced(at, qsizetype(length)), tags);
        at += qsizetype(length);
    }
    return tags;
}

// Past an ID3v2 tag some FLAC files begin with (its size is a
// "synchsafe" integer, seven bits a byte; a footer adds ten bytes).
bool skipId3v2(QIODevice& file)
{
    const QByteArray header = file.peek(10);
    if (!header.startsWith("ID3"))
        return true;
    if (header.size() < 10)
        return false;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (quint8(header[i]) & 0x7F);
    const bool footer = quint8(header[5]) & 0x10;
    return file.seek(file.pos() + 10 + size + (footer ? 10 : 0));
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
        if (type == kFlacVorbisComment)
            return parseComments(file.read(std::min(length, kLargestCommentRead)));
        if (last || !file.seek(file.pos() + length))
            break;
    }
    return {};
}

// Packets of the first logical stream of the Ogg pages in `head`, in order,
// until `wanted` has seen enough. A packet cut off by the end of `head` is
// handed over as far as it goes.
template <typename Wanted> void oggPackets(QByteArrayView head, Wanted wanted)
{
    std::optional<quint32> serial;
    QByteArray packet;
    qsizetype at = 0;
    while (head.size() - at >= kOggPageHeader && head.sliced(at, 4) == "OggS") {
        const int segments = quint8(head[at + 26]);
        const qsizetype table = at + kOggPageHeader;
        if (head.size() - table < segments)
            break;
        const quint32 pageSerial = le32(head.data() + at + 14);
        qsizetype body = table + segments;
        if (!serial)
            serial = pageSerial;
        for (int i = 0; i < segments; ++i) {
            const int lace = quint8(head[table + i]);
            const qsizetype there =
                std::min<qsizetype>(lace, std::max<qsizetype>(0, head.size() - body));
            if (pageSerial == *serial) {
                if (there > 0)
                    packet += head.sliced(body, there);
                if (lace < 255) {
                    if (!wanted(packet))
                        return;
                    packet.clear();
                }
            }
            body += lace;
        }
        at = body; // always past the header: every page moves on
    }
    if (!packet.isEmpty())
        wanted(packet);
}

VorbisTags readOgg(QIODevice& file)
{
    const QByteArray head = file.read(kLargestCommentRead);
    VorbisTags tags;
    QByteArray commentPrefix;
    int index = 0;
    oggPackets(head, [&](const QByteArray& packet) {
        if (index++ == 0) {
            // The first packet names the codec and so its comment packet.
            if (packet.startsWith("\x01vorbis"))
                commentPrefix = QByteArrayLiteral("\x03vorbis");
            else if (packet.startsWith("OpusHead"))
                commentPrefix = QByteArrayLiteral("OpusTags");
            return !commentPrefix.isEmpty();
        }
        if (packet.startsWith(commentPrefix))
            tags = parseComments(QByteArrayView(packet).sliced(commentPrefix.size()));
        return false;
    });
    return tags;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readVorbisTags(file);
}

} // namespace vimbo
