// The window's keys and the wheel: each runs the command a button, a menu
// item or a slider's drag runs.
#include "vimboform.h"

#include "ui/searchbox.h"
#include "ui/skincontrols.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>

using namespace vimbo;

namespace {

// How far a key or a notch of the wheel moves the track.
constexpr qint64 kSeekStepMs = 5000;

// While the playlist has the keyboard, the arrows move through it: they are
// kept from the window's keys of the same name (seek and volume).
class ArrowsStayInTheList : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                               key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
            if (arrow && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void TVimboForm::createKeys()
{
    addPlaybackMenu();
    // Items of the menus that have keys. Their keys work with the menus
    // closed: each is also the window's own action.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {Files1, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {Directory2, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {Search1, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {DeleteItem1, QKeySequence(Qt::Key_Delete)},
    };
    for (const auto& [action, key] : keys) {
        action->setShortcut(key);
        addAction(action);
    }
    Playlist->installEventFilter(new ArrowsStayInTheList(Playlist));
    // A click on the window's picture, a button or a slider takes the
    // keyboard from the playlist, so that the arrows seek and turn the volume.
    setFocusPolicy(Qt::ClickFocus);
    wireWheel();
}

void TVimboForm::addPlaybackMenu()
{
    PlaybackMenu = named(new QMenu(QStringLiteral("Pla&yback"), this), "PlaybackMenu");
    // Before the separator under "Add".
    MainMenu->insertMenu(MainMenu->actions().value(1), PlaybackMenu);
    const struct
    {
        const char* name;
        const char* text;
        QKeySequence key;
        std::function<void()> run;
    } items[] = {
        {"PlayPause1", "Play/Pa&use", Qt::Key_Space, [this] { playOrPause(); }},
        {"Previous1", "P&revious", Qt::Key_Z, [this] { Playback.Prev(); }},
        {"Play1", "&Play", Qt::Key_X, [this] { Playback.PlaySelected(); }},
        {"Pause1", "P&ause", Qt::Key_C, [this] { Playback.Pause(); }},
        {"Stop1", "&Stop", Qt::Key_V, [this] { Playback.Stop(); }},
        {"Next1", "&Next", Qt::Key_B, [this] { Playback.Next(); }},
        {nullptr, nullptr, {}, {}},
        {"SeekBack1", "Seek &Back 5 s", Qt::Key_Left, [this] { seekBy(-kSeekStepMs); }},
        {"SeekForward1", "Seek &Forward 5 s", Qt::Key_Right, [this] { seekBy(kSeekStepMs); }},
        {"VolumeUp1", "&Volume Up", Qt::Key_Up, [this] { VolumeSlider->step(1); }},
        {"VolumeDown1", "Volume &Down", Qt::Key_Down, [this] { VolumeSlider->step(-1); }},
    };
    for (const auto& item : items) {
        if (!item.name) {
            PlaybackMenu->addSeparator();
            continue;
        }
        QAction* action = named(PlaybackMenu->addAction(QString::fromLatin1(item.text)), item.name);
        action->setShortcut(item.key);
        connect(action, &QAction::triggered, this, item.run);
        addAction(action);
    }
}

void TVimboForm::wireWheel()
{
    // A notch is one step of a level slider, told as a drag to there and a
    // release would tell it (stored, heard, the tones sent).
    for (TSkinSlider* slider : {BassSlider, Bass2Slider, MidSlider, Mid2Slider, TrebleSlider,
                                Treble2Slider, VolumeSlider})
        connect(slider, &TSkinSlider::wheelTurned, slider, &TSkinSlider::step);
    connect(TrackSlider, &TSkinSlider::wheelTurned, this,
            [this](qint32 notches) { seekBy(notches * kSeekStepMs); });
}

void TVimboForm::keyPressEvent(QKeyEvent* event)
{
    // Enter plays the playlist's selected entry, from the list (which lets
    // the key through) or from the window; a text field keeps its own.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter && (!focus || focus == this || focus == Playlist)) {
        PlaylistView.PlaylistClick();
        return;
    }
    // Escape ends a search from the matches too, not only from its box.
    if (event->key() == Qt::Key_Escape && SearchBox && SearchBox->isVisible()) {
        EndSearch();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVimboForm::playOrPause()
{
    const TransportState state = Playback.Active().State();
    if (state != TransportState::Playing && state != TransportState::Paused) {
        Playback.PlaySelected();
        return;
    }
    // Pause flips by its flag, which a new start leaves as it was: the flag
    // is first made to say what is heard.
    Playback.IsPaused = state == TransportState::Paused;
    Playback.Pause();
}

void TVimboForm::seekBy(qint64 ms)
{
    // A paused CD track that was moved is left stopped at its new place by
    // the drive: it moves on from there as a paused one does.
    const TransportState state = Playback.Active().State();
    const bool paused =
        state == TransportState::Paused ||
        (state == TransportState::Stopped && Playback.MediaKind == mkCd && Playback.IsPaused);
    const bool ended = state == TransportState::Ended;
    if ((state != TransportState::Playing && !paused && !ended) || TrackSlider->isDragging())
        return;
    const qint64 to =
        std::clamp<qint64>(Playback.PositionMs + ms, 0, std::max<qint64>(Playback.LengthMs, 0));
    if (ended) {
        // In the pause after a track's end a step back plays on from there,
        // as a click on the slider does; there is nothing ahead.
        if (to < Playback.PositionMs) {
            trackDragFinished(qint32(to));
            RedrawSlider(QStringLiteral("Track"));
        }
        return;
    }
    Playback.SeekTo(to);
    RedrawSlider(QStringLiteral("Track"));
    if (m_mpris)
        m_mpris->Seeked(PositionMicroseconds());
}
