#include "cdtransport.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <QFileInfo>

#include <algorithm>

namespace vimbo {

namespace {

QString notATrackFile(const QString& name)
{
    return QStringLiteral("The file \"%1\" is not a valid CDA file and/or has no valid "
                          "filename.\nRemove it from your playlist if you don't want it to "
                          "be played anymore...")
        .arg(name);
}

} // namespace

QString cdTrackFileName(const QString& source, qint32 number)
{
    return source + QStringLiteral("/Track%1.cda").arg(number, 2, 10, QLatin1Char('0'));
}

CdTransport::CdTransport()
{
    // Errors found on the device's thread reach the user as any other
    // error the player did not expect; a device that could not be opened
    // is opened anew by the next CD track.
    m_cd.OnError = [this](const QString& text, bool closed) {
        QMetaObject::invokeMethod(
            &m_context, [this, text, closed] { deviceFailed(text, closed); }, Qt::QueuedConnection);
    };
}

CdTransport::~CdTransport()
{
    for (Search& search : m_searches)
        search.thread.join();
}

void CdTransport::deviceFailed(const QString& text, bool closed)
{
    if (closed)
        m_open = false;
    notifyError({TransportError::Device, text, {}, closed});
}

bool CdTransport::Start(const QString& path, qint32 volume)
{
    m_cd.FileName = path;
    const QString name = extractFileName(path);
    const qint32 track = cdTrackNumberOf(name);
    if (track < 0) {
        notifyError({TransportError::Refused, notATrackFile(name), path});
        return false;
    }
    const QString source = cdSourceOf(path);
    const bool otherDisc = !m_open || source != m_source;
    const CdDisc disc = otherDisc ? discToOpen(source, path) : openDisc();
    // A track the disc has no sound for is refused now, as a file that
    // cannot be played: what plays goes on, and the labels stay with it.
    // (A drive's table is known once its thread has read it; until then
    // the thread tells.)
    if (!disc.tracks.empty() && !disc.track(track)) {
        notifyError({TransportError::Refused, cdNoTrackError(disc, track), path});
        return false;
    }
    m_track = track;
    // The open disc serves every track of it; a track of another disc (a
    // second image in the playlist) must not play the open one's track of
    // that number.
    if (otherDisc) {
        closeOpenDisc();
        if (!disc.tracks.empty())
            RememberTitles(disc);
        m_cd.Open();
        m_open = true;
        m_source = source;
        m_disc = disc;
    }
    // The library's player is made here, on the GUI thread, before the
    // device's thread feeds it.
    if (m_output)
        m_cd.UseOutput(m_output->PcmStream());
    m_cd.SetVolume(volume);
    // A playlist entry is one track: at its end the playlist goes on, not
    // the disc.
    m_cd.EndWithTrack(m_track);
    m_cd.SeekTrack(m_track);
    playFromHere();
    return true;
}

CdDisc CdTransport::discToOpen(const QString& source, const QString& path)
{
    // What can be told without the drive is told at once, and the start
    // goes no further; a drive's own answer comes from its thread. An
    // image's table is read here.
    QString error = source.isEmpty() ? QStringLiteral("No CD drive was found for \"%1\"").arg(path)
                                     : cdSourceProblem(source);
    CdDisc disc;
    if (error.isEmpty() && QFileInfo(source).isFile())
        readCdDisc(source, disc, error);
    if (!error.isEmpty()) {
        closeOpenDisc();
        throw EMCIDeviceError(error);
    }
    return disc;
}

CdDisc CdTransport::openDisc() const
{
    // The device's thread has the table once it opened the disc; an image's
    // was read when it was started.
    CdDisc disc = m_cd.Disc();
    return disc.tracks.empty() ? m_disc : disc;
}

void CdTransport::closeOpenDisc()
{
    if (!m_open)
        return;
    m_cd.Stop();
    closeDevice();
}

void CdTransport::Play()
{
    playFromHere();
}

void CdTransport::playFromHere()
{
    // What plays now comes to an end of its own, which is told even when
    // no poll saw the device between the two ends.
    m_endTold = false;
    m_playAsked = true;
    m_cd.Play();
}

void CdTransport::Pause()
{
    if (!m_open)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
    m_cd.PauseOrResume();
}

void CdTransport::Resume()
{
    m_endTold = false;
    m_cd.Resume();
}

bool CdTransport::PlayOn(bool paused)
{
    if (!paused)
        return false;
    Resume();
    return true;
}

void CdTransport::Stop()
{
    m_playAsked = false;
    if (m_open)
        m_cd.Stop();
}

void CdTransport::Close()
{
    // Close ends the disc's sound before it returns: what starts next is
    // not heard together with it.
    if (m_open)
        closeDevice();
}

void CdTransport::closeDevice()
{
    m_playAsked = false;
    m_cd.Close();
    m_open = false;
}

qint32 CdTransport::trackSectors() const
{
    return msfSectors(m_cd.Position()) - msfSectors(m_cd.TrackStartPosition(m_track));
}

void CdTransport::Seek(qint64 positionMs)
{
    // The device seeks on the whole disc, to the nearest whole second of
    // the track, and is left stopped there: a playing track plays on.
    const bool playing = m_cd.Mode() == TCdMode::Playing;
    const qint32 start = msfSectors(m_cd.TrackStartPosition(m_track));
    const qint32 seconds = qint32((std::max<qint64>(positionMs, 0) + 500) / 1000);
    // Rounded up near the end, the second would lie in the next track:
    // the track's last sector is as far as a seek goes.
    const qint32 last = std::max(0, msfSectors(m_cd.TrackLength(m_track)) - 1);
    m_cd.Seek(packMsf(start + std::min(seconds * kCdSectorsPerSecond, last)));
    if (playing)
        playFromHere();
}

void CdTransport::Poll()
{
    if (!m_open)
        return;
    const TCdMode mode = m_cd.Mode();
    if (mode == TCdMode::Stopped && m_cd.Ended()) {
        // Played to its end: told once, with the place it ended at, as the
        // decoder tells the end of a file. Until the next track plays the
        // device stays there and nothing more is told, so the pause before
        // that track is not taken for a Stop.
        if (m_endTold)
            return;
        m_endTold = true;
        m_playing = false;
        reportPlace();
        notifyState(TransportState::Ended);
        return;
    }
    if (mode == TCdMode::Playing) {
        m_playing = true;
        m_playAsked = false;
        notifyState(TransportState::Playing);
    } else if (mode == TCdMode::Stopped) {
        // A play on its way to the device's thread is not a stop: the next
        // track's start would show the desktop a stop between two tracks.
        if (playOnItsWay())
            return;
        m_playAsked = false;
        m_playing = false;
        notifyState(TransportState::Stopped);
    }
    if (m_playing)
        reportPlace();
}

void CdTransport::reportPlace()
{
    // The device reports its place on the whole disc; the displays and the
    // lyric keys count whole seconds from the start of the track, as its
    // length does.
    const quint32 position = packMsf(trackSectors());
    const quint32 length = m_cd.TrackLength(m_track);
    if (OnClock)
        OnClock(position, length);
    notifyPosition(qint64(msfSeconds(position)) * 1000, qint64(msfSeconds(length)) * 1000);
}

TransportState CdTransport::State() const
{
    if (!m_open)
        return TransportState::Stopped;
    switch (m_cd.Mode()) {
    case TCdMode::Playing:
    case TCdMode::Seeking:
        return TransportState::Playing;
    case TCdMode::Paused:
        return TransportState::Paused;
    case TCdMode::Stopped:
        // At its end and waiting for the next entry, as a file at its end,
        // or asked to play and not yet playing: the desktop sees the player
        // go on, not stop.
        if (m_cd.Ended())
            return TransportState::Ended;
        [[fallthrough]];
    default:
        return playOnItsWay() ? TransportState::Playing : TransportState::Stopped;
    }
}

qint64 CdTransport::LengthMs() const
{
    return qint64(msfSeconds(m_cd.TrackLength(m_track))) * 1000;
}

void CdTransport::RememberTitles(const CdDisc& disc)
{
    for (const CdDiscTrack& t : disc.tracks)
        m_titles.insert(cdTrackFileName(disc.source, t.number),
                        {t.title, t.performer, disc.title, disc.performer});
}

CdTrackText CdTransport::TrackTexts(const QString& path)
{
    const auto known = m_titles.constFind(path);
    if (known != m_titles.constEnd())
        return *known;
    const QString source = cdSourceOf(path);
    CdDisc disc;
    QString error;
    if (QFileInfo(source).isFile() && readCdDisc(source, disc, error))
        RememberTitles(disc);
    return m_titles.value(path); // remembered as none when still unknown
}

void CdTransport::FindDisc(std::function<void(const CdDisc&)> found)
{
    std::erase_if(m_searches, [](Search& search) {
        if (!*search.ended)
            return false;
        search.thread.join();
        return true;
    });
    m_searches.reserve(m_searches.size() + 1); // no throw once the thread runs
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, ended, found = std::move(found)] {
        auto disc = std::make_shared<CdDisc>();
        QString error;
        bool any = false;
        for (const QString& drive : cdDrives()) {
            if (readCdDisc(drive, *disc, error)) {
                any = true;
                break;
            }
        }
        if (!any)
            disc->tracks.clear();
        QMetaObject::invokeMethod(
            &m_context, [found, disc] { found(*disc); }, Qt::QueuedConnection);
        *ended = true;
    });
    m_searches.push_back({std::move(thread), std::move(ended)});
}

} // namespace vimbo
