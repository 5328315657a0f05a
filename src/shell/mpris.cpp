/*
 * Exposes the player on D-Bus through two interfaces, a root one and a player one, as adaptors on
 * a single MprisService. Properties are read from the host's MprisCurrent when a client asks, and
 * incoming method calls become host calls, most of them queued to run after the reply. Changes
 * flow the other way: RefreshSoon merges requests into one zero-interval timer tick, Refresh
 * compares the host's state with the last state told (m_told), and emitChanges sends one
 * PropertiesChanged with the differences. Start must succeed before anything is announced, because
 * an empty m_serviceName silences Refresh and RefreshSoon. HoldTrack masks the track part of the
 * state, so a new track can be announced once together with its picture.
 */
#include "mpris.h"

#include "platform/filekinds.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <algorithm>
#include <functional>

#include <limits>

namespace vimbo {

namespace {

// Every PropertiesChanged signal names this interface, because emitChanges only announces
// properties of the player interface.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// A track id is this prefix plus the playlist entry number, so entry 7 gives /org/vimbo/track/7.
const QString kTrackPrefix = QStringLiteral("/org/vimbo/track/");

// The return after the switch covers Stopped and any value outside the three cases, so every path
// returns a name.
QString statusName(MprisStatus status)
{
    switch (status) {
    case MprisStatus::Playing:
        return QStringLiteral("Playing");
    case MprisStatus::Paused:
        return QStringLiteral("Paused");
    case MprisStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// A track counts only once one has started (entry -1 means none) and while playback is not
// stopped. A stopped player reports position 0 and refuses seeks.
bool hasTrack(const MprisState& s)
{
    return s.track.entry >= 0 && s.status != MprisStatus::Stopped;
}

// A jump needs a started track and its length.
bool canSeekIn(const MprisState& s)
{
    // A lengthUs of 0 means the length is unknown, so neither Seek's end check nor SetPosition's
    // range could be applied.
    return hasTrack(s) && s.track.lengthUs > 0;
}

} // namespace

// org.mpris.MediaPlayer2: the application as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool Fullscreen READ fullscreen)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // The adaptor is a child of the service, so it is deleted with it and is exported on whatever
    // path the service is registered under.
    MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

    // These are fixed capabilities: raising and quitting go to the host, while fullscreen and the
    // track list interface are not offered.
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool canSetFullscreen() const { return false; }
    bool fullscreen() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vimbo Media Player"); }
    QString desktopEntry() const { return QStringLiteral("vimbo"); }
    // Only file URIs are listed, which matches OpenUri ignoring anything that is not a local file.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    // The sound types of the player's own file-type table.
    QStringList supportedMimeTypes() const
    {
        QStringList types = fileKindTypes();
        // This keeps entries that start with audio/, so a type such as image/png would be removed.
        types.removeIf([](const QString& t) { return !t.startsWith(QLatin1String("audio/")); });
        return types;
    }

public slots:
    // Raise runs inside the call itself, unlike Quit and the player's commands.
    void Raise() { m_service->Host().MprisRaise(); }
    // Answered before the player closes, so the caller hears back.
    void Quit()
    {
        // The lambda is queued on this object's thread: the D-Bus reply goes out when this slot
        // returns, and MprisQuit runs on a later event-loop turn.
        QMetaObject::invokeMethod(
            this, [this] { m_service->Host().MprisQuit(); }, Qt::QueuedConnection);
    }

private:
    // This pointer does not own the service; the service is the adaptor's parent and outlives it.
    MprisService* m_service;
};

// org.mpris.MediaPlayer2.Player: playback.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    // Written out because the position changes all the time and is announced
    // by no signal (clients ask for it, or follow Seeked), which only an
    // annotation can tell them; Qt's own description has none.
    Q_CLASSINFO(
        "D-Bus Introspection",
        "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
        "    <method name=\"Next\"/>\n"
        "    <method name=\"Previous\"/>\n"
        "    <method name=\"Pause\"/>\n"
        "    <method name=\"PlayPause\"/>\n"
        "    <method name=\"Stop\"/>\n"
        "    <method name=\"Play\"/>\n"
        "    <method name=\"Seek\">\n"
        "      <arg name=\"offset\" type=\"x\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"SetPosition\">\n"
        "      <arg name=\"trackId\" type=\"o\" direction=\"in\"/>\n"
        "      <arg name=\"position\" type=\"x\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"OpenUri\">\n"
        "      <arg name=\"uri\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <signal name=\"Seeked\">\n"
        "      <arg name=\"Position\" type=\"x\"/>\n"
        "    </signal>\n"
        "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>\n"
        "    <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
        "    <property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>\n"
        "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\">\n"
        "      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"QVariantMap\"/>\n"
        "    </property>\n"
        "    <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
        "    <property name=\"Position\" type=\"x\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
        "value=\"false\"/>\n"
        "    </property>\n"
        "    <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
        "    <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
        "  </interface>\n")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

