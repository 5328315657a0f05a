#include "cdplayer.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "playback/cuesheet.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace vimbo {

QString cdOpenError(const QString& source, const QString& reason)
{
    QString error = QStringLiteral("Cannot open the CD \"%1\"").arg(source);
    if (!reason.isEmpty())
        error += QStringLiteral(": ") + reason;
    return error;
}

namespace {

// Sectors read at a time, and how much sound is kept ahead of the listener:
// small enough that a start or a seek is heard at once, large enough that
// a busy machine does not run the output dry.
constexpr qint32 kReadSectors = 4;
constexpr qint32 kAheadSectors = 24; // 320 ms

QString cdioText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// libcdio reads a cue sheet's CD-Text as ISO-8859-1 and hands it on in
// UTF-8. The sheets it reads here are UTF-8 (see normalisedSheet), so its
// text is taken back to the sheet's bytes and read as the sheet's own text;
// a sheet it read unaltered in Windows-1252 (through its data file's name)
// reads as that.
QString cueSheetText(const char* text)
{
    const QString read = cdioText(text);
    for (const QChar c : read) {
        if (c.unicode() > 0xff)
            return read; // not what libcdio's reading of bytes gives
    }
    return decodeText(read.toLatin1());
}

// libcdio reports on stderr by default; its warnings about a damaged image
// are kept for the error text instead.
thread_local QString* t_cdioLog = nullptr;

void logCdio(cdio_log_level_t level, const char* message)
{
    if (level >= CDIO_LOG_WARN && t_cdioLog) {
        if (!t_cdioLog->isEmpty())
            t_cdioLog->append(QLatin1Char(' '));
        t_cdioLog->append(QString::fromLocal8Bit(message).trimmed());
    }
}

struct CdioLogScope
{
    explicit CdioLogScope(QString& log)
    {
        static const bool installed = (cdio_log_set_handler(logCdio), true);
        Q_UNUSED(installed);
        t_cdioLog = &log;
    }
    ~CdioLogScope() { t_cdioLog = nullptr; }
};

bool isCueSheet(const QString& source)
{
    return source.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

// Opens a source with libcdio; a cue sheet through its own reader, so a
// ".cue" whose name does not end that way is still read as one. libcdio
// reads a sheet's data from the file of the sheet's own name with ".bin",
// whatever its FILE line says, and reads only sheets in its own spelling: a
// sheet that names another file, or that is spelt otherwise, is read through
// a copy (see normalisedSheet) beside a link of that name to the named file,
// kept in `redirect` for as long as the disc is open. Null with `error` set
// when the sheet names a file that cannot be used; null alone when libcdio
// fails, with what it said in `log`, where the copies go by the user's names.
CdIo_t* openSource(const QString& source, std::unique_ptr<QTemporaryDir>& redirect, QString& error,
                   QString& log)
{
    error.clear();
    if (!isCueSheet(source))
        return cdio_open(QFile::encodeName(source).constData(), DRIVER_UNKNOWN);
    const QString data = cueDataFile(source, error);
    if (!error.isEmpty())
        return nullptr;
    const std::optional<QByteArray> bytes = readSheet(source);
    const QByteArray normal = bytes ? normalisedSheet(*bytes) : QByteArray();
    const QFileInfo own(extractFilePath(source) + fileNameWithoutExtension(source) +
                        QStringLiteral(".bin"));
    const bool otherData =
        !data.isEmpty() && own.canonicalFilePath() != QFileInfo(data).canonicalFilePath();
    if (!otherData && (!bytes || normal == *bytes))
        return cdio_open_cue(QFile::encodeName(source).constData());
    redirect = copyFolder();
    const QString sheet = redirect->filePath(QStringLiteral("disc.cue"));
    const QString bin = redirect->filePath(QStringLiteral("disc.bin"));
    const QString target =
        data.isEmpty() ? own.absoluteFilePath() : QFileInfo(data).absoluteFilePath();
    QFile copy(sheet);
    if (!redirect->isValid() || !copy.open(QIODevice::WriteOnly) ||
        copy.write(normal) != normal.size() || !copy.flush() ||
        (QFileInfo::exists(target) && !QFile::link(target, bin))) {
        error = cdOpenError(source, QStringLiteral("no room for a temporary file"));
        return nullptr;
    }
    copy.close();
    CdIo_t* cdio = cdio_open_cue(QFile::encodeName(sheet).constData());
    if (!cdio)
        log.replace(sheet, source).replace(bin, target);
    return cdio;
}

bool readDisc(CdIo_t* cdio, const QString& source, CdDisc& disc, QString& error)
{
    disc = CdDisc{};
    disc.source = source;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t last = cdio_get_last_track_num(cdio);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || last < first) {
        error = QStringLiteral("There is no disc in \"%1\"").arg(source);
        return false;
    }
    disc.firstTrack = first;
    disc.lastTrack = last;
    // A short image reports tracks past its end; the lead-out is where it ends.
    const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    const driver_id_t driver = cdio_get_driver_id(cdio);
    const bool image = driver == DRIVER_BINCUE || driver == DRIVER_CDRDAO || driver == DRIVER_NRG;
    const auto cdText = driver == DRIVER_BINCUE ? cueSheetText : cdioText;
    cdtext_t* text = cdio_get_cdtext(cdio);
    if (text) {
        disc.title = cdText(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0));
        disc.performer = cdText(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, 0));
    }
    for (track_t t = first; t <= last && t != CDIO_INVALID_TRACK; ++t) {
        if (cdio_get_track_format(cdio, t) != TRACK_FORMAT_AUDIO)
            continue;
        const lsn_t start = cdio_get_track_lsn(cdio, t);
        lsn_t end = cdio_get_track_last_lsn(cdio, t);
        if (leadOut != CDIO_INVALID_LSN && end != CDIO_INVALID_LSN)
            end = std::min(end, leadOut - 1);
        // The gap before a data track is written as data: it is not sound.
        if (t < last && cdio_get_track_format(cdio, track_t(t + 1)) != TRACK_FORMAT_AUDIO) {
            const lsn_t gap = cdio_get_track_pregap_lsn(cdio, track_t(t + 1));
            if (gap != CDIO_INVALID_LSN && end != CDIO_INVALID_LSN && gap > start)
                end = std::min(end, gap - 1);
        }
        // A short image leaves tracks that end before they begin: they are
        // not on the disc.
        if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) {
            if (image && start != CDIO_INVALID_LSN && leadOut != CDIO_INVALID_LSN &&
                start >= leadOut)
                disc.pastImageEnd.push_back(t);
            continue;
        }
        CdDiscTrack track;
        track.number = t;
        track.start = start;
        track.sectors = end - start + 1;
        if (text) {
            track.title = cdText(cdtext_get_const(text, CDTEXT_FIELD_TITLE, t));
            track.performer = cdText(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, t));
        }
        disc.tracks.push_back(track);
    }
    if (disc.tracks.empty()) {
        error = QStringLiteral("The disc in \"%1\" holds no audio tracks").arg(source);
        return false;
    }
    return true;
}

