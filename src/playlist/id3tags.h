// The title, artist and album an MP3 file names itself by, and its cover
// picture: its ID3v2 tag at the start (versions 2.2, 2.3 and 2.4) or, for
// the texts, failing that the ID3v1 tag in its last 128 bytes. Every length
// in the tag is checked against the bytes read.
#pragma once

#include "playlist/tagpicture.h"

#include <QByteArray>
#include <QString>

namespace vimbo {

struct Id3Tags
{
    QString title;
    QString artist;
    QString album;
    QString albumArtist; // ID3v2 only: version 1 has no such field
    TagPicture picture;  // read when asked for
};

// The most of a file's start that is read for its tag; a larger tag's
// frames past this point are not looked at.
inline constexpr qsizetype kLargestId3Read = 1 << 20;
// As much when the picture is wanted too: the largest picture kept and the
// frames a tag may have before it.
inline constexpr qsizetype kLargestId3PictureRead = kLargestTagPicture + kLargestId3Read;

// `head` is the file's first bytes, `tail` its last 128 (or fewer); a field
// missing from the ID3v2 tag is taken from the ID3v1 one.
Id3Tags parseId3Tags(const QByteArray& head, const QByteArray& tail,
                     TagPictures pictures = TagPictures::Skip);
// The tags of the file at `path`; empty fields when it has none or cannot be read.
Id3Tags readId3Tags(const QString& path, TagPictures pictures = TagPictures::Skip);

// The bytes a leading ID3v2 tag takes (header, body and footer) given the
// file's first ten bytes; 0 when they start no tag or hold no valid size.
qint64 leadingId3v2Size(const QByteArray& firstTen);

} // namespace vimbo
