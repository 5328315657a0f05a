#include "playbackcontrol.h"

#include "platform/filekinds.h"
#include "platform/paths.h"
#include "playlist/displaynames.h"

#include <QDateTime>

#include <utility>

namespace vimbo {

const QString PlaybackControl::kNoFiles = QStringLiteral("No files added to the playlist...");
const QString PlaybackControl::kFirstFileText = QStringLiteral("Vimbo Multimedia Player");

namespace {

template <typename F> void call(const F& hook)
{
    if (hook)
        hook();
}

template <typename F> void call(const F& hook, const QString& arg)
{
    if (hook)
        hook(arg);
}

} // namespace

quint32 ShuffleRandom::utcMillisecondsOfDay()
{
    return quint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
}

qint32 ShuffleRandom::Draw(qint32 highest)
{
    State = State * 134775813u + 1u;
    return qint32((quint64(quint32(highest) + 1u) * State) >> 32);
}

PlaybackControl::PlaybackControl(PlaylistStore& store, RegistryKey settings, TMp3DecPlayer& player,
                                 PlaybackView& view)
    : m_store(store), m_settings(std::move(settings)), m_view(view), m_decoder(player)
{
    m_endOfTrack.setSingleShot(true);
    QObject::connect(&m_endOfTrack, &QTimer::timeout, [this] { endOfTrack(); });
    m_decoder.ApplyEqualizer = [this] { call(ApplyEqualizer); };
    listen(m_decoder);
}

void PlaybackControl::SetCdTransport(Transport& cd)
{
    m_cd = &cd;
    listen(cd);
}

void PlaybackControl::listen(Transport& engine)
{
    engine.OnStateChanged = [this, &engine](TransportState state) { stateReported(engine, state); };
    engine.OnPosition = [this, &engine](qint64 positionMs, qint64 lengthMs) {
        positionReported(engine, positionMs, lengthMs);
    };
    engine.OnError = [this, &engine](const TransportError& error) { errorReported(engine, error); };
}

Transport* PlaybackControl::engineFor(FileKind kind)
{
    if (kind == FileKind::CdTrack)
        return m_cd;
    return isDecoded(kind) ? &m_decoder : nullptr;
}

void PlaybackControl::PlayFile(const QString& P)
{
    // A start of any kind replaces a pending end-of-track step.
    m_endOfTrack.stop();
    const FileKind kind = kindOf(P);
    if (Transport* engine = engineFor(kind)) {
        // Only one engine sounds: the others stop for good first, and their
        // sound ends before the new one's in the output they share.
        for (Transport* other : {static_cast<Transport*>(&m_decoder), m_cd}) {
            if (other && other != engine)
                other->Close();
        }
        m_active = engine;
        MediaKind = kind == FileKind::CdTrack ? mkCd : kind == FileKind::Mp3 ? mkMp3 : mkWav;
        m_streamEnded = false;
        m_failed.clear();
        if (!engine->Start(P, outputLevel(VolumeLevel))) {
            startFailed(P);
            return; // the rest of the start is for a track that plays
        }
    }
    m_currentPath = P;
    call(TrackStarted, P);
    const QString name = fileNameWithoutExtension(P);
    const QString title = ownTitle(P);
    TidyCurrentTitle = title.isEmpty();
    CurrentTitle = TidyCurrentTitle ? name : title;
    m_view.SetFileLabel(TidyCurrentTitle ? CapitalizeName(name, 32) : CutName(title, 32));
    m_view.SetPlayingLabel(name);
    ChooseComingUp();
}

QString PlaybackControl::ownTitle(const QString& path) const
{
    return OwnTitle && !path.isEmpty() ? OwnTitle(path) : QString();
}

void PlaybackControl::PlayItem()
{
    PlayFile(m_store.ReadPlaylistEntry(CurrentIndex));
}

void PlaybackControl::PlaySelected()
{
    if (m_view.FileLabelText() == kFirstFileText) {
        const qint32 last = lastPlItem();
        CurrentIndex = -1;
        do
            ++CurrentIndex;
        while (!m_store.EntryExists(CurrentIndex) && CurrentIndex <= last);
        if (CurrentIndex > last)
            m_view.SetFileLabel(kNoFiles);
        else
            PlayItem();
        return;
    }
    if (m_active->PlayOn(IsPaused))
        return;
    PlayItem();
}

void PlaybackControl::Pause()
{
    // Between tracks the stream has ended: there is nothing to pause, and
    // flipping IsPaused would make the next track need two presses.
    if (m_streamEnded)
        return;
    if (IsPaused)
        m_active->Play();
    else
        m_active->Pause();
    IsPaused = !IsPaused;
}

void PlaybackControl::Stop()
{
    m_endOfTrack.stop();
    m_decoder.Stop();
    if (m_cd)
        m_cd->Stop();
    IsPlaying = false;
    // A stopped track stands at its start, whichever engine played it and
    // whether or not it had ended already.
    PositionMs = 0;
    if (PositionChanged)
        PositionChanged();
}

void PlaybackControl::Shutdown()
{
    m_decoder.Shutdown();
    if (m_cd)
        m_cd->Shutdown();
}

void PlaybackControl::ApplyVolume()
{
    m_active->SetVolume(outputLevel(VolumeLevel));
}

bool PlaybackControl::BeginSeek()
{
    if (IsPlaying) {
        m_active->Pause();
        Seeking = true;
    }
    return Seeking;
}

void PlaybackControl::EndSeek()
{
    // Also without a drag: a click plays from the last known place, in the
    // pause after a track's end too, which the step to the next entry must
    // not cut off.
    m_endOfTrack.stop();
    Seeking = false;
    m_active->Seek(PositionMs);
    m_active->Resume();
}

void PlaybackControl::SeekTo(qint64 positionMs)
{
    m_active->Seek(positionMs);
    PositionMs = positionMs;
}

qint32 PlaybackControl::nextIndex()
{
    if (ShuffleOn) {
        PreviousIndex = CurrentIndex;
        return ComingUpIndex;
    }
    const qint32 last = lastPlItem();
    qint32 index = CurrentIndex;
    do
        ++index;
    while (!m_store.EntryExists(index) && index <= last);
    return index > last ? last : index;
}

void PlaybackControl::Next()
{
    if (lastPlItem() <= 1) {
        m_view.SetFileLabel(kNoFiles);
        return;
    }
    CurrentIndex = nextIndex();
    PlayItem();
}

void PlaybackControl::startFailed(const QString& failed)
{
    // Step on past a file that cannot be played, but never onto the file that just
    // failed: at the end of the list Next would choose it again, and again.
    // It is told by its path: a file started by path (added files) need
    // not be entry CurrentIndex.
    if (lastPlItem() <= 1) {
        m_view.SetFileLabel(kNoFiles);
        return;
    }
    stepPast(failed);
}

void PlaybackControl::stepPast(const QString& failed)
{
    const qint32 next = nextIndex();
    if (m_store.ReadPlaylistEntry(next) == failed)
        return;
    CurrentIndex = next;
    PlayItem();
}

void PlaybackControl::errorReported(Transport& engine, const TransportError& error)
{
    if (error.kind != TransportError::NotOpened) {
        // A start refused after a track's end (an engine refuses before it
        // returns from Start): the track before it had played to its end,
        // and with nothing started after it the player has stopped, also
        // while the message waits to be read.
        if (error.kind == TransportError::Refused && m_active &&
            m_active->State() == TransportState::Ended) {
            m_active->Stop();
            IsPlaying = false;
        }
        if (Failed)
            Failed(error);
        return;
    }
    // An engine that no longer plays (a file of another kind started since)
    // has nothing to step past.
    if (&engine != m_active)
        return;
    // Nothing plays, and no end of the stream will come: continuous play
    // goes on after the usual pause, past the file that failed, never onto
    // it again (repeat would try it every second).
    IsPlaying = false;
    m_streamEnded = true;
    m_failed = error.path;
    if (lastPlItem() > 1)
        m_endOfTrack.start(EndOfTrackDelayMs);
}

void PlaybackControl::positionReported(Transport& engine, qint64 positionMs, qint64 lengthMs)
{
    // While the user holds the track slider its place is theirs: the
    // release seeks there.
    if (&engine != m_active || Seeking)
        return;
    PositionMs = positionMs;
    LengthMs = lengthMs;
    if (PositionChanged)
        PositionChanged();
}

void PlaybackControl::Prev()
{
    const qint32 last = lastPlItem();
    if (last <= 1) {
        m_view.SetFileLabel(kNoFiles);
        return;
    }
    if (ShuffleOn) {
        CurrentIndex = PreviousIndex;
    } else {
        do
            --CurrentIndex;
        while (!m_store.EntryExists(CurrentIndex) && CurrentIndex >= 1);
        if (CurrentIndex < 1)
            CurrentIndex = last;
    }
    PlayItem();
}

namespace {

// Further draws of one choice before the unchosen entries are listed.
constexpr int kFreeDraws = 32;

void mark(std::vector<bool>& bits, qint32 index)
{
    if (index < 0)
        return;
    if (size_t(index) >= bits.size())
        bits.resize(size_t(index) + 1, false);
    bits[size_t(index)] = true;
}

bool marked(const std::vector<bool>& bits, qint32 index)
{
    return index >= 0 && size_t(index) < bits.size() && bits[size_t(index)];
}

// The indices of a shuffle history ("3;12;7;"), in order.
QList<qint32> historyIndices(const QString& history)
{
    QList<qint32> indices;
    for (const QStringView token : QStringView(history).split(';', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint32 index = token.toInt(&ok);
        if (ok)
            indices.append(index);
    }
    return indices;
}

} // namespace

void PlaybackControl::FollowRenumbering(const QHash<qint32, qint32>& renumbered)
{
    CurrentIndex = renumbered.value(CurrentIndex, 0);
    ComingUpIndex = renumbered.value(ComingUpIndex, 0);
    PreviousIndex = renumbered.value(PreviousIndex, 0);
    QString history;
    qint32 count = 0;
    for (const qint32 index : historyIndices(ShuffleHistory)) {
        if (renumbered.contains(index)) {
            history += QString::number(renumbered.value(index)) + ';';
            ++count;
        }
    }
    ShuffleHistory = history;
    ShuffleCount = count;
    // Read the cycle and the gaps anew at the next choice.
    m_chosenFrom = -1;
    m_gaps.clear();
}

void PlaybackControl::syncChosen(qint32 last)
{
    if (last != m_gapsLast) {
        // The playlist changed: what was found empty may not be any more.
        m_gaps.clear();
        m_gapsLast = last;
    }
    if (ShuffleHistory.size() == m_chosenFrom)
        return;
    // The history was changed from outside: read it again.
    m_chosen.clear();
    m_chosenCount = 0;
    for (const qint32 index : historyIndices(ShuffleHistory)) {
        if (!marked(m_chosen, index)) {
            mark(m_chosen, index);
            if (index >= 1 && index <= last)
                ++m_chosenCount;
        }
    }
    m_chosenFrom = ShuffleHistory.size();
}

bool PlaybackControl::isChosen(qint32 index) const
{
    return marked(m_chosen, index);
}

bool PlaybackControl::isFresh(qint32 index)
{
    if (isChosen(index) || marked(m_gaps, index))
        return false;
    if (m_store.EntryExists(index))
        return true;
    mark(m_gaps, index);
    return false;
}

qint32 PlaybackControl::drawAgain(qint32 last)
{
    // The generator goes on without waiting for the clock to move; while
    // many entries are unchosen a few more draws find one.
    const qint32 unchosen = last - m_chosenCount;
    for (int draw = 0; draw < kFreeDraws && qint64(unchosen) * 8 >= last; ++draw) {
        const qint32 c = Random.Draw(last);
        if (isFresh(c))
            return c;
    }
    return pickUnchosen(last);
}

qint32 PlaybackControl::pickUnchosen(qint32 last)
{
    // Few left: draw among the unchosen ones themselves. 0 when every
    // existing entry has been chosen in this cycle.
    std::vector<qint32> unchosen;
    for (qint32 n = 1; n <= last; ++n) {
        if (!isChosen(n) && !marked(m_gaps, n))
            unchosen.push_back(n);
    }
    while (!unchosen.empty()) {
        const size_t at = size_t(Random.Draw(qint32(unchosen.size()) - 1));
        if (isFresh(unchosen[at]))
            return unchosen[at];
        unchosen[at] = unchosen.back();
        unchosen.pop_back();
    }
    return 0;
}

void PlaybackControl::ChooseComingUp()
{
    const qint32 last = lastPlItem();
    bool exhausted = last <= ShuffleCount;
    syncChosen(last);
    if (ShuffleOn) {
        // The first draw of each choice is seeded from the clock.
        Random.Randomize();
        qint32 c = Random.Draw(last);
        if (!exhausted && !isFresh(c)) {
            const qint32 other = drawAgain(last);
            if (other > 0)
                c = other;
            else
                exhausted = true; // every existing entry was chosen (gaps keep the count low)
        }
        ComingUpIndex = c;
    }
    if (!exhausted) {
        ShuffleHistory += QString::number(ComingUpIndex) + ';';
        ++ShuffleCount;
        if (!isChosen(ComingUpIndex) && ComingUpIndex >= 1 && ComingUpIndex <= last)
            ++m_chosenCount;
        mark(m_chosen, ComingUpIndex);
    } else {
        ShuffleCount = 0;
        ShuffleHistory.clear();
        m_chosen.clear();
        m_chosenCount = 0;
        m_gaps.clear();
    }
    m_chosenFrom = ShuffleHistory.size();
    const QString coming = m_store.ReadPlaylistEntry(ComingUpIndex);
    if (const QString title = ownTitle(coming); !title.isEmpty()) {
        // The prefix as the tidying below writes it; the title as written.
        m_view.SetComingUpLabel(CutName(QStringLiteral("Coming Up ::  ") + title, 32));
        return;
    }
    QString n = fileNameWithoutExtension(coming);
    if (n.isEmpty())
        n = QStringLiteral("None");
    m_view.SetComingUpLabel(CapitalizeName(QStringLiteral("Coming up ::  ") + n, 32));
}

void PlaybackControl::SetShuffle()
{
    if (ShuffleOn) {
        ShuffleOn = false;
        m_settings.writeString(QStringLiteral("Shuffle"), QStringLiteral("off"));
        m_view.SetComingUpLabel(QStringLiteral("Coming Up :: None"));
        ComingUpIndex = 0;
    } else {
        ShuffleOn = true;
        m_settings.writeString(QStringLiteral("Shuffle"), QStringLiteral("on"));
        ChooseComingUp();
    }
}

void PlaybackControl::SetRepeat()
{
    RepeatOn = !RepeatOn;
    m_settings.writeString(QStringLiteral("Repeat1"),
                           RepeatOn ? QStringLiteral("on") : QStringLiteral("off"));
}

void PlaybackControl::stateReported(Transport& engine, TransportState state)
{
    if (&engine != m_active)
        return;
    switch (state) {
    case TransportState::Stopped:
        m_streamEnded = false;
        IsPlaying = false;
        break;
    case TransportState::Playing:
    case TransportState::Paused:
        // The stream plays again (a seek or Play in the pause after its end):
        // the step to the next entry no longer applies.
        m_endOfTrack.stop();
        m_streamEnded = false;
        IsPlaying = true;
        break;
    case TransportState::Ended:
        m_streamEnded = true;
        if (lastPlItem() <= 1) {
            m_view.SetFileLabel(kNoFiles);
            break;
        }
        // The pause before the next track keeps the window responsive.
        m_endOfTrack.start(EndOfTrackDelayMs);
        break;
    }
    if (StateReported)
        StateReported();
}

void PlaybackControl::endOfTrack()
{
    if (!m_failed.isEmpty()) {
        const QString failed = std::exchange(m_failed, QString());
        stepPast(failed);
        return;
    }
    if (RepeatOn)
        PlayItem();
    else
        Next();
}

void PlaybackControl::FastTimer()
{
    const QString text = QString(44, ' ') + CurrentTitle;
    TickerText = TidyCurrentTitle ? CapitalizeName(text, 250) : CutName(text, 250);
    if (TickerPos >= TickerText.size())
        TickerPos = 1;
    m_view.SetApplicationTitle(TickerText.mid(TickerPos - 1));
    ++TickerPos;
    m_active->Poll();
}

} // namespace vimbo