    MprisHost& host() const { return m_service->Host(); }
    // MprisCurrent is asked again on each call, and m_told is never consulted, so a getter may
    // report a state the service has not yet announced.
    MprisState now() const { return host().MprisCurrent(); }

    QString playbackStatus() const { return statusName(now().status); }
    QString loopStatus() const
    {
        return now().repeat ? QStringLiteral("Track") : QStringLiteral("None");
    }
    void setLoopStatus(const QString& value)
    {
        // The player repeats one track or none; a whole-list loop it has not.
        if (value == QLatin1String("Track") || value == QLatin1String("None"))
            host().MprisSetRepeat(value == QLatin1String("Track"));
        // Any write requests a refresh, so a change the host made is announced in the next turn
        // instead of waiting for some other trigger.
        m_service->RefreshSoon();
    }
    // MinimumRate and MaximumRate read this too, so the advertised range is exactly 1.0 to 1.0.
    double rate() const { return 1.0; }
    void setRate(double value)
    {
        // Only the one rate; a rate of 0 is how clients ask for a pause.
        if (value == 0.0)
            host().MprisPause();
        m_service->RefreshSoon();
    }
    bool shuffle() const { return now().shuffle; }
    void setShuffle(bool on)
    {
        host().MprisSetShuffle(on);
        m_service->RefreshSoon();
    }
    QVariantMap metadata() const { return MprisService::Metadata(now().track); }
    // The slider level 0..100 is scaled to 0.0..1.0, so 35 gives 0.35.
    double volume() const { return now().volume / 100.0; }
    void setVolume(double value)
    {
        // Out of range is the nearest end; NaN is no request at all.
        if (!(value == value))
            return;
        // The value is clamped, then rounded half up: 0.357 gives 35.7 + 0.5, which truncates to
        // 36; 0.352 gives 35; 1.7 clamps to 1.0 and gives 100.
        host().MprisSetVolume(int(std::clamp(value, 0.0, 1.0) * 100 + 0.5));
        m_service->RefreshSoon();
    }
    // Position is 0 when no track has started or playback is stopped.
    qlonglong position() const { return hasTrack(now()) ? host().MprisPosition() : 0; }
    bool canGoNext() const { return now().canGoNext; }
    bool canGoPrevious() const { return now().canGoPrevious; }
    bool canPlay() const { return now().canPlay; }
    // The state has no separate pause flag, so CanPause mirrors canPlay.
    bool canPause() const { return now().canPlay; }
    bool canSeek() const { return canSeekIn(now()); }
    bool canControl() const { return true; }

public slots:
    void Next()
    {
        command([this] { host().MprisNext(); });
    }
    void Previous()
    {
        command([this] { host().MprisPrevious(); });
    }
    void Pause()
    {
        command([this] { host().MprisPause(); });
    }
    void PlayPause()
    {
        // The status is read when the command runs, not when the call arrives. Two quick PlayPause
        // calls therefore each toggle the state the previous one left.
        command([this] {
            if (now().status == MprisStatus::Playing)
                host().MprisPause();
            else
                host().MprisPlay();
        });
    }
    void Stop()
    {
        command([this] { host().MprisStop(); });
    }
    void Play()
    {
        command([this] { host().MprisPlay(); });
    }
    void Seek(qlonglong offset)
    {
        const MprisState s = now();
        if (!canSeekIn(s))
            return;
        // The position is read from the host now, not taken from the snapshot s.
        const qint64 from = host().MprisPosition();
        // Saturating: an offset near the type's limits must not wrap around.
        const qint64 to = offset > 0 && from > std::numeric_limits<qint64>::max() - offset
                              ? s.track.lengthUs + 1
                              : std::max<qint64>(0, from + offset);
        // Past the end means the next track. From 190 s with +15 s on a 200 s track gives 205 s,
        // which exceeds 200 s, so Next is queued as the Next method would queue it.
        if (to > s.track.lengthUs) {
            command([this] { host().MprisNext(); });
            return;
        }
        // Seeks run at once rather than through command, and Seeked reports the target position,
        // not one read back from the host.
        host().MprisSeekTo(to);
        m_service->Seeked(to);
    }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        const MprisState s = now();
        // A request for a track that is no longer playing is stale: ignored.
        if (!hasTrack(s) || trackId.path() != MprisService::TrackId(s.track) || position < 0 ||
            position > s.track.lengthUs)
            return;
        // A position equal to lengthUs is accepted. The id is built from the entry number, so an
        // id taken before the entry changed no longer matches.
        host().MprisSeekTo(position);
        m_service->Seeked(position);
    }
    void OpenUri(const QString& uri)
    {
        const QUrl url(uri);
        // Relative strings and other schemes make isLocalFile false and are dropped without an
        // error. The path is captured by value because the command runs after this call returns.
        if (url.isLocalFile())
            command([this, path = url.toLocalFile()] { host().MprisOpenFile(path); });
    }

signals:
    // Emitted only through MprisService::Seeked; QtDBus relays it as a signal of the adaptor's
    // player interface.
    void Seeked(qlonglong Position);

private:
    // Carried out after the call is answered: a command may raise a modal
    // message, and the caller must not wait until the user has read it.
    // Commands run one at a time, in the order they came: one that comes
    // while another one's message is open waits for it, rather than running
    // inside that message's loop, a message in a message without end.
    void command(std::function<void()> run)
    {
        m_commands.append(std::move(run));
        // Each command queues one runCommands call. The first call to run drains the whole list,
        // and later ones find it empty or find m_running set.
        QMetaObject::invokeMethod(this, &MprisPlayerAdaptor::runCommands, Qt::QueuedConnection);
    }
    void runCommands()
    {
        // A modal message's nested loop can deliver a queued runCommands while one is already
        // draining. That call returns at once, and the outer while loop picks up the new command.
        if (m_running)
            return;
        m_running = true;
        while (!m_commands.isEmpty()) {
            m_commands.takeFirst()();
            // A refresh is requested after each command, so each command's effect can be announced
            // while later commands still wait.
            m_service->RefreshSoon();
        }
        m_running = false;
    }