QString sourceMissing(const QString& source)
{
    if (source.isEmpty())
        return QStringLiteral("No CD drive was found");
    return cdOpenError(source, QStringLiteral("no such drive or disc image"));
}

} // namespace

QString cdNoTrackError(const CdDisc& disc, qint32 number)
{
    const auto& past = disc.pastImageEnd;
    if (std::find(past.begin(), past.end(), number) != past.end())
        return QStringLiteral("Track %1 lies beyond the end of the disc image \"%2\"")
            .arg(number)
            .arg(disc.source);
    if (number < disc.firstTrack || number > disc.lastTrack)
        return QStringLiteral("The CD \"%2\" has no track %1").arg(number).arg(disc.source);
    return QStringLiteral("Track %1 is not an audio track of the CD \"%2\"")
        .arg(number)
        .arg(disc.source);
}

quint32 packMsf(qint32 sectors)
{
    sectors = std::max(sectors, 0);
    const qint32 seconds = sectors / kCdSectorsPerSecond;
    const quint32 minutes = quint32(std::min(seconds / 60, 255));
    return minutes | quint32(seconds % 60) << 8 | quint32(sectors % kCdSectorsPerSecond) << 16;
}

qint32 msfSectors(quint32 msf)
{
    return qint32(msf & 0xff) * 60 * kCdSectorsPerSecond +
           qint32(msf >> 8 & 0xff) * kCdSectorsPerSecond + qint32(msf >> 16 & 0xff);
}

