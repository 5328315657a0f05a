/*
 * Tests the playlist file reader and writer: playlistEntries turns the raw bytes of an M3U, M3U8
 * or PLS list into full paths of playable files, resolving relative lines against the list's
 * folder. m3uText writes entries as extended M3U, and readPlaylistFile reads a list from disk into
 * paths plus an error text. The table test feeds byte texts straight to the parser, one case at a
 * time. The round trip writes a list to a real file and reads it back. The last test checks that
 * reading stops at a bounded size and entry count and that a pipe is refused rather than waited
 * on.
 */
#include "playlist/playlistfile.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vimbo;

namespace {

// The folder that relative entries in the table test resolve against; "../up.wav" climbs out of it
// to "/music/up.wav", and "sub/../b.ogg" is cleaned to "/music/lists/b.ogg".
const QString kFolder = QStringLiteral("/music/lists");

TEST(PlaylistFile, ListTextsGiveThePlayableFilesInOrder)
{
    // Each case is a list's raw bytes, the kind its extension would give, and the exact paths
    // expected in order; an empty want means the text yields nothing.
    const struct
    {
        const char* what;
        FileKind kind;
        QByteArray text;
        QStringList want;
    } cases[] = {
        {"extended M3U, CRLF, titles and comments skipped",
         FileKind::M3u8,
         "#EXTM3U\r\n#EXTINF:123,Artist - One\r\none.mp3\r\n\r\n# a remark\r\n"
         "#EXTINF:-1,Two\r\n/abs/two.flac\r\n",
         {"/music/lists/one.mp3", "/abs/two.flac"}},
        {"bare lines, LF, relative paths cleaned, blanks around trimmed",
         FileKind::M3u,
         "./a.mp3\n../up.wav\nsub/../b.ogg\n  spaced.opus  \n",
         {"/music/lists/a.mp3", "/music/up.wav", "/music/lists/b.ogg", "/music/lists/spaced.opus"}},
        {"lone CR line ends, no end of line at the end",
         FileKind::M3u,
         "a.mp3\rb.mp3",
         {"/music/lists/a.mp3", "/music/lists/b.mp3"}},
        {"UTF-8 with a byte-order mark",
         FileKind::M3u8,
         "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9.mp3\n",
         {QString::fromUtf8("/music/lists/\xC3\xA9t\xC3\xA9.mp3")}},
        {".m3u in UTF-8",
         FileKind::M3u,
         "caf\xC3\xA9.mp3\n",
         {QString::fromUtf8("/music/lists/caf\xC3\xA9.mp3")}},
        {".m3u in Windows-1252",
         FileKind::M3u,
         "caf\xE9 \x93x\x94.mp3\n",
         {QString::fromUtf8("/music/lists/caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D.mp3")}},
        {".m3u8 that some program wrote in Windows-1252",
         FileKind::M3u8,
         "caf\xE9.mp3\n",
         {QString::fromUtf8("/music/lists/caf\xC3\xA9.mp3")}},
        {"file URLs decoded; other hosts and schemes skipped",
         FileKind::M3u8,
         "file:///m/a%20b%23.mp3\nfile://localhost/m/c.mp3\nFILE:///m/%C3%A9.MP3\n"
         "file://server/m/x.mp3\nhttp://radio.example/stream.mp3\nsmb://nas/m/y.mp3\n",
         {"/m/a b#.mp3", "/m/c.mp3", QString::fromUtf8("/m/\xC3\xA9.MP3")}},
        {"Windows paths: relative ones beside the list, drives and shares skipped",
         FileKind::M3u,
         "Sub\\Song.mp3\nC:\\Music\\a.mp3\nd:/b.mp3\n\\\\server\\share\\c.mp3\n",
         {"/music/lists/Sub/Song.mp3"}},
        {"only kinds the player plays: no lists, no lyrics, no unknown",
         FileKind::M3u8,
         "self.m3u8\nother.pls\nnotes.txt\nskin.ssk\nnoext\nD.cda\n/x/y.wav\n",
         {"/music/lists/D.cda", "/x/y.wav"}},
        {"PLS: FileN in N order, NumberOfEntries ignored, other sections and keys skipped",
         FileKind::Pls,
         "[playlist]\nNumberOfEntries=9\nFile10=ten.mp3\nfile2 = two.mp3\nTitle1=x\n"
         "File1=one.mp3\nFile=none.mp3\nFileX=bad.mp3\nFile3=\n[other]\nFile4=skip.mp3\n"
         "[Playlist]\nFILE5=file:///m/five.wav\nVersion=2\n",
         {"/music/lists/one.mp3", "/music/lists/two.mp3", "/m/five.wav", "/music/lists/ten.mp3"}},
        {"PLS without a section header, CRLF",
         FileKind::Pls,
         "File1=a.mp3\r\nFile2=b.mp3\r\n",
         {"/music/lists/a.mp3", "/music/lists/b.mp3"}},
        {"PLS key numbers beyond any integer are skipped",
         FileKind::Pls,
         "[playlist]\nFile99999999999999999999=big.mp3\nFile1=a.mp3\n",
         {"/music/lists/a.mp3"}},
        {"binary noise adds nothing", FileKind::M3u, QByteArray("\0\xFF\x01#\n\x80\x81", 7), {}},
        {"empty", FileKind::Pls, "", {}},
        {"a list of no list kind reads as nothing", FileKind::Mp3, "a.mp3\n", {}},
    };
    // Each case is checked on its own, and what names it in a failure. In the PLS case, keys match
    // in any letter case and with spaces around "=". File1, file2, FILE5 and File10 come out in
    // number order 1, 2, 5, 10, not text order. File3 (empty), File, FileX and the [other]
    // section's File4 add nothing, and a later [Playlist] header takes keys again.
    for (const auto& c : cases)
        EXPECT_EQ(playlistEntries(c.text, c.kind, kFolder), c.want) << c.what;
}

TEST(PlaylistFile, WhatIsWrittenReadsBackAsTheSameFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/lists";
    const QStringList paths = {
        folder + "/sub/a.mp3",
        "/elsewhere/b.flac",
        folder + "/#hash.mp3",            // would be a comment
        folder + "/two\nlines.mp3",       // would be two entries
        folder + "/ lead and trail .wav", // would be trimmed
        folder + "/back\\slash.ogg",      // would be a Windows path
        folder + "/file:x.opus",          // would be a URL
        folder + QString::fromUtf8("/\xC3\xA9t\xC3\xA9 100%.mp3"),
        dir.path() + "/beside/c.mp3", // beside the folder, not beneath it
    };
    // Each title is "Title of " plus the file name, so the newline in one name also ends up inside
    // a title.
    QList<M3uEntry> entries;
    for (const QString& p : paths)
        entries.append({p, "Title of " + QFileInfo(p).fileName()});
    // Paths under folder are written relative to it, as "sub/a.mp3"; the others are written whole,
    // including the one in a sibling folder. The newline in a title comes out as a space, as the
    // check on the EXTINF line shows.
    const QByteArray text = m3uText(entries, folder);
    EXPECT_TRUE(text.startsWith("#EXTM3U\n#EXTINF:-1,Title of a.mp3\nsub/a.mp3\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\n/elsewhere/b.flac\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n" + (dir.path() + "/beside/c.mp3\n").toUtf8()))
        << text.toStdString();
    EXPECT_TRUE(text.contains("#EXTINF:-1,Title of two lines.mp3\n")) << text.toStdString();

    // The list is put in folder itself, so its relative lines resolve back to the very paths
    // written, in the same order, with no error text.
    const QString list = makeFile(dir, "lists/Playlist.m3u8", text);
    const PlaylistFileEntries read = readPlaylistFile(list);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.paths, paths);
}

