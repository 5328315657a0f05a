#include "filekinds.h"

#include "platform/paths.h"

namespace vimbo {

const QList<FileKindInfo>& fileKinds()
{
    static const QList<FileKindInfo> kinds = {
        {FileKind::Mp3, ".mp3", "audio/mpeg", "Vimbo - Media File"},
        {FileKind::Wav, ".wav", "audio/x-wav", "Vimbo - Media File"},
        {FileKind::CdTrack, ".cda", "audio/x-cda", "Vimbo - Media File"},
        {FileKind::Skin, ".ssk", "application/x-vimbo-skin", "Vimbo - Skin File"},
        {FileKind::Lyrics, ".sly", "application/x-vimbo-lyric", "Vimbo - Lyric File"},
        {FileKind::Lrc, ".lrc", "application/x-vimbo-lrc", "Vimbo - Lyric File"},
    };
    return kinds;
}

FileKind kindOf(const QString& path)
{
    const QString ext = extractFileExt(path);
    if (ext.isEmpty())
        return FileKind::Unknown;
    for (const FileKindInfo& k : fileKinds()) {
        if (ext.compare(QLatin1String(k.extension), Qt::CaseInsensitive) == 0)
            return k.kind;
    }
    return FileKind::Unknown;
}

} // namespace vimbo
