#include "shell/coverart.h"

#include "platform/filekinds.h"
#include "platform/regularfile.h"
#include "playlist/id3tags.h"
#include "playlist/vorbiscomments.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vimbo {

namespace {

// The names looked for beside a track, the first found wins.
const QStringList kCoverNames = {"cover", "folder", "front"};
const QStringList kCoverExtensions = {"jpg", "jpeg", "png"};

// How far from its end a JPEG's end marker may be: taggers pad some pictures.
constexpr qint64 kJpegTail = 4096;

// What `path` is itself: a link is told as a link, not as what it leads to.
bool lookAt(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A picture cut short keeps a header that reads well: its last bytes tell.
bool reachesItsEnd(QIODevice& device, const QByteArray& format)
{
    const qint64 size = device.size();
    if (format == "png") {
        static const QByteArray iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
        return size >= iend.size() && device.seek(size - iend.size()) &&
               device.read(iend.size()) == iend;
    }
    const qint64 tail = std::min(size, kJpegTail);
    return device.seek(size - tail) && device.read(tail).contains("\xFF\xD9");
}

// Marks a picture of the cache as used now, so that pruning keeps it.
void touch(const QString& path)
{
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
}

// Writes `bytes` under a new name in `folder`, then renames it to `path`: a
// rename replaces the entry of that name, a link included, and never writes
// where the link leads; a folder of that name makes it fail. Not synced: a
// picture cut short by a power failure has another size than its name's
// bytes and is written again when next asked for, and a sync would hold the
// track's announcement on a busy disk. Readable by the user alone, as the
// temporary file is made: what someone listens to is theirs.
bool writeInto(const QString& folder, const QString& path, const QByteArray& bytes)
{
    QTemporaryFile file(folder + QStringLiteral("/.cover-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

// A tag's MIME type that names something else than an image (ID3's "-->"
// stands for a link to one, not its bytes). An empty one says nothing.
bool namesAnImage(const QString& mime)
{
    const QString type = mime.trimmed().toLower();
    return type.isEmpty() || type.startsWith(QLatin1String("image/")) ||
           type == QLatin1String("jpg") || type == QLatin1String("png");
}

QString pictureFileBeside(const QString& folder)
{
    const QStringList files = regularFilesIn(folder);
    for (const QString& name : kCoverNames) {
        for (const QString& extension : kCoverExtensions) {
            const QString wanted = name + '.' + extension;
            for (const QString& file : files) {
                if (file.compare(wanted, Qt::CaseInsensitive) != 0)
                    continue;
                QFile picture;
                const QString path = QDir(folder).filePath(file);
                if (openRegularFile(picture, path) && picture.size() <= kLargestTagPicture &&
                    !coverPictureExtension(picture).isEmpty())
                    return path;
            }
        }
    }
    return {};
}

} // namespace

QString coverPictureExtension(QIODevice& device)
{
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kLargestCoverSide ||
        size.height() > kLargestCoverSide || !reachesItsEnd(device, format))
        return {};
    return format == "png" ? QStringLiteral("png") : QStringLiteral("jpg");
}

QString cachedCoverPicture(const TagPicture& picture, const QString& cacheFolder,
                           const CoverCacheLimits& limits)
{
    if (picture.isEmpty() || picture.bytes.size() > kLargestTagPicture ||
        !namesAnImage(picture.mime) || cacheFolder.isEmpty())
        return {};
    QByteArray bytes = picture.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QString extension = coverPictureExtension(buffer);
    if (extension.isEmpty())
        return {};
    const QString folder = QDir(cacheFolder).filePath(QStringLiteral("covers"));
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString path = folder + '/' + hash + '.' + extension;
    // Named by its bytes: a file of that name and size holds them already.
    struct stat st = {};
    if (lookAt(path, st) && S_ISREG(st.st_mode) && st.st_size == bytes.size()) {
        touch(path);
        return path;
    }
    // The folder itself a link would send the picture elsewhere.
    if (!QDir().mkpath(folder) || !lookAt(folder, st) || !S_ISDIR(st.st_mode) ||
        !writeInto(folder, path, bytes))
        return {};
    pruneCoverCache(folder, path, limits);
    return path;
}

void pruneCoverCache(const QString& coversFolder, const QString& keep,
                     const CoverCacheLimits& limits)
{
    struct Picture
    {
        QString path;
        qint64 bytes;
        timespec changed;
    };
    QList<Picture> pictures;
    qint64 total = 0;
    // Only the pictures this cache names by their bytes' hash: anything else
    // in the folder (a person's file, a picture still being written under a
    // temporary name) is not the cache's to remove.
    static const QRegularExpression own(QStringLiteral("^[0-9a-f]{64}\\.(jpg|png)$"));
    const QDir dir(coversFolder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!own.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        struct stat st = {};
        if (!lookAt(path, st) || !S_ISREG(st.st_mode) || path == keep)
            continue;
        pictures.append({path, qint64(st.st_size), st.st_mtim});
        total += st.st_size;
    }
    struct stat kept = {};
    if (lookAt(keep, kept) && S_ISREG(kept.st_mode))
        total += kept.st_size;
    qsizetype count = pictures.size() + (S_ISREG(kept.st_mode) ? 1 : 0);
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
        return std::tie(a.changed.tv_sec, a.changed.tv_nsec) <
               std::tie(b.changed.tv_sec, b.changed.tv_nsec);
    });
    for (const Picture& p : pictures) {
        if (total <= limits.bytes && count <= limits.files)
            break;
        if (::unlink(QFile::encodeName(p.path).constData()) == 0) {
            total -= p.bytes;
            --count;
        }
    }
}

QString coverBesideTrack(const QString& trackPath)
{
    return pictureFileBeside(QFileInfo(trackPath).absolutePath());
}

QString findCoverPicture(const QString& trackPath, const QString& cacheFolder)
{
    if (!isDecoded(kindOf(trackPath)))
        return {};
    // As the titles are read: by what the file holds, not by its name.
    TagPicture picture = readVorbisTags(trackPath, TagPictures::Read).picture;
    if (picture.isEmpty())
        picture = readId3Tags(trackPath, TagPictures::Read).picture;
    if (const QString cached = cachedCoverPicture(picture, cacheFolder); !cached.isEmpty())
        return cached;
    return coverBesideTrack(trackPath);
}

CoverArtFinder::CoverArtFinder(QString cacheFolder) : m_cacheFolder(std::move(cacheFolder))
{
    // One search at a time: one superseded before it starts is never run.
    m_pool.setMaxThreadCount(1);
}

CoverArtFinder::~CoverArtFinder()
{
    ++m_latest;
    m_pool.clear();
    m_pool.waitForDone();
}

void CoverArtFinder::Find(const QString& trackPath, std::function<void(const QString&)> found)
{
    const quint64 serial = ++m_latest;
    m_pool.start([this, serial, trackPath, found = std::move(found)] {
        if (serial != m_latest)
            return;
        const QString file = findCoverPicture(trackPath, m_cacheFolder);
        const QString url =
            file.isEmpty() ? QString() : QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded());
        QMetaObject::invokeMethod(
            &m_answers,
            [this, serial, url, found] {
                if (serial == m_latest)
                    found(url);
            },
            Qt::QueuedConnection);
    });
}

} // namespace vimbo