TEST(PlaylistFile, OnlyABoundedPartOfAHugeListIsReadAndNoFileWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The limit falls inside the last line, just after "song.mp3" of
    // "song.mp3.wav": the cut line must not be read as that other file.
    QByteArray text = "first.mp3\n";
    const QByteArray last = "song.mp3.wav\n";
    // With L as kPlaylistReadLimit: "first.mp3\n" is 10 bytes, then L - 19 '#' and a '\n' end a
    // comment line at byte L - 9. That puts "song.mp3.wav\n" at bytes L - 8 to L + 4, so the first
    // L bytes end with "song.mp3", and only first.mp3 may come back.
    text += QByteArray(kPlaylistReadLimit - text.size() - 8 - 1, '#') + '\n' + last;
    const QString big = makeFile(dir, "big.m3u", text);
    EXPECT_EQ(readPlaylistFile(big).paths, QStringList{dir.path() + "/first.mp3"});
    // Millions of short lines: the first of them, a large playlist's worth.
    const QString many = makeFile(dir, "many.m3u", QByteArray("a.mp3\n").repeated(3000000));
    // 3,000,000 six-byte lines make 18,000,000 bytes; the number of paths read must equal
    // kMostPlaylistEntries exactly.
    EXPECT_EQ(readPlaylistFile(many).paths.size(), kMostPlaylistEntries);

    const QString fifo = dir.filePath("pipe.pls");
    // The named pipe has no writer, so opening it to read would block; the reader must turn it
    // down by its kind and return this error text instead.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readPlaylistFile(fifo).error, "it is no readable file")
        << "a pipe is refused, not waited on";
    // A missing file gives some non-empty error; its wording is not pinned here.
    EXPECT_NE(readPlaylistFile(dir.filePath("missing.m3u")).error, "");
}

} // namespace
