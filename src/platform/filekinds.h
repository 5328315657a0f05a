// The kinds of file the player knows, in one table: how each is told apart
// (its extension, matched without regard to case), its MIME types and what a
// file manager calls it. Every question of the form "is this a file we
// play / a skin / a lyric file" is answered here.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vimbo {

enum class FileKind : quint8 {
    Unknown,
    Mp3,     // played by the decoder library
    Wav,     // played by the decoder library
    CdTrack, // a track of an audio CD, played by the CD player
    Skin,    // a skin's settings file
    Lyrics,  // the player's own lyric file
    Lrc,     // a lyric file of the common timed-text kind, imported
    Flac,    // played by the decoder library
    Vorbis,  // Ogg Vorbis, played by the decoder library
    Opus,    // Ogg Opus, played by the decoder library
    M3u,     // a list of files, UTF-8 or the Windows code page
    M3u8,    // a list of files, always UTF-8
    Pls,     // a list of files in the INI form
};

struct FileKindInfo
{
    FileKind kind;
    const char* extension; // ".mp3", in lower case
    // Its MIME types, the usual one first: desktops name some kinds by
    // more than one (a current name and an older alias).
    QStringList types;
    const char* description; // shown by file managers for the types we define
};

// The most characters an extension of the table has, its dot included.
constexpr int kLongestExtension = 5;

// The kinds, in the order the player registers them with the desktop.
const QList<FileKindInfo>& fileKinds();

// The kind of the file at `path`, by its extension ("Song.MP3" is Mp3);
// Unknown for an extension the player does not know or none.
FileKind kindOf(const QString& path);

// Every MIME type of the table once, in its order.
QStringList fileKindTypes();

// Kinds the decoder library plays (every playable kind but CD tracks).
constexpr bool isDecoded(FileKind kind)
{
    return kind == FileKind::Mp3 || kind == FileKind::Wav || kind == FileKind::Flac ||
           kind == FileKind::Vorbis || kind == FileKind::Opus;
}

// Kinds the playlist holds and playback starts.
constexpr bool isPlayable(FileKind kind)
{
    return isDecoded(kind) || kind == FileKind::CdTrack;
}

// Lists of files: opened as the files they name.
constexpr bool isPlaylistFile(FileKind kind)
{
    return kind == FileKind::M3u || kind == FileKind::M3u8 || kind == FileKind::Pls;
}

} // namespace vimbo
