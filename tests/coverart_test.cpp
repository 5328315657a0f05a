// The pictures and album tags the desktop is given for a track: files made
// by the real encoders and taggers, pictures beside tracks, hostile pictures,
// and the search off the caller's thread.
#include "shell/coverart.h"
#include "shell/mprisnowplaying.h"
#include "support/audiofixtures.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vimbo;

namespace {

// Makes any missing parent folders first, so callers can name files in folders not yet made.
// Returns true only if the file opens and every byte is written; a short write gives false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Encodes a 64 x 48 picture of one colour in the given Qt format into memory. The 64 and 48 match
// the width and height that pictureBlock writes into FLAC picture blocks.
QByteArray imageBytes(const QColor& colour, const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of noise, large enough that most of its bytes are image data.
QByteArray noiseBytes(const char* format)
{
    QImage image(200, 150, QImage::Format_RGB32);
    // The fixed seed makes the noise, and so every cut made into these pictures below, the same on
    // each run. Noise barely compresses, so a cut lands inside image data rather than headers.
    QRandomGenerator random(27);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG whose header claims `side` x `side` pixels.
QByteArray jpegClaiming(int side)
{
    QByteArray bytes = imageBytes(Qt::red, "JPG");
    // Finds the start-of-frame marker. Per the JPEG layout the height sits five bytes past the
    // marker and the width seven past it, each two bytes big-endian; both are overwritten with
    // `side`.
    const qsizetype sof = bytes.indexOf("\xff\xc0");
    qToBigEndian<quint16>(quint16(side), bytes.data() + sof + 5);
    qToBigEndian<quint16>(quint16(side), bytes.data() + sof + 7);
    return bytes;
}

// Four-byte big-endian encoding; for example, 3 gives 00 00 00 03.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A FLAC picture block; `claimed` overrides the picture's length.
QByteArray pictureBlock(const QByteArray& image, const QByteArray& mime, quint32 type = 3,
                        qint64 claimed = -1)
{
    // FLAC picture block fields in order: type, MIME length and MIME, description length 4 and
    // "desc", width 64, height 48, depth 24, colour count 0, data length, data. With claimed =
    // size + 1 the length promises one byte more than follows.
    return be32(type) + be32(quint32(mime.size())) + mime + be32(4) + "desc" + be32(64) + be32(48) +
           be32(24) + be32(0) + be32(quint32(claimed < 0 ? image.size() : claimed)) + image;
}

QByteArray flacBlock(quint8 type, const QByteArray& body, bool last)
{
    // FLAC block header: one byte holding the type, with 0x80 marking the last block, then the
    // body length as 24 bits. These are the low three bytes of be32; a 300-byte body gives 00 01
    // 2C.
    return QByteArray(1, char(type | (last ? 0x80 : 0))) + be32(quint32(body.size())).mid(1) + body;
}

// An ID3v2.3 tag of one APIC frame, its sizes as given.
QByteArray apicTag(const QByteArray& mime, const QByteArray& image, qint64 claimedTag = -1)
{
    // APIC data: encoding byte 0, the MIME and its terminator, picture type 3, an empty
    // description ended by a zero, then the image bytes.
    const QByteArray data = QByteArray(1, '\0') + mime + '\0' + char(3) + '\0' + image;
    // ID3v2.3 frame header: the ID, a plain big-endian four-byte size and two zero flag bytes.
    const QByteArray frame = "APIC" + be32(quint32(data.size())) + QByteArray(2, '\0') + data;
    const qint64 size = claimedTag < 0 ? frame.size() : claimedTag;
    QByteArray safe(4, '\0');
    // The tag size is syncsafe, seven bits per byte with the most significant first. A size of 200
    // is 1 * 128 + 72, so it is written as 00 00 01 48.
    for (int i = 0; i < 4; ++i)
        safe[3 - i] = char(size >> (7 * i) & 0x7F);
    // "ID3", version 3, revision 0 and no flags. The embedded zeros need the explicit length of 6.
    return QByteArray("ID3\x03\0\0", 6) + safe + frame;
}

QStringList cachedFiles(const QString& cache)
{
    // Includes hidden entries, so a leftover dot-named temporary file in the covers folder would
    // be counted.
    return QDir(cache + "/covers").entryList(QDir::Files | QDir::Hidden);
}

class CoverArt : public ::testing::Test
{
protected:
    // Pictures taken from tags are expected in the "covers" folder beneath this path.
    QString cache() const { return dir.filePath("cache"); }
    // A folder of its own for a track, so that no cover beside another counts.
    QString folder(const QString& name)
    {
        const QString path = dir.filePath("music/" + name);
        QDir().mkpath(path);
        return path;
    }
    QString wav()
    {
        // Makes the one-second 440 Hz tone once per test and reuses it as the audio for every
        // encoder and copy.
        if (m_wav.isEmpty())
            m_wav = makeToneWav(dir.filePath("tone.wav"), 1, {440});
        return m_wav;
    }

    QTemporaryDir dir;
    // Built afresh for each test. The noise versions exist so that cutting them removes real image
    // data.
    const QByteArray jpeg = imageBytes(Qt::darkBlue, "JPG");
    const QByteArray png = imageBytes(Qt::darkGreen, "PNG");
    const QByteArray noiseJpeg = noiseBytes("JPG");
    const QByteArray noisePng = noiseBytes("PNG");

private:
    QString m_wav;
};

TEST_F(CoverArt, TaggedFilesGiveTheirAlbumAndPictureWrittenOnce)
{
    const QString pics = dir.filePath("pictures");
    ASSERT_TRUE(writeFile(pics + "/a.jpg", jpeg));
    ASSERT_TRUE(writeFile(pics + "/b.png", png));

    const QString mp3 = folder("Mp3") + "/tagged.mp3";
    // lame sets the album and an album-artist frame and embeds a.jpg as the ID3 picture.
    runTool("lame", {"--quiet", "-b", "128", "--tl", "Lame Album", "--tv", "TPE2=Lame Band", "--ti",
                     pics + "/a.jpg", wav(), mp3});
    const QString flac = folder("Flac") + "/tagged.flac";
    runTool("flac", {"--silent", "-f", "-T", "ALBUM=Flac Album", "-T", "albumartist=Flac Band",
                     "-o", flac, wav()});
    // metaflac adds b.png to the FLAC file as a picture block.
    runTool("metaflac", {"--import-picture-from=" + pics + "/b.png", flac});
    const QString ogg = folder("Ogg") + "/tagged.ogg";
    // Vorbis comments carry a picture as base64 of a FLAC picture block, the same layout
    // pictureBlock builds.
    const QString blockComment = "METADATA_BLOCK_PICTURE=" +
                                 QString::fromLatin1(pictureBlock(jpeg, "image/jpeg").toBase64());
    runTool("oggenc", {"--quiet", "-l", "Ogg Album", "-c", "ALBUM ARTIST=Ogg Band", "-c",
                       blockComment, "-o", ogg, wav()});
    const QString opus = folder("Opus") + "/tagged.opus";
    runTool("opusenc", {"--quiet", "--album", "Opus Album", "--comment", "AlbumArtist=Opus Band",
                        "--picture", pics + "/b.png", wav(), opus});
    // An untagged MP3; the cases below expect its album to come from its folder's name.
    const QString plain = makeMp3(wav(), folder("Folder Name") + "/plain.mp3");
    const QString besideWav = folder("Beside") + "/tone.wav";
    QFile::copy(wav(), besideWav);
    // The name is in upper case, yet the case table expects it to be found beside the WAV.
    ASSERT_TRUE(writeFile(folder("Beside") + "/Cover.JPG", jpeg));
    // The .cda file is never written. Its folder holds cover.jpg, yet the case table expects no
    // picture for it, only the folder name as album.
    const QString cd = folder("Disc") + "/Track01.cda";
    ASSERT_TRUE(writeFile(folder("Disc") + "/cover.jpg", jpeg));

    const struct
    {
        QString path;
        const char* album;
        const char* albumArtist;
        QByteArray cached; // the picture in the cache, or
        QString beside;    // the picture beside the track, or neither
    } cases[] = {
        {mp3, "Lame Album", "Lame Band", jpeg, {}},
        {flac, "Flac Album", "Flac Band", png, {}},
        {ogg, "Ogg Album", "Ogg Band", jpeg, {}},
        {opus, "Opus Album", "Opus Band", png, {}},
        {plain, "Folder Name", "", {}, {}},
        {besideWav, "Beside", "", {}, folder("Beside") + "/Cover.JPG"},
        {cd, "Disc", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        // A new player object for each case, so no track or album is carried over from the one
        // before.
        MprisNowPlaying now;
        now.TrackStarted(1, c.path, {});
        EXPECT_EQ(now.Track().album, c.album);
        EXPECT_EQ(now.Track().albumArtist, c.albumArtist);
        const QString art = findCoverPicture(c.path, cache());
        if (!c.cached.isEmpty()) {
            // A tagged track's picture is copied into the cache, and the path returned is the
            // copy, byte for byte the embedded image.
            EXPECT_EQ(QFileInfo(art).absolutePath(), QDir(cache() + "/covers").absolutePath());
            EXPECT_EQ(readAll(art), c.cached);
        } else {
            EXPECT_EQ(art, c.beside);
        }
    }
    // Four tracks, two pictures: each written once, whole, and nothing else left there.
    const QStringList files = cachedFiles(cache());
    // The MP3 and Ogg share `jpeg` and the FLAC and Opus share `png`. Equal bytes must map to one
    // cached file, giving exactly two files and no temporary left beside them.
    EXPECT_EQ(files.size(), 2) << qPrintable(files.join(", "));
    EXPECT_EQ(files.filter(".png").size(), 1);
    EXPECT_EQ(files.filter(".jpg").size(), 1);
}

TEST_F(CoverArt, HostilePicturesGiveNoArtAndWriteNothing)
{
    const QByteArray notAnImage = "just some text, no picture at all";
    // Qt can decode this BMP, yet the case below expects it refused, since only JPEG and PNG
    // count.
    QByteArray bmp = imageBytes(Qt::gray, "BMP");
    // Each case is written as the whole track file, with the given extension. Every one must give
    // no picture.
    const struct
    {
        const char* name;
        QByteArray bytes; // written as the track
        const char* extension;
    } cases[] = {
        {"ID3: a link in place of a picture", apicTag("-->", "http://example.invalid/c.jpg"),
         "mp3"},
        {"ID3: bytes that are no image", apicTag("image/jpeg", notAnImage), "mp3"},
        {"ID3: a picture said to be text", apicTag("text/plain", jpeg), "mp3"},
        {"ID3: a header claiming 60000 x 60000", apicTag("image/jpeg", jpegClaiming(60000)), "mp3"},
        {"ID3: an image Qt reads but no desktop is promised", apicTag("image/bmp", bmp), "mp3"},
        {"ID3: the frame cut short by the file's end", apicTag("image/jpeg", jpeg).chopped(100),
         "mp3"},
        {"ID3: a tag claiming more than there is",
         apicTag("image/jpeg", jpeg, 0x0FFFFFFF).chopped(20), "mp3"},
        {"FLAC: a picture longer than its block",
         "fLaC" + flacBlock(6, pictureBlock(jpeg, "image/jpeg", 3, jpeg.size() + 1), true), "flac"},
        {"FLAC: a picture's MIME length past the block",
         "fLaC" + flacBlock(6, be32(3) + be32(0x7FFFFFFF) + "image/jpeg", true), "flac"},
        {"ID3: a JPEG cut short", apicTag("image/jpeg", noiseJpeg.left(noiseJpeg.size() * 2 / 3)),
         "mp3"},
        {"ID3: a JPEG without its last bytes", apicTag("image/jpeg", noiseJpeg.chopped(2)), "mp3"},
        {"FLAC: a PNG cut short",
         "fLaC" + flacBlock(6, pictureBlock(noisePng.left(noisePng.size() / 2), "image/png"), true),
         "flac"},
        {"FLAC: a PNG without its end chunk",
         "fLaC" + flacBlock(6, pictureBlock(noisePng.chopped(12), "image/png"), true), "flac"},
        {"FLAC: a block longer than the file",
         "fLaC" + flacBlock(6, pictureBlock(jpeg, "image/jpeg"), true).chopped(50), "flac"},
    };
    for (const auto& c : cases) {
        // Each case gets a folder named after it, so no picture beside another track can answer.
        const QString track = folder(c.name) + "/track." + c.extension;
        ASSERT_TRUE(writeFile(track, c.bytes)) << c.name;
        EXPECT_EQ(findCoverPicture(track, cache()), "") << c.name;
    }
    // An Ogg comment that is no base64.
    const QString ogg = folder("bad base64") + "/track.ogg";
    // oggenc stores the comment as given, so the finder meets a picture field that does not decode
    // as base64.
    runTool("oggenc", {"--quiet", "-c", "METADATA_BLOCK_PICTURE=!!not base64!!", "-o", ogg, wav()});
    EXPECT_EQ(findCoverPicture(ogg, cache()), "");
    // None of the refused pictures may leave anything in the cache, not even part of a file.
    EXPECT_TRUE(cachedFiles(cache()).isEmpty()) << qPrintable(cachedFiles(cache()).join(", "));
}

TEST_F(CoverArt, APictureBesideTheTrackIsARegularFileHoldingAPicture)
{
    // Opening a named pipe for reading blocks until a writer appears, so a finder that opened one
    // would hang.
    const auto fifo = [](const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const struct
    {
        const char* name;
        std::function<bool(const QString& folder)> make;
        const char* expected; // the name found, "" for none
    } cases[] = {
        {"any letter case", [&](const QString& f) { return writeFile(f + "/fOlDeR.JpEg", png); },
         "fOlDeR.JpEg"},
        {"cover before folder before front",
         [&](const QString& f) {
             // All three names are present; expecting COVER.png shows that cover comes before
             // folder and folder before front, whatever the letter case.
             return writeFile(f + "/front.png", png) && writeFile(f + "/folder.jpg", jpeg) &&
                    writeFile(f + "/COVER.png", png);
         },
         "COVER.png"},
        {"a pipe named cover.jpg is passed over",
         [&](const QString& f) {
             return fifo(f + "/cover.jpg") && writeFile(f + "/front.png", png);
         },
         "front.png"},
        {"a folder named cover.jpg is passed over",
         [&](const QString& f) {
             return QDir().mkpath(f + "/cover.jpg") && writeFile(f + "/front.png", png);
         },
         "front.png"},
        {"a cover.jpg that is no picture is passed over",
         [&](const QString& f) {
             return writeFile(f + "/cover.jpg", "<html>") && writeFile(f + "/folder.jpg", jpeg);
         },
         "folder.jpg"},
        {"a cover.jpg cut short is passed over",
         [&](const QString& f) {
             return writeFile(f + "/cover.jpg", noiseJpeg.left(noiseJpeg.size() / 2)) &&
                    writeFile(f + "/folder.png", noisePng);
         },
         "folder.png"},
        {"a JPEG padded after its end",
         [&](const QString& f) {
             // A thousand zero bytes after the JPEG's end still count as a picture.
             return writeFile(f + "/cover.jpg", noiseJpeg + QByteArray(1000, '\0'));
         },
         "cover.jpg"},
        {"a picture claiming absurd dimensions",
         [&](const QString& f) { return writeFile(f + "/cover.jpg", jpegClaiming(60000)); }, ""},
        {"a picture file of more than the largest picture",
         [&](const QString& f) {
             QFile big(f + "/cover.jpg");
             // resize pads the file with zeros to one byte past kLargestTagPicture. This shows the
             // size limit for tag pictures also holds for pictures beside a track.
             return writeFile(big.fileName(), jpeg) && big.resize(kLargestTagPicture + 1);
         },
         ""},
        {"only a pipe", [&](const QString& f) { return fifo(f + "/cover.jpg"); }, ""},
        {"other names", [&](const QString& f) { return writeFile(f + "/back.jpg", jpeg); }, ""},
    };
    for (const auto& c : cases) {
        const QString f = folder(c.name);
        // ASSERT ends the whole test here if a case cannot set up its files.
        ASSERT_TRUE(c.make(f)) << c.name;
        const QString track = f + "/track.wav";
        ASSERT_TRUE(QFile::copy(wav(), track)) << c.name;
        const QString found = findCoverPicture(track, cache());
        // An empty `expected` means no picture is wanted, compared as an empty QString.
        EXPECT_EQ(found, *c.expected ? f + "/" + c.expected : QString()) << c.name;
    }
    // A picture beside a track is returned by its own path and never copied into the cache.
    EXPECT_TRUE(cachedFiles(cache()).isEmpty());
}

TEST_F(CoverArt, TheFinderAnswersOnTheCallersThreadForTheLatestTrackOnly)
{
    const QString first = folder("First") + "/a.wav", second = folder("Second") + "/b.wav";
    QFile::copy(wav(), first);
    QFile::copy(wav(), second);
    ASSERT_TRUE(writeFile(folder("First") + "/cover.jpg", jpeg));
    ASSERT_TRUE(writeFile(folder("Second") + "/cover.png", png));

    CoverArtFinder finder(cache());
    QStringList answers;
    // Each answer must run on the thread that owns the application object, which here is the
    // test's thread.
    const auto answer = [&](const QString& url) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        answers << url;
    };
    // Many starts in a row, as a held Next key makes them: only the last is answered.
    for (int i = 0; i < 20; ++i)
        finder.Find(i % 2 ? second : first, answer);
    finder.Find(second, answer);
    // One whose answer is on its way when the next track starts: the window
    // was busy, its events not yet handled.
    finder.Find(first, answer);
    // The sleep lets the search for `first` finish and post its answer while no events are
    // handled. The Find that follows must make that posted answer be dropped.
    QThread::msleep(300);
    finder.Find(second, answer);
    QElapsedTimer waited;
    // Pumps events for up to ten seconds until some answer arrives.
    for (waited.start(); answers.isEmpty() && waited.elapsed() < 10000;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Time for a stale answer to arrive, were one sent.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    // Exactly one answer is wanted, `second`'s cover as a fully encoded file URL; any stale answer
    // would add a second entry.
    EXPECT_EQ(
        answers,
        QStringList{
            QUrl::fromLocalFile(folder("Second") + "/cover.png").toString(QUrl::FullyEncoded)});

    answers.clear();
    // A folder with no picture is still answered, with an empty string, rather than left without
    // any answer.
    finder.Find(folder("None") + "/c.wav", answer);
    for (waited.start(); answers.isEmpty() && waited.elapsed() < 10000;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answers, QStringList{QString()});
}

// The name the cache gives `bytes`, a JPEG.
QString cacheName(const QByteArray& bytes)
{
    // The name is the SHA-256 of the bytes in hex plus ".jpg", so the same picture always maps to
    // the same 64-character name.
    return QString::fromLatin1(
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
           ".jpg";
}

TEST_F(CoverArt, TheCacheWritesOnlyInItsFolderWhateverCarriesThePicturesName)
{
    const QString covers = cache() + "/covers";
    // The exact path the cache will use for `jpeg`. Each case first puts something else at that
    // path.
    const QString named = covers + "/" + cacheName(jpeg);
    const QString precious = dir.filePath("precious.txt");
    const QByteArray kept = "a file of the user's own";
    // Of the picture's size: a size that matches must not pass for the picture.
    const QByteArray keptAsLong(jpeg.size(), 'k');
    const auto link = [&](const QString& to) { return QFile::link(to, named); };
    const struct
    {
        const char* name;
        std::function<bool()> make;
        // Cases marked true expect a regular file holding the picture in place of whatever was
        // there. A folder at the name is refused and left as it is.
        bool written; // the picture is written in its place, else refused
    } cases[] = {
        {"a link to the user's file", [&] { return writeFile(precious, kept) && link(precious); },
         true},
        {"a link to a file of the picture's size",
         [&] { return writeFile(precious, keptAsLong) && link(precious); }, true},
        {"a link to nothing", [&] { return link(dir.filePath("nowhere/made.jpg")); }, true},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(named).constData(), 0600) == 0; }, true},
        {"a file cut short", [&] { return writeFile(named, jpeg.left(100)); }, true},
        {"a folder", [&] { return QDir().mkpath(named); }, false},
    };
    const QString track = folder("Tagged") + "/track.mp3";
    ASSERT_TRUE(writeFile(track, apicTag("image/jpeg", jpeg)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache and no user file.
        QDir(cache()).removeRecursively();
        QFile::remove(precious);
        ASSERT_TRUE(QDir().mkpath(covers));
        ASSERT_TRUE(c.make());
        const QString before = readAll(precious);
        const QString art = findCoverPicture(track, cache());
        EXPECT_EQ(readAll(precious), before) << "the link's target was written";
        // Following the dangling link would have created its target's folder.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
        if (c.written) {
            EXPECT_EQ(art, named);
            // (A pipe left there would hold a read.)
            ASSERT_TRUE(QFileInfo(named).isFile() && !QFileInfo(named).isSymLink());
            EXPECT_EQ(readAll(named), jpeg);
        } else {
            EXPECT_EQ(art, "");
            EXPECT_TRUE(QFileInfo(named).isDir());
        }
        // Nothing else left behind in the folder.
        EXPECT_EQ(QDir(covers).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot),
                  QStringList{cacheName(jpeg)});
    }

    // The folder itself a link to another: nothing is written there.
    QDir(cache()).removeRecursively();
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(cache()));
    // With the covers folder itself a link elsewhere, the picture is refused and nothing lands in
    // the linked folder.
    ASSERT_TRUE(QFile::link(elsewhere, covers));
    EXPECT_EQ(findCoverPicture(track, cache()), "");
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(CoverArt, TheCacheKeepsThePicturesUsedLastWithinItsLimits)
{
    const QString covers = cache() + "/covers";
    const auto picture = [](int i) {
        // A different hue for each index gives each picture different bytes, and so a different
        // cache name.
        return TagPicture{imageBytes(QColor::fromHsv(i * 30, 200, 200), "JPG"), "image/jpeg", 3};
    };
    const auto age = [&](int i, int seconds) {
        // Sets both the access and modification times `seconds` into the past; a flags value of 0
        // follows links.
        const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        return ::utimensat(
                   AT_FDCWD,
                   QFile::encodeName(covers + "/" + cacheName(picture(i).bytes)).constData(), times,
                   0) == 0;
    };
    // Lists which of pictures 0 to 7 are in the cache, for example "0 2 3".
    const auto held = [&] {
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            if (QFileInfo::exists(covers + "/" + cacheName(picture(i).bytes)))
                names << QString::number(i);
        }
        return names.join(' ');
    };
    // A byte limit of 1 << 30 is far above these pictures, so only the limit of three files
    // matters here.
    const CoverCacheLimits threeFiles{qint64(1) << 30, 3};
    // Written long ago, one after another.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(cachedCoverPicture(picture(i), cache(), threeFiles), "");
        // Picture 0 is aged 3000 s, 1 is aged 2900 s and 2 is aged 2800 s, so 0 starts as the
        // oldest.
        ASSERT_TRUE(age(i, 3000 - i * 100));
    }
    // A user's file linked in is neither counted nor removed with its target.
    const QString precious = dir.filePath("precious.txt");
    ASSERT_TRUE(writeFile(precious, "keep me"));
    ASSERT_TRUE(QFile::link(precious, covers + "/zz-link.jpg"));
    // Nor a file of another name, old as it may be: a person's, or another
    // player's picture still being written.
    for (const char* other : {"/notes.txt", "/.cover-a1b2c3"}) {
        ASSERT_TRUE(writeFile(covers + other, "not a cached picture"));
        // Second 1 of the epoch, older than any cached picture, yet these files must survive the
        // trimming.
        const timespec old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(covers + other).constData(), old, 0), 0);
    }
    // Picture 0 shown again: used now, it stays; the oldest unused goes.
    EXPECT_EQ(cachedCoverPicture(picture(0), cache(), threeFiles),
              covers + "/" + cacheName(picture(0).bytes));
    // The hit makes picture 0 recent, so picture 1 becomes the oldest.
    EXPECT_EQ(held(), "0 1 2") << "a hit removes nothing";
    ASSERT_NE(cachedCoverPicture(picture(3), cache(), threeFiles), "");
    // A fourth picture passes the limit of three, so the oldest, picture 1, is removed.
    EXPECT_EQ(held(), "0 2 3");
    ASSERT_NE(cachedCoverPicture(picture(4), cache(), threeFiles), "");
    // Picture 2, now the oldest, makes way for picture 4.
    EXPECT_EQ(held(), "0 3 4");

    // Bytes count too; the picture just written stays even alone past them.
    ASSERT_NE(cachedCoverPicture(picture(5), cache(), {1, 500}), "");
    EXPECT_EQ(held(), "5");
    // The link's target, the link itself and the files of other names all survive the trimming.
    EXPECT_EQ(readAll(precious), "keep me");
    EXPECT_TRUE(QFileInfo(covers + "/zz-link.jpg").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(covers + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(covers + "/.cover-a1b2c3"));
}

} // namespace
