#include "sniff.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace mp3dec {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& path)
{
    return File(std::fopen(path.c_str(), "rb"), &std::fclose);
}

// Reads `size` bytes at `offset`; false when the file holds fewer.
bool readAt(std::FILE* file, int64_t offset, void* into, size_t size)
{
    return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

int64_t fileSize(std::FILE* file)
{
    return std::fseek(file, 0, SEEK_END) == 0 ? int64_t(std::ftell(file)) : 0;
}

// Where "fLaC" starts: at 0, or right behind a leading ID3v2 tag; -1 when neither.
int64_t flacMarker(std::FILE* file, int64_t tag)
{
    for (const int64_t at : {int64_t(0), tag}) {
        char magic[4];
        if (readAt(file, at, magic, 4) && std::memcmp(magic, "fLaC", 4) == 0)
            return at;
    }
    return -1;
}

struct OggPage
{
    int64_t granule = 0;
    int64_t bodyAt = 0;
    int64_t end = 0; // offset of the next page
};

// The page at `offset`; false when there is none whole.
bool readOggPage(std::FILE* file, int64_t offset, int64_t size, OggPage& page)
{
    unsigned char head[27];
    unsigned char lacing[255];
    if (!readAt(file, offset, head, sizeof head) || std::memcmp(head, "OggS", 4) != 0 ||
        !readAt(file, offset + 27, lacing, head[26]))
        return false;
    uint64_t granule = 0;
    for (int i = 13; i >= 6; --i)
        granule = granule << 8 | head[i];
    int64_t body = 0;
    for (int i = 0; i < head[26]; ++i)
        body += lacing[i];
    page.granule = int64_t(granule);
    page.bodyAt = offset + 27 + head[26];
    page.end = page.bodyAt + body;
    return page.end <= size;
}

// Walks the metadata blocks behind the "fLaC" at `marker`, each a flag for
// the last one, a type and a 24-bit length, noting their headers in `blocks`
// when given. Returns where the audio starts, or 0 when the walk leaves the file.
int64_t walkFlacBlocks(std::FILE* file, int64_t marker, int64_t size,
                       std::vector<FlacBlock>* blocks)
{
    int64_t at = marker + 4;
    for (int guard = 0; guard < 1024; ++guard) {
        unsigned char head[4];
        if (at + 4 > size || !readAt(file, at, head, sizeof head))
            return 0;
        if (blocks)
            blocks->push_back({at, head[0] & 0x7F});
        at += 4 + (int64_t(head[1]) << 16 | int64_t(head[2]) << 8 | head[3]);
        if (head[0] & 0x80)
            return at <= size ? at : 0;
    }
    return 0;
}

} // namespace

int64_t leadingId3v2Size(const std::string& path)
{
    unsigned char head[10];
    const File file = openFile(path);
    if (!file || !readAt(file.get(), 0, head, sizeof head) || std::memcmp(head, "ID3", 3) != 0 ||
        head[3] == 0xFF || head[4] == 0xFF)
        return 0;
    int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80)
            return 0; // not a tag size: no tag
        body = body << 7 | head[i];
    }
    const bool footer = head[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

Kind sniffKind(const std::string& path)
{
    const File file = openFile(path);
    char magic[12] = {};
    if (!file || !readAt(file.get(), 0, magic, sizeof magic))
        return Kind::Mpeg;
    if ((std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RIFX", 4) == 0 ||
         std::memcmp(magic, "RF64", 4) == 0) &&
        std::memcmp(magic + 8, "WAVE", 4) == 0)
        return Kind::Wave;
    if (flacMarker(file.get(), leadingId3v2Size(path)) >= 0)
        return Kind::Flac;
    OggPage page;
    if (!readOggPage(file.get(), 0, fileSize(file.get()), page))
        return std::memcmp(magic, "OggS", 4) == 0 ? Kind::OtherOgg : Kind::Mpeg;
    char packet[8] = {};
    readAt(file.get(), page.bodyAt, packet, sizeof packet);
    if (std::memcmp(packet, "\x01vorbis", 7) == 0)
        return Kind::Vorbis;
    if (std::memcmp(packet, "OpusHead", 8) == 0)
        return Kind::Opus;
    return Kind::OtherOgg;
}

int64_t audioStart(const std::string& path, Kind kind)
{
    const File file = openFile(path);
    if (!file)
        return 0;
    const int64_t size = fileSize(file.get());
    if (kind == Kind::Flac) {
        const int64_t at = flacMarker(file.get(), leadingId3v2Size(path));
        return at < 0 ? 0 : walkFlacBlocks(file.get(), at, size, nullptr);
    }
    if (kind == Kind::Vorbis || kind == Kind::Opus) {
        // Header pages carry granule 0 (or none, -1, when a long comment runs
        // on); the first page with a granule above 0 carries audio.
        int64_t headersEnd = 0;
        OggPage page;
        int64_t at = 0;
        for (int guard = 0; guard < 4096 && readOggPage(file.get(), at, size, page); ++guard) {
            if (page.granule > 0)
                return headersEnd;
            if (page.granule == 0)
                headersEnd = page.end;
            at = page.end;
        }
        return 0;
    }
    return 0;
}

FlacLayout flacLayout(const std::string& path)
{
    FlacLayout layout;
    const File file = openFile(path);
    if (!file)
        return layout;
    layout.start = flacMarker(file.get(), leadingId3v2Size(path));
    if (layout.start >= 0)
        walkFlacBlocks(file.get(), layout.start, fileSize(file.get()), &layout.blocks);
    return layout;
}

} // namespace mp3dec
