#include "lyrics.h"

#include "lyrics/lrc.h"
#include "platform/filekinds.h"
#include "platform/profile.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vimbo {

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kAttachedTo = QStringLiteral("AttachedTo");
const QString kTimers = QStringLiteral("Timers");

constexpr qint64 kLargestLyricFile = LyricLibrary::kLargestLyricFile;
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!openRegularFile(file, path) || file.size() > kLargestLyricFile)
        return {};
    return file.readAll();
}

QString withoutExtension(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? info.path() + '/' + name.left(dot) : path;
}

// The file beside `path` with the same name before its extension whose kind
// `wanted` accepts ("Song.LRC" beside "Song.mp3"): the extensions of each
// kind in lower case first, then any case.
template <typename Wanted> QString fileBeside(const QString& path, Wanted wanted)
{
    const QString base = withoutExtension(path);
    for (const FileKindInfo& k : fileKinds()) {
        const QString candidate = base + QLatin1String(k.extension);
        if (wanted(k.kind) && candidate != path && QFileInfo(candidate).isFile())
            return candidate;
    }
    const QFileInfo info(base);
    const QString stem = info.fileName() + '.';
    const QDir folder = info.dir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // "Song.x.mp3" is not beside "Song.lrc".
        if (!name.startsWith(stem) || name.indexOf('.', stem.size()) >= 0 || !wanted(kindOf(name)))
            continue;
        const QString candidate = folder.filePath(name);
        if (candidate != path && QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

// How many names an import tries: "Song", "Song (2)" ... "Song (999)".
constexpr int kImportNames = 999;

// Why the LRC file at `path` cannot be imported ("" when it can), its bytes
// in `bytes`.
QString readLrcToImport(const QString& path, QByteArray& bytes)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // Only a regular file: reading a pipe or a device could wait for ever.
    if (!info.isFile())
        return QStringLiteral("The LRC file \"%1\" is not there, or is not a file.").arg(shown);
    if (info.size() > kLargestLyricFile)
        return QStringLiteral("\"%1\" is too large to be a lyric file.").arg(shown);
    QFile file(path);
    if (!openRegularFile(file, path))
        return QStringLiteral("The LRC file \"%1\" cannot be read: %2")
            .arg(shown, file.errorString());
    bytes = file.readAll();
    return {};
}

// Why no lyric file can be made in `folder` ("" when one can).
QString folderProblem(const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QDir().mkpath(folder))
        return QStringLiteral("The lyric folder \"%1\" cannot be made.").arg(shown);
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral(
                   "The lyric folder \"%1\" is read-only: nothing can be imported into it.")
            .arg(shown);
    return {};
}

// A lyric file of `lines`, attached to `track`: written in one go, lines in
// time order and "Settings" after them, as the generator leaves a file once
// it is attached.
QByteArray slyContent(const QMap<qint32, QString>& lines, const QString& track)
{
    QByteArray content = "[Timers]\r\n";
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        content += QString::number(it.key()).toUtf8() + '=' + it.value().toUtf8() + "\r\n";
    // A name with a line break cannot be stored; the attach dialog asks instead.
    const bool storable = !track.contains('\n') && !track.contains('\r');
    content += "[Settings]\r\nAttachedTo=" + (storable ? track.toUtf8() : QByteArray()) + "\r\n";
    return content;
}

} // namespace

LyricLines LyricLines::FromProfile(const ProfileFile& file)
{
    LyricLines lines;
    const auto entries = file.entries(kTimers);
    lines.m_lines.reserve(entries.size());
    for (const auto& [key, value] : entries)
        lines.m_lines.insert(key, value);
    return lines;
}

LyricLines LyricLines::FromLrc(const QByteArray& bytes, qint64 keyMs)
{
    LyricLines lines;
    const QMap<qint32, QString> timed = readLrc(bytes, keyMs);
    for (auto it = timed.cbegin(); it != timed.cend(); ++it)
        lines.m_lines.insert(QString::number(it.key()), it.value());
    return lines;
}

QString LyricLibrary::AttachedTo(const QString& lyricFile)
{
    if (QFileInfo(lyricFile).size() > kLargestLyricFile)
        return {};
    return ProfileFile(lyricFile).readString(kSettings, kAttachedTo);
}