qint32 msfSeconds(quint32 msf)
{
    return qint32(msf & 0xff) * 60 + qint32(msf >> 8 & 0xff);
}

qint32 cdTrackNumberOf(const QString& fileName)
{
    const qsizetype n = fileName.size();
    if (n < 6)
        return -1;
    const QChar a = fileName[n - 6], b = fileName[n - 5];
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (!digit(a) || !digit(b))
        return -1;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

QString defaultCdDrive()
{
    QString log;
    CdioLogScope scope(log);
    char* device = cdio_get_default_device(nullptr);
    const QString name = cdioText(device);
    cdio_free(device);
    return name;
}

QStringList cdDrives()
{
    QString log;
    CdioLogScope scope(log);
    QStringList drives;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    for (char** d = devices; d && *d; ++d)
        drives.append(QString::fromLocal8Bit(*d));
    cdio_free_device_list(devices);
    return drives;
}

QString cdSourceOf(const QString& path)
{
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut > 0) {
        const QString folder = path.left(cut);
        const QFileInfo info(folder);
        if (info.exists() && !info.isDir())
            return folder;
    }
    return defaultCdDrive();
}

QString cdSourceProblem(const QString& source)
{
    struct stat st
    {
    };
    if (source.isEmpty() || ::stat(QFile::encodeName(source).constData(), &st) != 0 ||
        S_ISDIR(st.st_mode))
        return sourceMissing(source);
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return {};
    return cdOpenError(source, QStringLiteral("it is neither a drive nor a disc image"));
}

bool cdTrackFileExists(const QString& path)
{
    // A track file copied from a disc is there as any other file.
    if (QFileInfo(path).isFile())
        return true;
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut > 0) {
        const QFileInfo info(path.left(cut));
        if (info.exists() && !info.isDir())
            return true;
    }
    // A track of "the drive" (a Windows path, a folder) is there while a
    // drive is: the same test the drive's own track files would pass.
    return !defaultCdDrive().isEmpty();
}

