// Playback control: starts files by playlist index, steps forward and back
// (in order or shuffled), repeats, follows the decoder's end of track and
// scrolls the title through the taskbar text.
#pragma once

#include "platform/filekinds.h"
#include "playback/decodertransport.h"
#include "playlist/playliststore.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

namespace vimbo {

// The engine of the file last started: mkWav stands for every kind the
// decoder library reads as samples (WAV, FLAC, Ogg Vorbis, Opus), mkMp3 for
// MPEG audio, mkCd for the CD player.
enum TMediaKind : quint8 { mkWav = 0, mkMp3 = 1, mkCd = 2 };

// The level an output is given for a stored volume. A drag past the end of
// the slider stores values outside 0..100 as they are, and the decoder reads
// -1 as "leave the level as it is", which would keep its full level.
constexpr qint32 outputLevel(qint32 storedVolume)
{
    return storedVolume < 0 ? 0 : storedVolume > 100 ? 100 : storedVolume;
}

// What playback control shows; the main window implements it.
class PlaybackView
{
public:
    virtual ~PlaybackView() = default;
    virtual QString FileLabelText() const = 0;
    virtual void SetFileLabel(const QString& text) = 0;
    virtual void SetComingUpLabel(const QString& text) = 0;
    // The application's title: its taskbar text.
    virtual void SetApplicationTitle(const QString& text) = 0;
    // The lyrics generator's "Song Playing:" (the name, untidied).
    virtual void SetPlayingLabel(const QString&) {}
};

// The shuffle's random numbers: a 32-bit linear congruential generator,
// re-seeded from the time of day before every draw.
class ShuffleRandom
{
public:
    // Milliseconds since midnight UTC.
    using Clock = std::function<quint32()>;
    static quint32 utcMillisecondsOfDay();

    explicit ShuffleRandom(Clock clock = &utcMillisecondsOfDay) : m_clock(std::move(clock)) {}
    void Randomize() { State = m_clock(); }
    // A number from 0 to `highest` inclusive.
    qint32 Draw(qint32 highest);

    quint32 State = 0;

private:
    Clock m_clock;
};

class PlaybackControl
{
public:
    static const QString kNoFiles;       // "No files added to the playlist..."
    static const QString kFirstFileText; // FileLabel's text until a file is started

    PlaybackControl(PlaylistStore& store, RegistryKey settings, TMp3DecPlayer& player,
                    PlaybackView& view);

    void PlayFile(const QString& P);
    void PlayItem();
    void PlaySelected();
    void Pause();
    void Stop();
    void Next();
    void Prev();
    void SetShuffle();
    void SetRepeat();
    void ResetComingUp() { ChooseComingUp(); }
    // The playlist was renumbered (old index -> new index of every entry
    // kept): the current, coming-up and previous entries and the shuffle
    // cycle go on naming the same files; an entry that was dropped is none.
    void FollowRenumbering(const QHash<qint32, qint32>& renumbered);
    void ChooseComingUp();
    void FastTimer();

    // The engines: the decoder plays the files of every decoded kind; `cd`, when given,
    // plays ".cda" tracks. A start picks the engine by the file's kind.
    DecoderTransport& Decoder() { return m_decoder; }
    void SetCdTransport(Transport& cd);
    // The engine of the file started last (the decoder before any).
    Transport& Active() const { return *m_active; }
    const QString& CurrentPath() const { return m_currentPath; }
    // The output's volume at VolumeLevel.
    void ApplyVolume();
    // The window ends: every engine stops.
    void Shutdown();

    // Seeking with the track slider: a press pauses a playing track (true:
    // the user now holds the place); the place is then PositionMs, which
    // the release plays from. Position reports leave it alone meanwhile.
    bool BeginSeek();
    void EndSeek();
    // Moves the track to `positionMs`; a playing track plays on.
    void SeekTo(qint64 positionMs);

    // State, changed on the GUI thread only. CurrentIndex is also read by the
    // image server's threads (with the store, which is safe across threads).
    std::atomic<qint32> CurrentIndex = 0;
    qint32 ComingUpIndex = 0;
    qint32 PreviousIndex = 0;
    QString ShuffleHistory;
    qint32 ShuffleCount = 0;
    bool ShuffleOn = false;
    bool RepeatOn = false;
    TMediaKind MediaKind = mkWav;
    bool IsPlaying = false;
    bool IsPaused = false;
    // Where the playing track is and how long it is, as last reported.
    qint64 PositionMs = 0;
    qint64 LengthMs = 0;
    bool Seeking = false;
    QString CurrentTitle = QStringLiteral("Vimbo Media Player");
    // CurrentTitle is a file name, tidied where it is shown; false for a
    // title the track itself gives (a disc's CD-Text), shown as written.
    bool TidyCurrentTitle = true;
    QString TickerText;
    qint32 TickerPos = 1;
    qint32 VolumeLevel = 50;
    ShuffleRandom Random;
    // The pause between the end of a track and the next start.
    int EndOfTrackDelayMs = 1000;

    // Work of other subsystems that starting a file calls into.
    std::function<void()> ApplyEqualizer;
    std::function<void(const QString& path)> TrackStarted; // the lyric look-up
    // The title a file gives of itself (a CD track's CD-Text), "" for none:
    // the labels and the ticker show it instead of the file's name.
    std::function<QString(const QString& path)> OwnTitle;
    // What the window shows of the engines: a new place, a reported state,
    // and errors to show (a file refused, a device that failed).
    std::function<void()> PositionChanged;
    std::function<void()> StateReported;
    std::function<void(const TransportError&)> Failed;

private:
    qint32 lastPlItem() const { return m_store.LastPlItem(); }
    // The entry Next moves to (in order or the coming-up one), without starting it.
    qint32 nextIndex();
    void startFailed(const QString& failed);
    void listen(Transport& engine);
    Transport* engineFor(FileKind kind);
    void stateReported(Transport& engine, TransportState state);
    void positionReported(Transport& engine, qint64 positionMs, qint64 lengthMs);
    void errorReported(Transport& engine, const TransportError& error);
    // Starts the entry after the current one unless that is `failed` again.
    void stepPast(const QString& failed);
    void endOfTrack();
    QString ownTitle(const QString& path) const;
    // Shuffle bookkeeping kept beside ShuffleHistory, so a draw is checked
    // without searching the text.
    void syncChosen(qint32 last);
    bool isChosen(qint32 index) const;
    bool isFresh(qint32 index);
    qint32 drawAgain(qint32 last);
    qint32 pickUnchosen(qint32 last);

    PlaylistStore& m_store;
    RegistryKey m_settings;
    PlaybackView& m_view;
    DecoderTransport m_decoder;
    Transport* m_cd = nullptr;
    Transport* m_active = &m_decoder;
    QString m_currentPath;
    QTimer m_endOfTrack;
    // The track has played to its end and nothing has started since.
    bool m_streamEnded = false;
    // The file the engine could not open, stepped past at the end of the pause.
    QString m_failed;
    std::vector<bool> m_chosen;  // index -> in ShuffleHistory
    qint32 m_chosenCount = 0;    // distinct indices 1..last in it
    qsizetype m_chosenFrom = -1; // length of ShuffleHistory that m_chosen reflects
    std::vector<bool> m_gaps;    // indices found empty in this cycle
    qint32 m_gapsLast = -1;      // LastPlItem when they were found
};

} // namespace vimbo
