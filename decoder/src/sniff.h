// What kind of audio a file holds, told by its first bytes and never by its
// name, and where its audio starts behind the leading tags and headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp3dec {

enum class Kind {
    Mpeg,     // anything else: libmpg123 decides
    Wave,     // RIFF, RIFX or RF64 WAVE
    Flac,     // "fLaC", also behind a leading ID3v2 tag
    Vorbis,   // an Ogg stream whose first packet is a Vorbis header
    Opus,     // an Ogg stream whose first packet is an Opus header
    OtherOgg, // an Ogg stream of any other codec
};

// The size a leading ID3v2 tag claims (its header, body and footer), or 0
// when the file does not start with one.
int64_t leadingId3v2Size(const std::string& path);

Kind sniffKind(const std::string& path);

// The byte offset where the encoded audio starts: behind a leading ID3v2
// tag and the FLAC metadata blocks, or behind the Ogg pages that carry only
// the codec's headers (the comments with their pictures among them). 0 when
// the layout cannot be read.
int64_t audioStart(const std::string& path, Kind kind);

// The header of a FLAC metadata block: its offset in the file and its type.
struct FlacBlock
{
    int64_t at = 0;
    int type = 0;
};

// Where a FLAC file's "fLaC" lies (at 0 or behind a leading ID3v2 tag) and
// the headers of its metadata blocks, in order, as far as they can be read
// within the file. `start` is -1 when the file is no FLAC.
struct FlacLayout
{
    int64_t start = -1;
    std::vector<FlacBlock> blocks;
};

FlacLayout flacLayout(const std::string& path);

} // namespace mp3dec