QString LyricLibrary::attachedToOf(const QString& file)
{
    const QFileInfo info(file);
    Known& known = m_known[file];
    const QDateTime modified = info.lastModified();
    if (known.size != info.size() || known.modified != modified) {
        known.modified = modified;
        known.size = info.size();
        known.attachedTo = AttachedTo(file);
    }
    return known.attachedTo;
}

void LyricLibrary::TrackStarted(const QString& path)
{
    m_active = false;
    m_attached.clear();
    m_lines = {};
    m_lrc = false;
    if (path.isEmpty())
        return; // nothing started; an unattached lyric file is attached to nothing
    const QDir folder(m_folder);
    for (const QString& name : regularFilesIn(m_folder, {QStringLiteral("*.sly")})) {
        const QString file = folder.filePath(name);
        if (attachedToOf(file) == path) {
            m_active = true;
            m_attached = file;
            break;
        }
    }
    if (!m_active && QFileInfo(path).isAbsolute()) {
        const QString beside = fileBeside(path, [](FileKind k) { return k == FileKind::Lrc; });
        if (!beside.isEmpty()) {
            m_active = true;
            m_attached = beside;
            m_lrc = true;
            m_lrcKeyMs = lyricKeyMs(path);
        }
    }
    if (m_active)
        load();
}

void LyricLibrary::load()
{
    const QFileInfo info(m_attached);
    m_loadedModified = info.lastModified();
    m_loadedSize = info.size();
    if (m_lrc)
        m_lines = LyricLines::FromLrc(readSmallFile(m_attached), m_lrcKeyMs);
    else
        m_lines = m_loadedSize > kLargestLyricFile
                      ? LyricLines()
                      : LyricLines::FromProfile(ProfileFile(m_attached));
}

QString LyricLibrary::LineAt(qint32 position)
{
    if (!m_active)
        return {};
    const QFileInfo info(m_attached);
    if (info.size() != m_loadedSize || info.lastModified() != m_loadedModified)
        load();
    return m_lines.LineAt(position);
}

QString LyricLibrary::AudioFileBeside(const QString& lrcFile)
{
    return fileBeside(lrcFile, isDecoded);
}

LyricLibrary::LrcImport LyricLibrary::ImportLrc(const QString& lrcFile, const QString& folder,
                                                const std::function<QString()>& askTrack)
{
    const QString shownLrc = QDir::toNativeSeparators(lrcFile);
    QByteArray bytes;
    if (const QString problem = readLrcToImport(lrcFile, bytes); !problem.isEmpty())
        return {{}, problem};
    if (readLrc(bytes, kTenthKeyMs).isEmpty())
        return {{},
                QStringLiteral("The LRC file \"%1\" holds no timed lines; nothing was imported.")
                    .arg(shownLrc)};
    // Before the question: an answer that cannot be kept is not asked for.
    if (const QString problem = folderProblem(folder); !problem.isEmpty())
        return {{}, problem};
    QString track = AudioFileBeside(lrcFile);
    if (track.isEmpty() && askTrack)
        track = askTrack();
    // The keys are positions of the track the file is attached to.
    const QByteArray content = slyContent(readLrc(bytes, lyricKeyMs(track)), track);
    const QString base = QFileInfo(withoutExtension(lrcFile)).fileName();
    for (int n = 1; n <= kImportNames; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        const QString sly = QDir(folder).filePath(name + QStringLiteral(".sly"));
        const QFileInfo info(sly);
        if (info.exists() || info.isSymLink()) {
            // The same LRC opened again finds what it made the last time.
            if (info.isFile() && info.size() == content.size() && readSmallFile(sly) == content)
                return {sly, {}, n > 1};
            continue;
        }
        if (const auto error = saveWhole(sly, content))
            return {{},
                    QStringLiteral("The lyric file \"%1\" cannot be written: %2")
                        .arg(QDir::toNativeSeparators(sly), *error)};
        return {sly, {}, n > 1};
    }
    return {
        {},
        QStringLiteral("The lyric folder \"%1\" holds too many lyric files named \"%2\" already.")
            .arg(QDir::toNativeSeparators(folder), base)};
}

} // namespace vimbo
