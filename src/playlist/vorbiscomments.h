// The title, artist and album a FLAC, Ogg Vorbis or Opus file names itself
// by: its Vorbis comments (FLAC's VORBIS_COMMENT metadata block, Vorbis'
// comment header, Opus' "OpusTags" packet). Field names are matched without
// regard to case; values are UTF-8. Every length is checked against the
// bytes actually there; only the fields shown are read, the rest (a cover
// picture of megabytes) is passed over.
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

// The comments of a file told apart by its content: an Ogg stream ("OggS")
// or a FLAC stream ("fLaC", also behind an ID3v2 tag). Empty fields for
// anything else, whatever cannot be read, and what is no regular file.
VorbisTags readVorbisTags(QIODevice& file);
VorbisTags readVorbisTags(const QString& path);

} // namespace vimbo
