// Playlist files: M3U, M3U8 and PLS text, and the M3U8 written from what
// was read, which must read back as the same files.
#include "playlist/playlistfile.h"
#include "fuzzfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the kind the rest is read as.
    static const vimbo::FileKind kinds[] = {vimbo::FileKind::M3u, vimbo::FileKind::M3u8,
                                            vimbo::FileKind::Pls};
    const vimbo::FileKind kind = kinds[data[0] % 3];
    const QByteArray bytes = fuzzing::BytesOf(data + 1, size - 1);
    const QString folder = QStringLiteral("/music/lists");
    const QStringList paths = vimbo::playlistEntries(bytes, kind, folder);
    QList<vimbo::M3uEntry> entries;
    for (const QString& path : paths)
        entries.append({path, path.right(8)});
    const QByteArray written = vimbo::m3uText(entries, folder);
    if (vimbo::playlistEntries(written, vimbo::FileKind::M3u8, folder) != paths)
        std::abort();
    return 0;
}