    MprisService* m_service;
    QList<std::function<void()>> m_commands;
    bool m_running = false;
};

// With interval 0, m_refresh fires on the next event-loop turn, so every RefreshSoon in one turn
// collapses into one Refresh. m_trackHeld also ends in Refresh, so a hold that runs out announces
// the held metadata.
MprisService::MprisService(MprisHost& host, QObject* parent) : QObject(parent), m_host(host)
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &MprisService::Refresh);
    m_trackHeld.setSingleShot(true);
    connect(&m_trackHeld, &QTimer::timeout, this, &MprisService::Refresh);
}

MprisService::~MprisService()
{
    // An empty name means Start never succeeded; a failed Start already unregistered the object,
    // so there is nothing to undo.
    if (!m_serviceName.isEmpty()) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(m_serviceName);
    }
}

// For example, pid 4242 gives org.mpris.MediaPlayer2.vimbo.instance4242.
QString mprisInstanceName(qint64 pid)
{
    return QString::fromLatin1(MprisService::kServiceName) + QStringLiteral(".instance") +
           QString::number(pid);
}

bool MprisService::Start(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    m_root = new MprisRootAdaptor(this);
    m_player = new MprisPlayerAdaptor(this);
    // The object is exported before any name is requested, so a client that sees the name appear
    // can already reach both interfaces.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors))
        return false;
    // Not queued: a name we do not get at once goes to the other player for good.
    QDBusConnectionInterface* names = bus.interface();
    const QString plain = QString::fromLatin1(kServiceName);
    const QString own = mprisInstanceName(QCoreApplication::applicationPid());
    // The plain name is tried first; the per-process name is tried only when the plain one is
    // refused.
    for (const QString& name : {plain, own}) {
        const auto reply = names->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
        // With DontQueueService, any answer other than ServiceRegistered (or an invalid reply)
        // means the name was not obtained, and the loop moves on.
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_bus = bus;
            m_serviceName = name;
            // m_told starts as the state at registration, so the first Refresh announces only what
            // changed after it; clients read the initial values themselves.
            m_told = m_host.MprisCurrent();
            return true;
        }
    }
    // Neither name was obtained: the object is withdrawn and m_serviceName stays empty, which
    // keeps every later Refresh silent.
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

void MprisService::RefreshSoon()
{
    // Nothing is scheduled before Start succeeds, and a tick that is already pending absorbs the
    // request.
    if (!m_serviceName.isEmpty() && !m_refresh.isActive())
        m_refresh.start();
}

