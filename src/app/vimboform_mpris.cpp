// The main window as the media bus's host: what the bus reads of playback
// and the commands it sends, each the one a button or slider runs.
#include "app/vimboform.h"

#include <QDBusConnection>
#include <QTreeView>

using namespace vimbo;

namespace {

// How long a new track's description on the bus waits for its picture: a
// cached or small one is found well within it, a slow disk's is told later.
constexpr int kArtWaitMs = 300;

} // namespace

// Nested in the window: it reads and drives the window's private state.
class TVimboForm::BusHost : public MprisHost
{
public:
    explicit BusHost(TVimboForm& form) : f(form) {}

    MprisState MprisCurrent() const override
    {
        const PlaybackControl& p = f.Playback;
        return f.m_busTrack.State({p.Active().State(), p.RepeatOn, p.ShuffleOn, p.VolumeLevel,
                                   f.PlaylistView.Store().LastPlItem()});
    }

    qint64 MprisPosition() const override { return f.PositionMicroseconds(); }

    void MprisRaise() override { f.BringToFront(); }
    void MprisQuit() override { f.CloseProgram(); }
    void MprisNext() override { f.Playback.Next(); }
    void MprisPrevious() override { f.Playback.Prev(); }

    void MprisPlay() override
    {
        switch (MprisCurrent().status) {
        case MprisStatus::Playing:
            return;
        case MprisStatus::Paused:
            setPaused(false);
            return;
        case MprisStatus::Stopped:
            f.Playback.PlaySelected();
            return;
        }
    }

    void MprisPause() override
    {
        if (MprisCurrent().status == MprisStatus::Playing)
            setPaused(true);
    }

    void MprisStop() override { f.Playback.Stop(); }

    void MprisSeekTo(qint64 positionUs) override
    {
        f.Playback.SeekTo(positionUs / 1000);
        f.RedrawSlider(QStringLiteral("Track"));
    }

    void MprisSetRepeat(bool on) override
    {
        if (f.Playback.RepeatOn != on)
            f.Playback.SetRepeat();
    }

    void MprisSetShuffle(bool on) override
    {
        if (f.Playback.ShuffleOn != on)
            f.Playback.SetShuffle();
    }

    void MprisSetVolume(int level) override
    {
        f.Playback.VolumeLevel = std::clamp(level, 0, ToneLevels::kVolumeMaximum);
        f.Tones.StoreVolume(f.Playback.VolumeLevel);
        f.Playback.ApplyVolume();
        f.RedrawSlider(QStringLiteral("Volume"));
    }

    void MprisOpenFile(const QString& path) override { f.OpenFileMessage(path); }

private:
    // Pause flips between paused and playing, and its flag is left as it
    // was by a start (so that after a pause and a new start one press
    // resumes): a flag that already says `paused` is brought in line first.
    void setPaused(bool paused)
    {
        if (f.Playback.IsPaused == paused)
            f.Playback.Pause();
        f.Playback.Pause();
    }

    TVimboForm& f;
};

qint64 TVimboForm::PositionMicroseconds() const
{
    return m_busTrack.PositionUs(Playback.PositionMs);
}

void TVimboForm::startMpris()
{
    if (qEnvironmentVariable("VIMBO_MPRIS") == QLatin1String("0"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no session bus: a desktop without media keys
    m_mprisHost = std::make_unique<BusHost>(*this);
    m_mpris = std::make_unique<MprisService>(*m_mprisHost);
    if (!m_mpris->Start(bus)) {
        qWarning("The media bus name %s and this player's own are both taken",
                 MprisService::kServiceName);
        m_mpris.reset();
    }
}

void TVimboForm::describePlayingTrack(const QString& path)
{
    const bool again = m_busTrack.TrackStarted(
        Playback.CurrentIndex, path, [this](const QString& p) { return Cd.TrackTexts(p); });
    if (again) {
        // The same entry started again (Play, a repeat) is the same track
        // gone back to its start, not a new one: its picture is known, or
        // the search still running for its first start answers.
        if (m_mpris) {
            m_mpris->RefreshSoon();
            m_mpris->Seeked(0);
        }
        return;
    }
    if (m_mpris) {
        // A picture found at once goes out with the track, not after it.
        m_mpris->HoldTrack(kArtWaitMs);
        m_mpris->RefreshSoon();
    }
    if (!m_coverArt)
        m_coverArt = std::make_unique<CoverArtFinder>(m_options.folders.cache);
    m_coverArt->Find(path, [this](const QString& url) {
        m_busTrack.SetArtUrl(url);
        if (m_mpris)
            m_mpris->ReleaseTrack();
        trackDescribed();
    });
}

void TVimboForm::trackDescribed()
{
    if (m_mpris)
        m_mpris->RefreshSoon();
    // Told once the picture is known, so the bubble can show it.
    notifyTrackChange();
}