const CdDiscTrack* CdDisc::track(qint32 number) const
{
    for (const CdDiscTrack& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

bool readCdDisc(const QString& source, CdDisc& disc, QString& error)
{
    error = cdSourceProblem(source);
    if (!error.isEmpty())
        return false;
    QString log;
    CdioLogScope scope(log);
    std::unique_ptr<QTemporaryDir> redirect;
    CdIo_t* cdio = openSource(source, redirect, error, log);
    if (!cdio) {
        if (error.isEmpty())
            error = cdOpenError(source, log);
        return false;
    }
    const bool read = readDisc(cdio, source, disc, error);
    cdio_destroy(cdio);
    return read;
}

// What the player thread holds of an open disc: libcdio's handle, and on a
// real drive the paranoia reader that corrects its reading errors.
struct TCdPlayer::Device
{
    std::unique_ptr<QTemporaryDir> redirect; // what a cue sheet is read through, see openSource
    CdIo_t* cdio = nullptr;
    cdrom_drive_t* drive = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    qint32 paranoiaAt = -1; // sector the paranoia reader reads next

    ~Device()
    {
        if (paranoia)
            cdio_paranoia_free(paranoia);
        if (drive)
            cdio_cddap_close_no_free_cdio(drive);
        if (cdio)
            cdio_destroy(cdio);
    }

    // Reads `count` sectors from `sector` into `out`. False when the disc
    // cannot be read there.
    bool read(qint32 sector, qint32 count, int16_t* out)
    {
        if (!paranoia)
            return cdio_read_audio_sectors(cdio, out, sector, uint32_t(count)) == DRIVER_OP_SUCCESS;
        if (paranoiaAt != sector) {
            // The reader's seek takes a sector, whatever its comment says.
            cdio_paranoia_seek(paranoia, sector, SEEK_SET);
            paranoiaAt = sector;
        }
        for (qint32 i = 0; i < count; ++i) {
            const int16_t* data = cdio_paranoia_read(paranoia, nullptr);
            if (!data)
                return false;
            std::memcpy(out + i * kCdSectorBytes / 2, data, kCdSectorBytes);
            ++paranoiaAt;
        }
        return true;
    }
};

TCdPlayer::TCdPlayer()
{
    m_thread = std::thread([this] { run(); });
}

TCdPlayer::~TCdPlayer()
{
    post({Command::Quit, {}, 0});
    m_thread.join();
}

void TCdPlayer::post(Command command)
{
    {
        std::lock_guard lock(m_commandsMutex);
        m_commands.push_back(std::move(command));
    }
    m_wake.notify_one();
}

void TCdPlayer::Open()
{
    // The path is read now: a later change of FileName names the next disc.
    post({Command::Open, cdSourceOf(FileName), 0});
}

void TCdPlayer::Close()
{
    // The sound ends now, on the caller's thread: whatever starts next must
    // not be heard together with the disc. A command the thread is serving
    // meanwhile cannot open the output again until it serves the close.
    {
        std::lock_guard lock(m_outputMutex);
        m_outputBarred = true;
        closeOutputLocked();
    }
    {
        // What was asked of the device before would only be undone.
        std::lock_guard lock(m_commandsMutex);
        m_commands.clear();
        m_commands.push_back({Command::Close, {}, 0});
    }
    m_wake.notify_one();
}

void TCdPlayer::UseOutput(const TPcmStream& stream)
{
    std::lock_guard lock(m_outputMutex);
    m_stream = stream;
}

bool TCdPlayer::OutputOpen() const
{
    return m_outputLive;
}
void TCdPlayer::Stop()
{
    post({Command::Stop, {}, 0});
}
void TCdPlayer::Play()
{
    post({Command::Play, {}, 0});
}
void TCdPlayer::Resume()
{
    post({Command::Resume, {}, 0});
}
void TCdPlayer::PauseOrResume()
{
    post({Command::PauseOrResume, {}, 0});
}
void TCdPlayer::Seek(quint32 msf)
{
    post({Command::Seek, {}, qint64(msf)});
}
void TCdPlayer::SeekTrack(qint32 track)
{
    post({Command::SeekTrack, {}, track});
}
void TCdPlayer::EndWithTrack(qint32 track)
{
    post({Command::EndWithTrack, {}, track});
}

void TCdPlayer::SetVolume(qint32 level)
{
    // The output's one volume: set now, and again whenever the disc's stream
    // opens, since the decoder's files set it too.
    std::lock_guard lock(m_outputMutex);
    m_level = std::clamp(level, 0, 100);
    if (m_outputLive)
        m_stream.SetLevel(m_level);
}

bool TCdPlayer::IsOpen() const
{
    std::lock_guard lock(m_stateMutex);
    return m_open;
}

TCdMode TCdPlayer::Mode() const
{
    std::lock_guard lock(m_stateMutex);
    return m_mode;
}

quint32 TCdPlayer::Position() const
{
    std::lock_guard lock(m_stateMutex);
    return packMsf(m_heard);
}

quint32 TCdPlayer::TrackStartPosition(qint32 track) const
{
    std::lock_guard lock(m_stateMutex);
    const CdDiscTrack* t = m_disc.track(track);
    return t ? packMsf(t->start) : 0;
}

quint32 TCdPlayer::TrackLength(qint32 track) const
{
    std::lock_guard lock(m_stateMutex);
    const CdDiscTrack* t = m_disc.track(track);
    return t ? packMsf(t->sectors) : 0;
}

bool TCdPlayer::CommandsWaiting() const
{
    std::lock_guard lock(m_commandsMutex);
    return !m_commands.empty() || m_serving;
}

bool TCdPlayer::Ended() const
{
    // A command not yet served may take the device from its end: until
    // it is, the end is not the state. The callers are the ones who post,
    // so once none is waiting none comes between the two looks.
    if (CommandsWaiting())
        return false;
    std::lock_guard lock(m_stateMutex);
    return m_ended;
}

CdDisc TCdPlayer::Disc() const
{
    std::lock_guard lock(m_stateMutex);
    return m_disc;
}

qint64 TCdPlayer::SectorsPlayed() const
{
    std::lock_guard lock(m_outputMutex);
    if (!m_outputLive)
        return 0;
    return std::max<qint64>(0, m_writtenFrames - m_stream.Queued()) / kCdFramesPerSector;
}

void TCdPlayer::setMode(TCdMode mode)
{
    std::lock_guard lock(m_stateMutex);
    m_mode = mode;
    // Whatever the device was asked to do since, it is no longer at the end
    // it came to by playing.
    m_ended = false;
}

void TCdPlayer::fail(const QString& text, bool closed)
{
    if (OnError)
        OnError(text, closed);
}

void TCdPlayer::run()
{
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_commandsMutex);
            // While playing the thread wakes on its own to read ahead and to
            // follow the listener's position.
            if (m_mode == TCdMode::Playing)
                m_wake.wait_for(lock, std::chrono::milliseconds(40),
                                [this] { return !m_commands.empty(); });
            else
                m_wake.wait(lock, [this] { return !m_commands.empty(); });
            if (m_commands.empty()) {
                lock.unlock();
                fill();
                continue;
            }
            command = std::move(m_commands.front());
            m_commands.pop_front();
            m_serving = true;
        }
        if (command.kind == Command::Quit) {
            close();
            return;
        }
        serve(command);
        {
            std::lock_guard lock(m_commandsMutex);
            m_serving = false;
        }
        if (m_mode == TCdMode::Playing)
            fill();
    }
}

