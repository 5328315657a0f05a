// The title, artist and album a FLAC, Ogg Vorbis or Opus file names itself
// by: its Vorbis comments (FLAC's VORBIS_COMMENT metadata block, Vorbis'
// comment header, Opus' "OpusTags" packet). Field names are matched without
// regard to case; values are UTF-8. Every length is checked against the
// bytes actually there, and no more than a bounded part of the file is read.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace vimbo {

struct VorbisTags
{
    QString title;
    QString artist;
    QString album;
};

// The most bytes read from a file for its comments (the metadata blocks
// before them are passed over, not read); comments past it are not seen.
inline constexpr qint64 kLargestCommentRead = 1 << 20;

// The comments of a file told apart by its content: an Ogg stream ("OggS")
// or a FLAC stream ("fLaC", also behind an ID3v2 tag). Empty fields for
// anything else or whatever cannot be read.
VorbisTags readVorbisTags(QIODevice& file);
VorbisTags readVorbisTags(const QString& path);

} // namespace vimbo
