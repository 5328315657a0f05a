// Audio CD playback. A ".cda" playlist entry names one track of a disc: the
// track by the two digits before ".cda", the disc by the folder part of the
// path (a drive's device node or a disc image libcdio opens; anything else
// means the default drive). TCdPlayer is the device the main window drives
// for such entries: its commands run in order on a thread of its own, which
// also reads the disc and feeds the sound to the decoder library's output
// (its PCM stream), so no call here waits for a drive.
#pragma once

#include "playback/mp3decplayer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vimbo {

constexpr qint32 kCdSectorsPerSecond = 75;
constexpr qint32 kCdSectorBytes = 2352;
constexpr qint32 kCdFramesPerSector = kCdSectorBytes / 4; // 16-bit stereo at 44.1 kHz

// Times as the device reports them: minutes in the lowest byte, seconds in
// the next, frames (75 a second) in the third.
quint32 packMsf(qint32 sectors);
qint32 msfSectors(quint32 msf);
// minutes * 60 + seconds; the frames are left out.
qint32 msfSeconds(quint32 msf);

// The track number a ".cda" file name gives: the two characters before its
// last four. -1 when they are not both decimal digits.
qint32 cdTrackNumberOf(const QString& fileName);

// The disc a ".cda" path names: its folder part when that is a file or a
// device node, otherwise the default drive; empty when there is none.
QString cdSourceOf(const QString& path);
// The first CD drive the system reports; empty when there is none.
QString defaultCdDrive();
// Every CD drive the system reports.
QStringList cdDrives();
// Whether a ".cda" entry is still there: it is a file, or its disc's source
// exists. Looks at the file system only, never at a drive's contents.
bool cdTrackFileExists(const QString& path);
// "Cannot open the CD ..." with the reason after it, when there is one: the
// one wording of every failure to open a disc.
QString cdOpenError(const QString& source, const QString& reason);
// Why `source` cannot hold a disc, told from the file system alone: empty
// for a disc image (an ordinary file) or a drive (a device node), else the
// message to show. Never waits on the source: a pipe or a socket named like
// an image is refused, never opened.
QString cdSourceProblem(const QString& source);

struct CdDiscTrack
{
    qint32 number = 0;
    qint32 start = 0;   // first sector
    qint32 sectors = 0; // length
    QString title;      // from CD-Text, when the disc has it
    QString performer;  // from CD-Text, when the disc has it
};

struct CdDisc
{
    QString source;
    QString title;                        // the disc's own, from CD-Text
    QString performer;                    // the disc's own, from CD-Text
    std::vector<CdDiscTrack> tracks;      // the audio tracks, in order
    qint32 firstTrack = 0, lastTrack = 0; // the numbers of all, data tracks too
    std::vector<qint32>
        pastImageEnd; // audio tracks an image's sheet names but its data never reaches
    const CdDiscTrack* track(qint32 number) const;
};

// What a disc's CD-Text says of one of its tracks; "" for what it does not say.
struct CdTrackText
{
    QString title;
    QString performer;
    QString album;          // the disc's title
    QString albumPerformer; // the disc's performer
};

// Why track `number` cannot be played from `disc`: a data track, one past
// the disc's last, or one its image's data never reaches.
QString cdNoTrackError(const CdDisc& disc, qint32 number);

// Reads the table of contents of the disc in `source`. False with `error`
// naming the source when there is no disc, no drive or a broken image.
// Blocks while a drive spins up: callers on the GUI thread use it only on
// the user's explicit request.
bool readCdDisc(const QString& source, CdDisc& disc, QString& error);

enum class TCdMode { NotReady, Stopped, Playing, Recording, Seeking, Paused, Open };

class TCdPlayer
{
public:
    TCdPlayer();
    ~TCdPlayer();
    TCdPlayer(const TCdPlayer&) = delete;
    TCdPlayer& operator=(const TCdPlayer&) = delete;

    // The ".cda" path whose disc Open opens.
    QString FileName;
    // Called on the player's thread when opening fails or a command cannot
    // be carried out; `closed` tells that the device is no longer open.
    std::function<void(const QString& text, bool closed)> OnError;
    // Where the disc's sound goes: the decoder library's stream, which
    // outlives this device. Until it is given, a play reports an error.
    void UseOutput(const TPcmStream& stream);

