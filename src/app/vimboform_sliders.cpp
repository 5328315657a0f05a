// The eight sliders, the equaliser built from the six tone sliders, and the
// time, length and bit-rate displays fed by the decoder.
#include "vimboform.h"

#include "ui/skincontrols.h"

#include <QLabel>

using namespace vimbo;

std::array<std::pair<TSkinSlider*, Tone>, 6> TVimboForm::toneSliders() const
{
    return {{{BassSlider, Tone::Bass},
             {Bass2Slider, Tone::Bass2},
             {MidSlider, Tone::Mid},
             {Mid2Slider, Tone::Mid2},
             {TrebleSlider, Tone::Treble},
             {Treble2Slider, Tone::Treble2}}};
}

void TVimboForm::wireSliders()
{
    for (const auto& [slider, tone] : toneSliders()) {
        slider->setMaximum(ToneLevels::kMaximum);
        connect(slider, &TSkinSlider::valueDragged, this,
                [this, tone = tone](qint32 level) { Tones.Store(tone, level); });
        // The decoder hears the tones when the drag ends, not at every move.
        connect(slider, &TSkinSlider::dragFinished, this, [this] { ApplyEqualizer(); });
    }
    VolumeSlider->setMaximum(ToneLevels::kVolumeMaximum);
    connect(VolumeSlider, &TSkinSlider::valueDragged, this, [this](qint32 level) {
        Playback.VolumeLevel = level;
        Tones.StoreVolume(level);
        // The volume follows the drag at once, a CD track's too: its sound
        // passes through the player.
        Playback.ApplyVolume();
    });
    connect(TrackSlider, &TSkinSlider::dragStarted, this, &TVimboForm::trackDragStarted);
    connect(TrackSlider, &TSkinSlider::valueDragged, this,
            [this](qint32 position) { Playback.PositionMs = position; });
    connect(TrackSlider, &TSkinSlider::dragFinished, this, &TVimboForm::trackDragFinished);

    Playback.ApplyEqualizer = [this] { ApplyEqualizer(); };
    Player.OnNotifyInputTimecode = [this](TMp3DecPlayer*, quint8 h, quint8 m, quint8 s, quint8 f) {
        SetTime(h, m, s, f);
    };
    Player.OnNotifyStreamDuration = [this](TMp3DecPlayer*, quint32 d) { StreamDuration(d); };
    Player.OnNotifyStreamParameters = [this](TMp3DecPlayer*, quint32 f, qint16 b, quint8 c) {
        StreamParams(f, b, c);
    };
}

void TVimboForm::trackDragStarted()
{
    // The drag starts from the place last known, in its range; with nothing
    // playing there is nothing to drag.
    showSliderValue(QStringLiteral("Track"));
    if (!Playback.BeginSeek())
        TrackSlider->cancelDrag();
}

void TVimboForm::trackDragFinished(qint32 position)
{
    // Also without a drag: a click starts playing at the last known place.
    Playback.PositionMs = position;
    Playback.EndSeek();
    if (m_mpris)
        m_mpris->Seeked(PositionMicroseconds());
}

void TVimboForm::showSliderValue(const QString& name)
{
    if (name == QLatin1String("Track")) {
        TrackSlider->setMaximum(qint32(Playback.LengthMs));
        TrackSlider->setValue(qint32(Playback.PositionMs));
        return;
    }
    if (name == QLatin1String("Volume")) {
        VolumeSlider->setValue(Playback.VolumeLevel);
        return;
    }
    for (const auto& [slider, tone] : toneSliders()) {
        if (name == ToneLevels::Name(tone))
            slider->setValue(Tones.Level(tone));
    }
}

void TVimboForm::RedrawSlider(const QString& name)
{
    // A slider repaints itself when its value, range or colours change.
    showSliderValue(name);
}

void TVimboForm::RedrawAllSliders()
{
    for (const char* name :
         {"Track", "Volume", "Mid", "Treble", "Bass", "Mid2", "Treble2", "Bass2"})
        RedrawSlider(QString::fromLatin1(name));
}

void TVimboForm::ApplyEqualizer()
{
    const MP3_EqualizerInfo info = Tones.Equalizer();
    Player.SetCodecEqualizer(&info);
    Player.GetCodecEqualizer();
}

void TVimboForm::SetTime(quint8, quint8 Minutes, quint8 Seconds, quint8)
{
    TimeLabel->setText(QString::asprintf("%.2d:%.2d", Minutes, Seconds));
}

void TVimboForm::StreamDuration(quint32 Duration)
{
    const quint32 d = Duration % 3600;
    DurationLabel->setText(QString::asprintf("%.2d:%.2d", int(d / 60), int(d % 60)));
}

void TVimboForm::StreamParams(quint32, qint16 Bitrate, quint8)
{
    BitrateLabel->setText(QString::number(Bitrate));
}

void TVimboForm::positionShown()
{
    m_busTrack.SetLength(Playback.LengthMs * 1000);
    showSliderValue(QStringLiteral("Track"));
    // The lyric keys count tenths of a second or whole seconds, by the kind
    // of the track (taken once when it starts).
    ShowLyricLine(qint32(Playback.PositionMs / m_lyricKeyMs));
}
