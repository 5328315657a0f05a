// What the desktop's media bus is told about playback: the track started
// last as the bus describes it, and the status and position made of it and
// of playback control's state. It needs no window; the main window feeds it
// and hands the bus its answers.
#pragma once

#include "playback/cdplayer.h"
#include "playback/transport.h"
#include "shell/mpris.h"

#include <QHash>

#include <functional>

namespace vimbo {

class MprisNowPlaying
{
public:
    // A CD track entry's CD-Text ("" where the disc gives none).
    using CdTextReader = std::function<CdTrackText(const QString& path)>;

    // `entry` started playing `path`. A title comes from the file's tags, the
    // disc's text or the file name tidied (never cut), the album from the
    // tags (a disc's text) or else the folder's name. True when the entry and file are the
    // ones playing already: the same track gone back to its start, which
    // keeps its known length and picture.
    bool TrackStarted(qint32 entry, const QString& path, const CdTextReader& cdText);
    const MprisTrack& Track() const { return m_track; }
    void SetLength(qint64 lengthUs) { m_track.lengthUs = lengthUs; }
    void SetLyricLine(const QString& line) { m_track.lyricLine = line; }
    // The file:// URL of the track's picture, "" for none.
    void SetArtUrl(const QString& url) { m_track.artUrl = url; }
    // The playlist was renumbered (old index -> new): the track keeps its entry.
    void FollowRenumbering(const QHash<qint32, qint32>& renumbered);

    // What the bus is shown of playback control and the devices.
    struct Playback
    {
        TransportState state = TransportState::Stopped; // of the engine playing
        bool repeat = false;
        bool shuffle = false;
        qint32 volumeLevel = 0; // the volume slider's stored level
        qint32 lastEntry = 0;   // the playlist's highest entry
    };
    MprisState State(const Playback& playback) const;
    MprisStatus Status(const Playback& playback) const;
    // `positionMs` in microseconds, inside the track's known length.
    qint64 PositionUs(qint64 positionMs) const;

private:
    MprisTrack m_track;
};

} // namespace vimbo
