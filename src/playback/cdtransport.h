// The CD device as a transport: ".cda" playlist entries. It keeps the disc
// session: which disc the device has open (a track of another disc switches
// it), the CD-Text titles known of discs, and the search of the drives for
// a disc to add.
#pragma once

#include "playback/cdplayer.h"
#include "playback/transport.h"

#include <QHash>
#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vimbo {

// The playlist entry of track `number` of the disc in `source`.
QString cdTrackFileName(const QString& source, qint32 number);

class CdTransport : public Transport
{
public:
    CdTransport();
    ~CdTransport() override;

    bool Start(const QString& path, qint32 volume) override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    bool PlayOn(bool paused) override;
    void Stop() override;
    void Close() override;
    void Shutdown() override { Close(); }
    void Seek(qint64 positionMs) override;
    void SetVolume(qint32 level) override { m_cd.SetVolume(level); }
    // Reads the device's mode and place.
    void Poll() override;
    TransportState State() const override;
    qint64 LengthMs() const override;

    // The sound output the disc plays through: the decoder library's, the
    // one owner of the sound device. It must outlive this object.
    void UseOutput(TMp3DecPlayer& output) { m_output = &output; }
    // The disc's time and the track's length as the device reports them
    // (minutes, seconds and frames), at every poll while it plays.
    std::function<void(quint32 positionMsf, quint32 lengthMsf)> OnClock;

    bool IsOpen() const { return m_open; }
    TCdPlayer& Device() { return m_cd; }
    qint32 Track() const { return m_track; }

    // The CD-Text of a ".cda" entry. An image's text is read from the file
    // the first time it is asked for; a drive is never asked here.
    CdTrackText TrackTexts(const QString& path);
    QString TrackTitle(const QString& path) { return TrackTexts(path).title; }
    void RememberTitles(const CdDisc& disc);

    // Looks for a disc in the drives on a thread of its own (a drive may
    // take seconds to spin up); `found` gets the disc, or one with no tracks
    // when no drive holds one, on the GUI thread. Searches still running
    // when this object ends are waited for.
    void FindDisc(std::function<void(const CdDisc&)> found);

private:
    void deviceFailed(const QString& text, bool closed);
    // The table of the disc in `source` when it is an image, empty for a
    // drive; throws EMCIDeviceError (after closing the open disc) for a
    // source that cannot be a disc.
    CdDisc discToOpen(const QString& source, const QString& path);
    // The open disc's table as far as it is known.
    CdDisc openDisc() const;
    void closeOpenDisc();
    void closeDevice();
    // Sectors from the start of the track to where the device is.
    qint32 trackSectors() const;
    // Tells the device's place in the track and the track's length.
    void reportPlace();
    void playFromHere();

    // Delivers the device thread's reports on the GUI thread; made before
    // the device, whose thread is ended first.
    QObject m_context;
    TMp3DecPlayer* m_output = nullptr;
    TCdPlayer m_cd;
    bool m_open = false;
    QString m_source; // the disc the device was opened on
    CdDisc m_disc;    // its table, when it was read at the start (an image)
    qint32 m_track = 0;
    bool m_playing = false;   // as the device was last seen
    bool m_endTold = false;   // the device's end of playing was reported
    bool m_playAsked = false; // a play was asked for and the device not yet seen playing
    // A play asked for is still on its way to the device's thread.
    bool playOnItsWay() const { return m_playAsked && m_cd.CommandsWaiting(); }
    QHash<QString, CdTrackText> m_titles;
    // Drive searches; one that has ended is joined when the next starts,
    // the rest when the session ends.
    struct Search
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Search> m_searches;
};

} // namespace vimbo
