// The player on the desktop beyond its window: a notification when a new
// track starts out of sight, and the main tray icon's hint, middle click and
// wheel.
#include "vimboform.h"

#include "playlist/displaynames.h"
#include "ui/skincontrols.h"
#include "ui/trayicon.h"

#include <QMenu>

using namespace vimbo;

namespace {

const QString kPlayerName = QStringLiteral("Vimbo Media Player");

// "m:ss", or "h:mm:ss" from an hour on.
QString clockText(qint64 ms)
{
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

// The track's name over its time, the name cut (never the time) so that
// both fit in the `limit` characters the icon keeps.
QString trayHintText(const MprisTrack& track, qint64 positionMs, qint64 lengthMs, int limit)
{
    QString name = track.title;
    if (!track.artist.isEmpty())
        name += QStringLiteral(" - ") + track.artist;
    QString time = clockText(positionMs);
    if (lengthMs > 0)
        time += QStringLiteral(" / ") + clockText(lengthMs);
    const qsizetype room = limit - time.size() - 1;
    if (name.size() > room)
        name = leftChars(name, std::max<qsizetype>(room - 1, 0)) + QChar(0x2026);
    return name + u'\n' + time;
}

} // namespace

void TVimboForm::createDesktopPresence()
{
    NotifyOnTrackChange1 = named(new QAction(QStringLiteral("&Notify on Track Change"), MainMenu),
                                 "NotifyOnTrackChange1");
    NotifyOnTrackChange1->setCheckable(true);
    NotifyOnTrackChange1->setChecked(ownChoiceOn(QStringLiteral("Notify")));
    // Under "Double Size", with the other choices of how the window behaves.
    const QList<QAction*> items = MainMenu->actions();
    MainMenu->insertAction(items.value(items.indexOf(DoubleSize1) + 1), NotifyOnTrackChange1);
    connect(NotifyOnTrackChange1, &QAction::toggled, this, [this](bool on) {
        m_settingsKey.writeString(QStringLiteral("Notify"),
                                  on ? QStringLiteral("on") : QStringLiteral("off"));
    });

    TrayIcon->OnMiddleClick = [this](TTrayIcon*) { playOrPause(); };
    // A notch is a step of the volume slider, stored and heard as the keys' step is.
    TrayIcon->OnWheel = [this](TTrayIcon*, qint32 notches) { VolumeSlider->step(notches); };
    // The time in the hint changes once a second.
    m_trayHintTimer.setInterval(1000);
    connect(&m_trayHintTimer, &QTimer::timeout, this, &TVimboForm::showTrayHint);
    m_trayHintTimer.start();
    showTrayHint();
}

void TVimboForm::showTrayHint()
{
    // Read once a second for as long as the player runs: nothing is looked
    // up for an icon the desktop does not show, and the store only at an end.
    if (!TrayIcon->Visible())
        return;
    const TransportState state = Playback.Active().State();
    const qint32 lastEntry = state == TransportState::Ended ? PlaylistView.Store().LastPlItem() : 0;
    const MprisStatus status = m_busTrack.Status(
        {state, Playback.RepeatOn, Playback.ShuffleOn, Playback.VolumeLevel, lastEntry});
    const MprisTrack& track = m_busTrack.Track();
    const QString hint =
        status == MprisStatus::Stopped || track.entry < 0
            ? kPlayerName
            : trayHintText(track, Playback.PositionMs, Playback.LengthMs, TTrayIcon::kMaxHint);
    if (hint != TrayIcon->Hint())
        TrayIcon->SetHint(hint);
}

void TVimboForm::notifyTrackChange()
{
    showTrayHint();
    if (!NotifyOnTrackChange1 || !NotifyOnTrackChange1->isChecked())
        return;
    // Seen already in the window itself.
    if (isVisible() && !isMinimized() && isActiveWindow())
        return;
    if (!m_notifier) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return; // no session bus: no desktop to tell
        m_notifier = std::make_unique<DesktopNotifier>(bus);
    }
    const MprisTrack& track = m_busTrack.Track();
    m_notifier->Show({track.title, track.artist, track.artUrl});
}
