// The picture of a track that the desktop shows beside it (the media
// widget, the lock screen, a notification): the file's own cover picture,
// copied once into the per-user cache folder, else a cover file beside the
// track. Only JPEG and PNG pictures of sane dimensions are offered, told by
// their bytes and judged from their header alone: a picture is never decoded
// here, so a hostile one costs a header's reading at most.
#pragma once

#include "playlist/tagpicture.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

class QIODevice;

namespace vimbo {

// The longest side of a picture offered; a header claiming more is damaged
// or made to exhaust a viewer's memory.
inline constexpr int kLargestCoverSide = 10000;

// "jpg" or "png" when `device` holds such a picture of sane dimensions
// (read from its header) that reaches its end (PNG's IEND chunk last, a
// JPEG's end marker near its end), else "".
QString coverPictureExtension(QIODevice& device);

// How much the "covers" folder keeps: past either figure the pictures not
// used for longest go first.
struct CoverCacheLimits
{
    qint64 bytes = qint64(200) << 20;
    int files = 500;
};

// The file in `cacheFolder`'s "covers" folder holding `picture`, named by a
// hash of its bytes and written whole when not there yet; "" when the bytes
// are no picture offered or cannot be written. Nothing is written outside
// that folder: a link (or pipe) there under the picture's name is replaced,
// never written through. A picture found there is marked as used now; after
// a write the folder is cut back to `limits`, the new picture kept.
QString cachedCoverPicture(const TagPicture& picture, const QString& cacheFolder,
                           const CoverCacheLimits& limits = {});

// Removes the regular files of `coversFolder` used longest ago (by their
// modification time) until the rest are within `limits`; never `keep`.
void pruneCoverCache(const QString& coversFolder, const QString& keep,
                     const CoverCacheLimits& limits);

// The first picture of "cover", "folder" and "front" (".jpg", ".jpeg",
// ".png", in any letter case) in the folder of `trackPath`; "" when none is
// a regular file holding a picture offered.
QString coverBesideTrack(const QString& trackPath);

// The local file of the picture of the track at `trackPath`: its own,
// else one beside it; "" for none, and for CD tracks.
QString findCoverPicture(const QString& trackPath, const QString& cacheFolder);

// Looks for tracks' pictures on a thread of its own, so that a large file or
// a slow disk never holds the caller's thread, and answers for the latest
// track only.
class CoverArtFinder
{
public:
    explicit CoverArtFinder(QString cacheFolder);
    // Waits for the search running, if one is; those not started are dropped.
    ~CoverArtFinder();

    // Looks for the picture of `trackPath`; `found` is called on the thread
    // that called Find (which runs an event loop) with the picture's file://
    // URL, "" for none, unless Find was called again before the answer
    // came: an answer is never given for a track other than the last one.
    void Find(const QString& trackPath, std::function<void(const QString& url)> found);

private:
    const QString m_cacheFolder;
    QObject m_answers; // answers are queued to its thread
    std::atomic<quint64> m_latest{0};
    QThreadPool m_pool;
};

} // namespace vimbo
