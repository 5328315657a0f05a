// What playback control asks of an engine that plays one kind of file (the
// decoder library for MP3/WAV, the CD device for ".cda" tracks). Places and
// lengths are milliseconds from the start of the track; tenths and seconds
// belong to the displays and the stored lyric keys only.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace vimbo {

enum class TransportState { Stopped, Playing, Paused, Ended };

struct TransportError
{
    enum Kind {
        Refused,   // the file cannot be played; told at once, nothing was started
        NotOpened, // the engine could not open the file it was started on
        Device,    // the device failed while it played or opened
    } kind;
    QString text;
    QString path;        // the file, for NotOpened
    bool closed = false; // the device is no longer open (Device)
};

class Transport
{
public:
    virtual ~Transport() = default;

    // Opens `path` and plays it from its start at `volume` (0..100). False
    // when it cannot be played at all (OnError told why, synchronously).
    virtual bool Start(const QString& path, qint32 volume) = 0;
    // Plays on from where the track stands.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Plays on after Pause.
    virtual void Resume() = 0;
    // Play pressed on the open track: true when the engine played on from a
    // pause; false when the track is to be started anew.
    virtual bool PlayOn(bool paused) = 0;
    // Stops; the device stays open for a quick restart.
    virtual void Stop() = 0;
    // Stops for good: another engine plays next. Engines share one sound
    // output (the decoder library's), so what this one sent it ends before
    // whatever the next engine sends.
    virtual void Close() = 0;
    // The window ends: stops whatever still sounds.
    virtual void Shutdown() = 0;
    // Moves to `positionMs` of the track. A playing track plays on from
    // there; otherwise Resume plays from there.
    virtual void Seek(qint64 positionMs) = 0;
    virtual void SetVolume(qint32 level) = 0;
    // The 100 ms tick: engines that are asked for their state report it now.
    virtual void Poll() {}

    virtual TransportState State() const = 0;
    virtual qint64 LengthMs() const = 0;

    // Notifications, all on the GUI thread.
    std::function<void(TransportState)> OnStateChanged;
    std::function<void(qint64 positionMs, qint64 lengthMs)> OnPosition;
    std::function<void(const TransportError&)> OnError;

protected:
    void notifyState(TransportState state)
    {
        if (OnStateChanged)
            OnStateChanged(state);
    }
    void notifyPosition(qint64 positionMs, qint64 lengthMs)
    {
        if (OnPosition)
            OnPosition(positionMs, lengthMs);
    }
    void notifyError(const TransportError& error)
    {
        if (OnError)
            OnError(error);
    }
};

} // namespace vimbo