void MprisService::HoldTrack(int mostMs)
{
    // Each call restarts the wait. For example, HoldTrack(500) followed 300 ms later by another
    // HoldTrack(500) holds until 800 ms after the first call.
    m_trackHeld.start(mostMs);
}

void MprisService::ReleaseTrack()
{
    // Only a running hold triggers a refresh; once the timeout has fired and refreshed, a release
    // does nothing.
    if (!m_trackHeld.isActive())
        return;
    m_trackHeld.stop();
    RefreshSoon();
}

void MprisService::Refresh()
{
    if (m_serviceName.isEmpty())
        return;
    MprisState now = m_host.MprisCurrent();
    // During a hold the whole track, including its length and lyric line, is masked with the track
    // already told. Status, volume and the rest are still announced.
    if (m_trackHeld.isActive())
        now.track = m_told.track;
    // The defaulted == compares every field, so any difference, even in lyricLine, counts as a
    // change.
    if (now == m_told)
        return;
    // m_told records what was actually announced, so a held track stays pending until the first
    // Refresh after the hold ends.
    const MprisState before = std::exchange(m_told, now);
    emitChanges(before, now);
}

void MprisService::emitChanges(const MprisState& before, const MprisState& now)
{
    // One signal for everything that changed together, so that a client sees
    // a new track's metadata no later than the status it plays with.
    QVariantMap changed;
    // A difference in any track field, such as art or lyric line, resends the whole Metadata map.
    if (before.track != now.track)
        changed.insert(QStringLiteral("Metadata"), Metadata(now.track));
    if (before.status != now.status)
        changed.insert(QStringLiteral("PlaybackStatus"), statusName(now.status));
    if (before.repeat != now.repeat)
        changed.insert(QStringLiteral("LoopStatus"),
                       now.repeat ? QStringLiteral("Track") : QStringLiteral("None"));
    if (before.shuffle != now.shuffle)
        changed.insert(QStringLiteral("Shuffle"), now.shuffle);
    // Volume is scaled as in the getter, so 80 becomes 0.8.
    if (before.volume != now.volume)
        changed.insert(QStringLiteral("Volume"), now.volume / 100.0);
    if (before.canGoNext != now.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (before.canGoPrevious != now.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    // CanPause has no state of its own, so it is announced together with CanPlay.
    if (before.canPlay != now.canPlay) {
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
        changed.insert(QStringLiteral("CanPause"), now.canPlay);
    }
    // CanSeek is derived from several fields, so it is compared through canSeekIn; a length
    // arriving for a started track flips it from false to true.
    if (canSeekIn(before) != canSeekIn(now))
        changed.insert(QStringLiteral("CanSeek"), canSeekIn(now));
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed values and an empty list of invalidated
    // properties. Position never appears here, in line with its annotation.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::Seeked(qint64 positionUs)
{
    // m_player stays null until Start, so a seek reported earlier emits nothing. Start is the only
    // place it is assigned, and it stores a MprisPlayerAdaptor there.
    if (auto* player = static_cast<MprisPlayerAdaptor*>(m_player))
        emit player->Seeked(positionUs);
}

QString MprisService::TrackId(const MprisTrack& track)
{
    // Any negative entry maps to the NoTrack path; otherwise entry 3, for example, gives
    // /org/vimbo/track/3.
    return track.entry < 0 ? QString::fromLatin1(kNoTrack)
                           : kTrackPrefix + QString::number(track.entry);
}

QVariantMap MprisService::Metadata(const MprisTrack& track)
{
    QVariantMap map;
    // trackid is always present and is sent as an object path, not a string.
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(TrackId(track))));
    // With no track, the map holds only the NoTrack id.
    if (track.entry < 0)
        return map;
    // An unknown length (0) leaves mpris:length out.
    if (track.lengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthUs));
    map.insert(QStringLiteral("xesam:url"),
               QString::fromUtf8(QUrl::fromLocalFile(track.path).toEncoded()));
    map.insert(QStringLiteral("xesam:title"), track.title);
    // Artist is sent as a list of one name and is left out when empty.
    if (!track.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    map.insert(QStringLiteral("xesam:album"), track.album);
    // Absent rather than empty: a client shows its own placeholder then.
    if (!track.albumArtist.isEmpty())
        map.insert(QStringLiteral("xesam:albumArtist"), QStringList{track.albumArtist});
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    // The lyric line is part of the track, so each new line changes the track and resends the
    // whole map.
    map.insert(QStringLiteral("xesam:asText"), track.lyricLine);
    return map;
}

} // namespace vimbo

#include "mpris.moc"