void TCdPlayer::serve(const Command& command)
{
    switch (command.kind) {
    case Command::Open:
        open(command.source);
        return;
    case Command::Close: {
        close();
        std::lock_guard lock(m_outputMutex);
        m_outputBarred = false;
        return;
    }
    case Command::Stop:
        if (m_device && (m_mode == TCdMode::Playing || m_mode == TCdMode::Paused)) {
            // Stopped where the listener was; a stopped disc keeps no sound
            // output open.
            stopOutput();
            seek(m_heard);
        }
        // Also at an end: stopped by the user, the device is at none.
        if (m_device)
            setMode(TCdMode::Stopped);
        return;
    case Command::Play:
        play();
        return;
    case Command::Resume:
        // Resuming only works on a paused device; otherwise it plays.
        if (m_mode == TCdMode::Paused && OutputOpen()) {
            pauseOutput(false);
            setMode(TCdMode::Playing);
        } else {
            play();
        }
        return;
    case Command::PauseOrResume:
        if (m_mode == TCdMode::Playing)
            pause();
        else if (m_mode == TCdMode::Paused)
            serve({Command::Resume, {}, 0});
        return;
    case Command::Seek:
        if (m_device) {
            // A paused track stays paused at its new place, its output held
            // open for the resume; otherwise the device stands stopped there.
            const bool paused = m_mode == TCdMode::Paused && OutputOpen();
            m_positioned = seek(msfSectors(quint32(command.value)));
            setMode(paused && m_positioned ? TCdMode::Paused : TCdMode::Stopped);
        }
        return;
    case Command::SeekTrack:
        if (m_device) {
            const CdDiscTrack* track = m_disc.track(qint32(command.value));
            m_positioned = track && seek(track->start);
            setMode(TCdMode::Stopped);
            if (!track)
                fail(cdNoTrackError(m_disc, qint32(command.value)), false);
        }
        return;
    case Command::EndWithTrack:
        setEndTrack(qint32(command.value));
        return;
    case Command::Quit:
        return;
    }
}

