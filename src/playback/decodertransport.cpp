#include "decodertransport.h"

#include <algorithm>
#include <utility>

namespace vimbo {

DecoderTransport::DecoderTransport(TMp3DecPlayer& player) : m_player(player)
{
    m_player.OnNotifyAck = [this](TMp3DecPlayer*, quint8 command) {
        if (command == MP3_CMD_INPUT_OPEN)
            InputAnswered(true);
    };
    m_player.OnNotifyNack = [this](TMp3DecPlayer*, quint8 command, qint16) {
        if (command == MP3_CMD_INPUT_OPEN)
            InputAnswered(false);
    };
    m_player.OnNotifyPlayerState = [this](TMp3DecPlayer*, int state) {
        PlayerStateReported(state);
    };
    m_player.OnNotifyInputPosition = [this](TMp3DecPlayer*, quint32 offset, quint32 range) {
        InputPositionReported(offset, range);
    };
}

bool DecoderTransport::Start(const QString& path, qint32 volume)
{
    ++m_opensPending;
    m_lastOpened = path;
    m_lengthMs = 0; // until the new track's first report
    m_seekWaiting.reset();
    // Asked to play: until the library tells otherwise, the engine plays.
    // The state it had when it was last closed (for a CD track, say) would
    // show the desktop a stop between two tracks.
    m_state = TransportState::Playing;
    m_player.InputOpen(path);
    m_player.Play();
    m_player.SetOutputVolume(-1, volume, -1);
    if (ApplyEqualizer)
        ApplyEqualizer();
    return true;
}

void DecoderTransport::Play()
{
    m_player.Play();
}

void DecoderTransport::Pause()
{
    m_player.Pause();
}

void DecoderTransport::Resume()
{
    m_player.Play();
}

bool DecoderTransport::PlayOn(bool paused)
{
    // The file is opened anew from its start; a stream that was not paused
    // is rewound first.
    if (!paused)
        m_player.InputSeek(0, 1);
    return false;
}

void DecoderTransport::Stop()
{
    m_player.Stop();
}

void DecoderTransport::Close()
{
    // The device stays open: the engine that comes next (the disc) plays
    // through the same output, which its stream takes over in order.
    m_player.Stop();
}

void DecoderTransport::Shutdown()
{
    // Without a player (the library never loaded) there is nothing to stop,
    // and trying to load it again here would only raise an error at exit.
    if (m_player.PlayerCreated())
        m_player.Stop();
}

void DecoderTransport::Seek(qint64 positionMs)
{
    // The library takes a place as a ratio of two numbers: the length is
    // the second, and a new track's is not known before its first report.
    if (m_lengthMs <= 0) {
        m_seekWaiting = positionMs;
        return;
    }
    m_player.InputSeek(int(positionMs), int(m_lengthMs));
}

void DecoderTransport::SetVolume(qint32 level)
{
    m_player.SetOutputVolume(-1, level, -1);
}

void DecoderTransport::PlayerStateReported(int mp3State)
{
    switch (mp3State) {
    case MP3_PLAYER_STATE_STOPPED:
        m_state = TransportState::Stopped;
        // A stopped stream starts again from its beginning.
        m_player.InputSeek(0, 1);
        break;
    case MP3_PLAYER_STATE_PLAYING:
        m_state = TransportState::Playing;
        break;
    case MP3_PLAYER_STATE_PAUSED:
        m_state = TransportState::Paused;
        break;
    case MP3_PLAYER_STATE_EOS:
        m_state = TransportState::Ended;
        break;
    default:
        return;
    }
    notifyState(m_state);
}

void DecoderTransport::InputPositionReported(quint32 offsetTenths, quint32 rangeTenths)
{
    // The library counts tenths of a second.
    const qint64 lengthMs = qint64(rangeTenths) * 100;
    // Reports that come before the library has answered the newest open
    // are the last track's: its length is not this one's.
    if (m_opensPending == 0) {
        m_lengthMs = lengthMs;
        if (m_seekWaiting && m_lengthMs > 0) {
            m_player.InputSeek(int(*m_seekWaiting), int(m_lengthMs));
            m_seekWaiting.reset();
        }
    }
    notifyPosition(qint64(offsetTenths) * 100, lengthMs);
}

void DecoderTransport::InputAnswered(bool opened)
{
    // Only the answer to the file started last counts: one started before
    // it and refused late is no reason to leave the newer one.
    if (m_opensPending > 0)
        --m_opensPending;
    if (opened || m_opensPending > 0 || m_lastOpened.isEmpty())
        return;
    m_state = TransportState::Stopped;
    notifyError({TransportError::NotOpened, {}, m_lastOpened});
}

} // namespace vimbo
