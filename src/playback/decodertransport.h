// The decoder library as a transport: MP3, WAV, FLAC, Ogg Vorbis and Opus files. The library
// answers on the GUI thread through the player component's events, which
// this object takes over (acknowledgements, states, positions).
#pragma once

#include "playback/mp3decplayer.h"
#include "playback/transport.h"

#include <optional>

namespace vimbo {

class DecoderTransport : public Transport
{
public:
    explicit DecoderTransport(TMp3DecPlayer& player);

    bool Start(const QString& path, qint32 volume) override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    bool PlayOn(bool paused) override;
    void Stop() override;
    void Close() override;
    void Shutdown() override;
    void Seek(qint64 positionMs) override;
    void SetVolume(qint32 level) override;
    TransportState State() const override { return m_state; }
    qint64 LengthMs() const override { return m_lengthMs; }

    // Runs after a start has set the volume: the tone levels.
    std::function<void()> ApplyEqualizer;

    // The library's reports, as the player component's events deliver them.
    void PlayerStateReported(int mp3State);
    void InputPositionReported(quint32 offsetTenths, quint32 rangeTenths);
    void InputAnswered(bool opened);

private:
    TMp3DecPlayer& m_player;
    TransportState m_state = TransportState::Stopped;
    qint64 m_lengthMs = 0;
    // A place asked for before the track's length is known, sent with it.
    std::optional<qint64> m_seekWaiting;
    // Files handed to the library whose opening it has not answered yet,
    // and the last one handed: only its refusal counts.
    int m_opensPending = 0;
    QString m_lastOpened;
};

} // namespace vimbo