void TCdPlayer::open(const QString& source)
{
    close();
    if (const QString problem = cdSourceProblem(source); !problem.isEmpty()) {
        fail(problem, true);
        return;
    }
    QString log;
    CdioLogScope scope(log);
    auto device = std::make_unique<Device>();
    CdDisc disc;
    QString error;
    device->cdio = openSource(source, device->redirect, error, log);
    if (!device->cdio) {
        fail(error.isEmpty() ? cdOpenError(source, log) : error, true);
        return;
    }
    if (!readDisc(device->cdio, source, disc, error)) {
        fail(error, true);
        return;
    }
    const driver_id_t driver = cdio_get_driver_id(device->cdio);
    const bool image = driver == DRIVER_BINCUE || driver == DRIVER_CDRDAO || driver == DRIVER_NRG;
    if (!image) {
        // A real drive: read through paranoia, which re-reads and lines up
        // what the drive gets wrong, but skips what it cannot read rather
        // than stall the sound for ever.
        device->drive = cdio_cddap_identify_cdio(device->cdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (device->drive && cdio_cddap_open(device->drive) == 0) {
            device->paranoia = cdio_paranoia_init(device->drive);
            cdio_paranoia_modeset(device->paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        }
    }
    m_device = device.release();
    m_end = 0;
    for (const CdDiscTrack& t : disc.tracks)
        m_end = std::max(m_end, t.start + t.sectors);
    m_next = disc.tracks.front().start;
    m_positioned = true;
    std::lock_guard lock(m_stateMutex);
    m_disc = std::move(disc);
    m_endTrack = 0;
    m_stopAt = m_end;
    m_open = true;
    m_mode = TCdMode::Stopped;
    m_ended = false;
    m_heard = m_next;
}

void TCdPlayer::setEndTrack(qint32 track)
{
    // Told before the disc is open, or for a track it does not hold: the
    // disc plays on to its end, as without an end.
    const CdDiscTrack* t = m_disc.track(track);
    m_endTrack = t ? track : 0;
    m_stopAt = t ? t->start + t->sectors : m_end;
}

void TCdPlayer::close()
{
    stopOutput();
    delete std::exchange(m_device, nullptr);
    std::lock_guard lock(m_stateMutex);
    m_open = false;
    m_mode = TCdMode::NotReady;
    m_disc = CdDisc{};
    m_heard = 0;
    m_ended = false;
    m_endTrack = 0;
    m_stopAt = 0;
}

void TCdPlayer::play()
{
    if (!m_device || !m_positioned)
        return;
    // At the end of the disc a play starts it over; at the end of the
    // track playing was to end with, that track.
    if (m_next >= m_stopAt && m_heard >= m_stopAt) {
        const CdDiscTrack* track = m_disc.track(m_endTrack);
        seek(track ? track->start : m_disc.tracks.front().start);
    }
    if (!OutputOpen()) {
        QString error;
        if (!startOutput(error)) {
            if (!error.isEmpty())
                fail(error, false);
            return;
        }
    }
    setMode(TCdMode::Playing);
    fill();
    pauseOutput(false);
}

void TCdPlayer::pause()
{
    pauseOutput(true);
    setMode(TCdMode::Paused);
}

bool TCdPlayer::seek(qint32 sector)
{
    if (!m_device || sector < 0 || sector >= m_end)
        return false;
    clearOutput();
    // A seek leaves the device stopped there, silent until the next play.
    pauseOutput(true);
    m_next = sector;
    std::lock_guard lock(m_stateMutex);
    m_heard = sector;
    return true;
}

void TCdPlayer::fill()
{
    if (!m_device || m_mode != TCdMode::Playing)
        return;
    qint64 queued = queuedFrames();
    const auto queuedSectors = [&] { return qint32(queued / kCdFramesPerSector); };
    std::vector<int16_t> chunk(size_t(kReadSectors) * kCdSectorBytes / 2);
    while (queuedSectors() < kAheadSectors && m_next < m_stopAt) {
        // Only audio tracks are read: a data track between them would
        // reach the speakers as loud noise. It is passed over, as a CD
        // player goes on with the next audio track.
        qint32 trackEnd = m_end;
        m_next = nextAudioSector(m_next, trackEnd);
        if (m_next >= m_stopAt)
            break;
        // Not a sector past the end: the next track's sound never reaches
        // the output when playing is to end with this one.
        trackEnd = std::min(trackEnd, m_stopAt);
        const qint32 count = std::min(kReadSectors, trackEnd - m_next);
        if (!m_device->read(m_next, count, chunk.data())) {
            // A disc taken out, a damaged image: the device stops, as it
            // does at the end of the disc.
            qWarning("CD: cannot read sector %d of \"%s\"", m_next, qPrintable(m_disc.source));
            stopOutput();
            std::lock_guard lock(m_stateMutex);
            m_heard = m_next;
            m_mode = TCdMode::Stopped;
            return;
        }
        if (!writeOutput(chunk.data(), qint64(count) * kCdFramesPerSector))
            return; // closed meanwhile: the close that comes next ends this
        m_next += count;
        queued += qint64(count) * kCdFramesPerSector;
    }
    const qint32 heard = audioSectorBefore(m_next, queuedSectors());
    bool ended = false;
    {
        std::lock_guard lock(m_stateMutex);
        m_heard = heard;
        if (queued == 0 && m_next >= m_stopAt) {
            m_mode = TCdMode::Stopped;
            m_ended = true;
            ended = true;
        }
    }
    if (ended)
        stopOutput();
}

qint32 TCdPlayer::nextAudioSector(qint32 sector, qint32& trackEnd) const
{
    for (const CdDiscTrack& t : m_disc.tracks) {
        if (sector < t.start + t.sectors) {
            trackEnd = t.start + t.sectors;
            return std::max(sector, t.start);
        }
    }
    return m_end;
}

qint32 TCdPlayer::audioSectorBefore(qint32 sector, qint32 count) const
{
    // The sound queued for the output is audio read in disc order, so the
    // listener is that many audio sectors back, data tracks not counted.
    for (auto t = m_disc.tracks.rbegin(); t != m_disc.tracks.rend() && count > 0; ++t) {
        if (t->start >= sector)
            continue;
        const qint32 top = std::min(sector, t->start + t->sectors);
        if (top - t->start >= count)
            return top - count;
        count -= top - t->start;
        sector = t->start;
    }
    return sector;
}

bool TCdPlayer::startOutput(QString& error)
{
    std::lock_guard lock(m_outputMutex);
    if (m_outputBarred)
        return false; // closed meanwhile: the close that comes next ends this
    if (!m_stream.IsValid()) {
        error = QStringLiteral("There is no audio output for the CD");
        return false;
    }
    // The disc's stream replaces whatever the output played (the decoder
    // gave it up when the disc started): one output, one sound at a time.
    m_stream.SetLevel(m_level);
    if (const int result = m_stream.Open(); result < 0) {
        error = QStringLiteral("Cannot open the audio output (error %1)").arg(result);
        return false;
    }
    m_writtenFrames = 0;
    m_outputLive = true;
    return true;
}

void TCdPlayer::closeOutputLocked()
{
    if (!m_outputLive)
        return;
    // Closes the stream only while it is the output's input: a file started
    // since is left playing.
    m_stream.Close();
    m_outputLive = false;
}

void TCdPlayer::stopOutput()
{
    std::lock_guard lock(m_outputMutex);
    closeOutputLocked();
}

void TCdPlayer::pauseOutput(bool paused)
{
    std::lock_guard lock(m_outputMutex);
    if (m_outputLive)
        paused ? m_stream.Pause() : m_stream.Play();
}

qint64 TCdPlayer::queuedFrames() const
{
    std::lock_guard lock(m_outputMutex);
    return m_outputLive ? qint64(m_stream.Queued()) : 0;
}

bool TCdPlayer::writeOutput(const int16_t* samples, qint64 frames)
{
    std::lock_guard lock(m_outputMutex);
    if (!m_outputLive)
        return false;
    // The library holds seconds; the disc keeps a fraction of one ahead.
    const long taken = m_stream.Write(samples, long(frames));
    m_writtenFrames += std::max(0L, taken);
    return taken == frames;
}

void TCdPlayer::clearOutput()
{
    std::lock_guard lock(m_outputMutex);
    if (!m_outputLive)
        return;
    m_writtenFrames = std::max<qint64>(0, m_writtenFrames - m_stream.Queued());
    m_stream.Clear();
}

} // namespace vimbo
