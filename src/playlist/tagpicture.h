// A picture a file's tags carry: ID3's APIC frame (PIC in version 2.2),
// FLAC's PICTURE metadata block, and the same block base64-encoded in an
// Ogg file's METADATA_BLOCK_PICTURE comment.
#pragma once

#include <QByteArray>
#include <QString>

namespace vimbo {

// The largest picture kept: covers are seldom more than a few megabytes,
// and a tag claiming far more is damaged or made to exhaust memory.
inline constexpr qsizetype kLargestTagPicture = 16 << 20;

// Whether a tag reader keeps pictures. Titles alone are read for every
// entry of a list; a picture only for the playing track.
enum class TagPictures { Skip, Read };

struct TagPicture
{
    QByteArray bytes; // the image file's bytes, as the tag holds them
    QString mime;     // as the tag names it: "image/jpeg", or "JPG" in ID3 2.2
    int type = -1;    // the picture's role; 3 is the front cover

    static constexpr int kFrontCover = 3;
    bool isEmpty() const { return bytes.isEmpty(); }
};

// Offers `candidate` for `kept`: the first front cover wins, else the first
// picture of any kind.
inline void keepPicture(TagPicture& kept, TagPicture&& candidate)
{
    if (candidate.isEmpty() || candidate.bytes.size() > kLargestTagPicture)
        return;
    if (kept.isEmpty() ||
        (kept.type != TagPicture::kFrontCover && candidate.type == TagPicture::kFrontCover))
        kept = std::move(candidate);
}

// True once `kept` can no longer be replaced.
inline bool hasFrontCover(const TagPicture& kept)
{
    return !kept.isEmpty() && kept.type == TagPicture::kFrontCover;
}

} // namespace vimbo
