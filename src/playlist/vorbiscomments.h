// The title, artist and album a FLAC, Ogg Vorbis or Opus file names itself
// by: its Vorbis comments (FLAC's VORBIS_COMMENT metadata block, Vorbis'
// comment header, Opus' "OpusTags" packet). Field names are matched without
// regard to case; values are UTF-8. Every length is checked against the
// bytes actually there; only the fields shown are read, the rest is passed
// over, and so is a cover picture of megabytes unless it is asked for (FLAC's
// PICTURE block, an Ogg file's METADATA_BLOCK_PICTURE comment).
#pragma once

#include "playlist/tagpicture.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace vimbo {

struct VorbisTags
{
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    TagPicture picture; // read when asked for
};

// The comments of a file told apart by its content: an Ogg stream ("OggS")
// or a FLAC stream ("fLaC", also behind an ID3v2 tag). Empty fields for
// anything else, whatever cannot be read, and what is no regular file.
VorbisTags readVorbisTags(QIODevice& file, TagPictures pictures = TagPictures::Skip);
VorbisTags readVorbisTags(const QString& path, TagPictures pictures = TagPictures::Skip);

// A FLAC picture block's picture (as the PICTURE block and, base64-encoded,
// the METADATA_BLOCK_PICTURE comment hold it); empty when a length runs past
// the block's end or the picture is larger than the largest one kept.
TagPicture flacPicture(QByteArrayView block);

} // namespace vimbo