    void Open();
    // Ends the disc's sound before it returns (the device itself closes
    // on the player's thread): whatever the output is asked next comes after it.
    void Close();
    void Stop();
    void Play();
    void Resume();
    // Pause when playing, resume when paused; any other mode: nothing.
    void PauseOrResume();
    void Seek(quint32 msf);
    // Seek to the start of a track. The table of contents may not have
    // been read yet when this is asked for, so the thread looks it up.
    void SeekTrack(qint32 track);
    // Where playing ends from now on: at the last sector of `track`, or,
    // for 0, at the end of the disc (the device's own way: it plays on
    // into the tracks after). Seeks leave it as it is; Open resets it to 0.
    void EndWithTrack(qint32 track);
    // 0..100 (held to that range), the output's volume while the disc plays.
    void SetVolume(qint32 level);

    // The state as last known; these never wait for the device.
    bool IsOpen() const;
    TCdMode Mode() const;
    quint32 Position() const; // on the whole disc
    quint32 TrackStartPosition(qint32 track) const;
    quint32 TrackLength(qint32 track) const;
    // The device stopped because it played to where playing ends (the end
    // of the disc, or of the track EndWithTrack named), and has not been
    // asked to play, seek or stop since.
    bool Ended() const;
    // Commands are waiting for the device's thread or being served.
    bool CommandsWaiting() const;
    // The disc as read at Open (empty until then).
    CdDisc Disc() const;

    // The sound the output has played since the disc's stream was last
    // opened there, in sectors.
    qint64 SectorsPlayed() const;
    // Whether the disc's stream is the output's input now; does not wait for
    // one that is being opened or closed.
    bool OutputOpen() const;

private:
    struct Command
    {
        enum Kind {
            Open,
            Close,
            Stop,
            Play,
            Resume,
            PauseOrResume,
            Seek,
            SeekTrack,
            EndWithTrack,
            Quit
        } kind;
        QString source;
        qint64 value = 0;
    };
    struct Device;

    void post(Command command);
    void run();
    void serve(const Command& command);
    void open(const QString& source);
    void close();
    void play();
    void pause();
    bool seek(qint32 sector);
    void setEndTrack(qint32 track);
    void fill();
    // The first sector of an audio track at or after `sector` (m_end when
    // there is none), and in `trackEnd` the end of that track.
    qint32 nextAudioSector(qint32 sector, qint32& trackEnd) const;
    // The audio sector `count` audio sectors before `sector`.
    qint32 audioSectorBefore(qint32 sector, qint32 count) const;
    void stopOutput();
    bool startOutput(QString& error);
    void closeOutputLocked();
    void pauseOutput(bool paused);
    // Frames written to the output and not yet heard (0 without one).
    qint64 queuedFrames() const;
    // Hands `frames` to the output; false when the disc has no output now.
    bool writeOutput(const int16_t* samples, qint64 frames);
    void clearOutput();
    void fail(const QString& text, bool closed);
    void setMode(TCdMode mode);

    mutable std::mutex m_commandsMutex;
    std::condition_variable m_wake;
    std::deque<Command> m_commands;
    bool m_serving = false; // the thread serves a command taken from m_commands

    // Guarded by m_stateMutex: what the queries report.
    mutable std::mutex m_stateMutex;
    bool m_open = false;
    TCdMode m_mode = TCdMode::NotReady;
    CdDisc m_disc;
    qint32 m_heard = 0;   // sector the listener is at
    bool m_ended = false; // see Ended

    // The player thread's own.
    Device* m_device = nullptr;
    qint32 m_next = 0;        // next sector to read
    qint32 m_end = 0;         // first sector after the disc's last audio track
    qint32 m_endTrack = 0;    // the track playing ends with, 0 for the disc's end
    qint32 m_stopAt = 0;      // the first sector not played: m_end or m_endTrack's end
    bool m_positioned = true; // false after a seek that failed: nothing to play

    // The sound output, which Close shuts from the caller's thread; guarded
    // by m_outputMutex, as is every call on it: what the thread sends and
    // what Close sends reach the output in the order they were made.
    mutable std::mutex m_outputMutex;
    TPcmStream m_stream;
    qint32 m_level = 50;                    // the volume's default
    bool m_outputBarred = false;            // closed by Close, until the thread serves it
    qint64 m_writtenFrames = 0;             // since the stream was opened, less what was dropped
    std::atomic<bool> m_outputLive = false; // the stream is open, read without the lock

    // Last, and started in the constructor's body: the thread uses every
    // member above from its first instruction.
    std::thread m_thread;
};

} // namespace vimbo
