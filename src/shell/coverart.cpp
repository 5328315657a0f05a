#include "shell/coverart.h"

#include "platform/filekinds.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "playlist/id3tags.h"
#include "playlist/vorbiscomments.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace vimbo {

namespace {

// The names looked for beside a track, the first found wins.
const QStringList kCoverNames = {"cover", "folder", "front"};
const QStringList kCoverExtensions = {"jpg", "jpeg", "png"};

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
        size.height() > kLargestCoverSide)
        return {};
    return format == "png" ? QStringLiteral("png") : QStringLiteral("jpg");
}

QString cachedCoverPicture(const TagPicture& picture, const QString& cacheFolder)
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
    const QFileInfo there(path);
    if (there.isFile() && there.size() == bytes.size())
        return path;
    if (!QDir().mkpath(folder) || saveWhole(path, bytes))
        return {};
    return path;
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
