// Lists of files written by other players: M3U (with or without the
// extended #EXTM3U/#EXTINF lines, in UTF-8 as ".m3u8" or in the Windows
// code page as ".m3u" often is) and PLS. Reading keeps the entries the
// player can play, in the list's order; writing makes an M3U8 that other
// players and this reader read back to the same files.
#pragma once

#include "platform/filekinds.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vimbo {

// The most of a list file that is read: a list this long names millions of
// files already; anything beyond is something else with a list's name.
constexpr qint64 kPlaylistReadLimit = 16 * 1024 * 1024;
// The most entries taken from one list: a playlist of this many is already
// a large one, and 16 MiB of short lines would otherwise be millions.
constexpr qsizetype kMostPlaylistEntries = 100000;

// The playable files `bytes` names, a list of `kind` lying in `folder`:
// relative entries are taken against `folder`, file URLs decoded, URLs of
// other schemes, other lists and kinds the player does not play left out.
// A malformed list gives what can be read of it; at most
// kMostPlaylistEntries entries are taken.
QStringList playlistEntries(const QByteArray& bytes, FileKind kind, const QString& folder);

struct PlaylistFileEntries
{
    QStringList paths;
    QString error; // why the file could not be read; empty when it was
};

// The entries of the list file at `path` (see playlistEntries), of its
// first kPlaylistReadLimit bytes when it is longer.
PlaylistFileEntries readPlaylistFile(const QString& path);

struct M3uEntry
{
    QString path;
    QString title; // what #EXTINF calls it
};

// An M3U8 list of `entries` to lie in `folder`: UTF-8, #EXTM3U, a title
// line per entry, and each path relative to `folder` where the file lies
// beneath it, absolute otherwise (a file URL where a plain line would read
// back as another file).
QByteArray m3uText(const QList<M3uEntry>& entries, const QString& folder);

} // namespace vimbo
