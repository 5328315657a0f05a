#include "shell/mprisnowplaying.h"

#include "platform/filekinds.h"
#include "playback/playbackcontrol.h"
#include "playlist/displaynames.h"
#include "playlist/id3tags.h"
#include "playlist/vorbiscomments.h"

#include <algorithm>

namespace vimbo {

bool MprisNowPlaying::TrackStarted(qint32 entry, const QString& path, const CdTextReader& cdText)
{
    MprisTrack track;
    track.entry = entry;
    track.path = path;
    const DisplayNames names = uncutDisplayNames(path);
    const FileKind kind = kindOf(path);
    if (isDecoded(kind)) {
        // The decoder plays a file by what it holds, not by its name: so are
        // its tags read (a FLAC named ".mp3" has Vorbis comments).
        const VorbisTags vorbis = readVorbisTags(path);
        track.title = vorbis.title;
        track.artist = vorbis.artist;
        track.album = vorbis.album;
        track.albumArtist = vorbis.albumArtist;
        if (track.title.isEmpty() && track.artist.isEmpty() && track.album.isEmpty() &&
            track.albumArtist.isEmpty()) {
            const Id3Tags id3 = readId3Tags(path);
            track.title = id3.title;
            track.artist = id3.artist;
            track.album = id3.album;
            track.albumArtist = id3.albumArtist;
        }
    } else if (kind == FileKind::CdTrack && cdText) {
        // A disc's CD-Text is its tag.
        const CdTrackText text = cdText(path);
        track.title = text.title;
        track.artist = text.performer.isEmpty() ? text.albumPerformer : text.performer;
        track.album = text.album;
        track.albumArtist = text.albumPerformer;
    }
    // The name the labels show, tidied but not cut.
    if (track.title.isEmpty())
        track.title = CapitalizeName(names.name, int(names.name.size()) + 2);
    if (track.album.isEmpty())
        track.album = names.folder;
    const bool again = track.entry == m_track.entry && track.path == m_track.path;
    if (again) {
        track.lengthUs = m_track.lengthUs;
        track.artUrl = m_track.artUrl;
    }
    m_track = track;
    return again;
}

void MprisNowPlaying::FollowRenumbering(const QHash<qint32, qint32>& renumbered)
{
    if (m_track.entry >= 0)
        m_track.entry = renumbered.value(m_track.entry, m_track.entry);
}

MprisState MprisNowPlaying::State(const Playback& playback) const
{
    MprisState s;
    s.status = Status(playback);
    s.repeat = playback.repeat;
    s.shuffle = playback.shuffle;
    s.volume = outputLevel(playback.volumeLevel);
    // A single entry plays, but playback control has nothing to step to
    // from it.
    s.canPlay = playback.lastEntry >= 1;
    s.canGoNext = s.canGoPrevious = playback.lastEntry > 1;
    s.track = m_track;
    return s;
}

MprisStatus MprisNowPlaying::Status(const Playback& playback) const
{
    switch (playback.state) {
    case TransportState::Playing:
        return MprisStatus::Playing;
    case TransportState::Paused:
        return MprisStatus::Paused;
    // Between two tracks: the next one starts after the pause.
    case TransportState::Ended:
        return playback.lastEntry > 1 ? MprisStatus::Playing : MprisStatus::Stopped;
    default:
        return MprisStatus::Stopped;
    }
}

qint64 MprisNowPlaying::PositionUs(qint64 positionMs) const
{
    if (m_track.lengthUs <= 0)
        return 0;
    return std::clamp<qint64>(positionMs * 1000, 0, m_track.lengthUs);
}

} // namespace vimbo
