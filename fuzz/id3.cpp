// A file's own tags: the bytes are a file's start, and their last 128 its
// ID3v1 tail; the same bytes as a FLAC or Ogg file for its Vorbis comments;
// both with their pictures, and the bytes as a FLAC picture block.
#include "fuzzfiles.h"
#include "playlist/id3tags.h"
#include "playlist/vorbiscomments.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzing::BytesOf(data, size);
    for (const auto pictures : {vimbo::TagPictures::Skip, vimbo::TagPictures::Read}) {
        const vimbo::Id3Tags tags = vimbo::parseId3Tags(bytes, bytes.right(128), pictures);
        (void)tags;
        QBuffer file(&bytes);
        file.open(QIODevice::ReadOnly);
        const vimbo::VorbisTags comments = vimbo::readVorbisTags(file, pictures);
        (void)comments;
    }
    const vimbo::TagPicture picture = vimbo::flacPicture(bytes);
    (void)picture;
    return 0;
}
