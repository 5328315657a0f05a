#include "filekinds.h"

#include "platform/paths.h"

namespace vimbo {

const QList<FileKindInfo>& fileKinds()
{
    static const QList<FileKindInfo> kinds = {
        {FileKind::Mp3, ".mp3", {"audio/mpeg"}, "Vimbo - Media File"},
        {FileKind::Wav, ".wav", {"audio/x-wav"}, "Vimbo - Media File"},
        {FileKind::CdTrack, ".cda", {"audio/x-cda"}, "Vimbo - Media File"},
        {FileKind::Skin, ".ssk", {"application/x-vimbo-skin"}, "Vimbo - Skin File"},
        {FileKind::Lyrics, ".sly", {"application/x-vimbo-lyric"}, "Vimbo - Lyric File"},
        {FileKind::Lrc, ".lrc", {"application/x-vimbo-lrc"}, "Vimbo - Lyric File"},
        // audio/x-flac is the name older desktops still give FLAC.
        {FileKind::Flac, ".flac", {"audio/flac", "audio/x-flac"}, "Vimbo - Media File"},
        // Desktops name an Ogg file by its container or by the codec inside.
        {FileKind::Vorbis, ".ogg", {"audio/ogg", "audio/x-vorbis+ogg"}, "Vimbo - Media File"},
        {FileKind::Vorbis, ".oga", {"audio/ogg", "audio/x-vorbis+ogg"}, "Vimbo - Media File"},
        {FileKind::Opus, ".opus", {"audio/x-opus+ogg", "audio/opus"}, "Vimbo - Media File"},
        // Desktops call an M3U list by its old and its registered name; the
        // Apple name is the one of UTF-8 lists.
        {FileKind::M3u, ".m3u", {"audio/x-mpegurl", "audio/mpegurl"}, "Vimbo - Playlist File"},
        {FileKind::M3u8,
         ".m3u8",
         {"audio/x-mpegurl", "audio/mpegurl", "application/vnd.apple.mpegurl"},
         "Vimbo - Playlist File"},
        {FileKind::Pls, ".pls", {"audio/x-scpls"}, "Vimbo - Playlist File"},
    };
    return kinds;
}

QStringList fileKindTypes()
{
    QStringList types;
    for (const FileKindInfo& k : fileKinds()) {
        for (const QString& type : k.types) {
            if (!types.contains(type))
                types << type;
        }
    }
    return types;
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
