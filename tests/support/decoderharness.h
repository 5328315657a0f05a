// The decoder library driven through the player component, its events
// logged as text, with SDL's dummy or disk audio driver.
#pragma once

#include "playback/mp3decplayer.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

// A component over the written library whose events are logged as text.
class DecoderHarness
{
public:
    // The constructor routes each player notification into `log` as one line of text, such as
    // "state 2" or "nack 5 -3". Equalizer notifications are the exception: they only overwrite
    // `equalizer`.
    explicit DecoderHarness(const QString& library)
    {
        player.Mp3DecPath = library;
        player.OnNotifyPlayerState = [this](auto, int s) { log << QString("state %1").arg(s); };
        // Position events also append their offset to `offsets` and overwrite `range`. A test can
        // then check the whole sequence and the last range; offset 10 of 100 logs "pos 10/100".
        player.OnNotifyInputPosition = [this](auto, quint32 o, quint32 r) {
            log << QString("pos %1/%2").arg(o).arg(r);
            offsets << int(o);
            range = r;
        };
        player.OnNotifyInputTimecode = [this](auto, quint8 h, quint8 m, quint8 s, quint8 f) {
            log << QString("time %1:%2:%3.%4").arg(h).arg(m).arg(s).arg(f);
        };
        player.OnNotifyStreamDuration = [this](auto, quint32 d) {
            log << QString("duration %1").arg(d);
        };
        player.OnNotifyStreamParameters = [this](auto, quint32 f, qint16 b, quint8 c) {
            log << QString("params %1 %2 %3").arg(f).arg(b).arg(c);
        };
        player.OnNotifyAck = [this](auto, quint8 c) { log << QString("ack %1").arg(c); };
        player.OnNotifyNack = [this](auto, quint8 c, qint16 e) {
            log << QString("nack %1 %2").arg(c).arg(e);
        };
        // The byte after the sender is dropped; only the code and the message reach the log.
        player.OnNotifyError = [this](auto, quint8, qint16 code, const QString& m) {
            log << QString("error %1 %2").arg(code).arg(m);
        };
        player.OnNotifyPong = [this](auto, quint32 tag) { log << QString("pong %1").arg(tag); };
        player.OnNotifyCodecEqualizer = [this](auto, const MP3_EqualizerInfo& eq) {
            equalizer = eq;
        };
        player.OnNotifyPlayerEnvironmentString = [this](auto, const QString& n, const QString& v) {
            log << QString("env %1=%2").arg(n, v);
        };
        player.OnNotifyDebug = [this](auto, quint8, quint8, const QString& m) {
            log << "debug " + m;
        };
        player.OnNotifyOutputState = [this](auto, int s) { log << QString("output %1").arg(s); };
        player.OnNotifyOutputVolume = [this](auto, quint8 m, quint8 p, quint8 b) {
            log << QString("volume %1 %2 %3").arg(m).arg(p).arg(b);
        };
    }

    // Runs the event loop until a logged line starts with `prefix`.
    bool waitFor(const QString& prefix, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // The scan starts at `m_seen`, so each logged line can satisfy at most one wait, and a
            // repeated prefix needs a fresh line.
            for (qsizetype i = m_seen; i < log.size(); ++i) {
                if (log[i].startsWith(prefix)) {
                    // Lines before the match that did not match are skipped for later waits as
                    // well, since the next scan starts after this index.
                    m_seen = i + 1;
                    return true;
                }
            }
            // Callbacks arrive through the event loop, so events are pumped for up to 5 ms between
            // scans.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // On timeout this is a non-fatal gtest failure that prints the whole log, and the test
        // goes on.
        ADD_FAILURE() << "no '" << prefix.toStdString() << "' in:\n"
                      << log.join('\n').toStdString();
        return false;
    }
    void settle(int ms) { runEventsFor(ms); }

    TMp3DecPlayer player;
    QStringList log;
    QList<int> offsets;
    quint32 range = 0;
    MP3_EqualizerInfo equalizer{};

private:
    // Index of the first log line that no earlier `waitFor` has consumed.
    qsizetype m_seen = 0;
};

inline void useDummyAudio()
{
    qputenv("SDL_AUDIODRIVER", "dummy");
}

// Audio written by SDL's disk driver, realtime unless `fast`.
inline QString useDiskAudio(const QString& file, bool fast)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    // The path is converted to the local file-name encoding before it goes into the environment.
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    if (fast)
        qputenv("SDL_DISKAUDIODELAY", "0");
    else
        qunsetenv("SDL_DISKAUDIODELAY"); // an earlier test's fast setting must not carry over
    // The path comes back so the caller can read the recorded samples afterwards.
    return file;
}
