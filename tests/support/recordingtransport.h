// An engine that records what playback control asks of it, standing in for
// the CD device where a test is about playback control's side of the
// contract (the device's own tests play disc images).
#pragma once

#include "playback/transport.h"

#include <QStringList>

struct RecordingTransport : vimbo::Transport
{
    QStringList calls;
    QStringList started;
    bool starts = true; // what Start answers

    bool Start(const QString& path, qint32) override
    {
        calls << "start";
        started << path;
        return starts;
    }
    void Play() override { calls << "play"; }
    void Pause() override { calls << "pause"; }
    void Resume() override { calls << "resume"; }
    // As the CD device: a paused track plays on.
    bool PlayOn(bool paused) override
    {
        if (paused)
            calls << "resume";
        return paused;
    }
    void Stop() override { calls << "stop"; }
    void Close() override { calls << "close"; }
    void Shutdown() override { calls << "shutdown"; }
    void Seek(qint64 ms) override { calls << QString("seek %1").arg(ms); }
    void SetVolume(qint32) override {}
    vimbo::TransportState State() const override { return vimbo::TransportState::Stopped; }
    qint64 LengthMs() const override { return 0; }
};
