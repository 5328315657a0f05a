// Where the player keeps "Skins/" and "Lyrics/", how an installed player's
// skins reach the user's folder, and which kind of file a path names.
#include "platform/filekinds.h"
#include "platform/paths.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace vimbo;

namespace {

// Each row pairs a path with the kind kindOf must give it. The Unknown rows show that only the
// whole text after the last dot of the file's own name counts, so "fla", "flacc", "mp33",
// "song.opus.part", a folder's extension, no extension and an empty path all give Unknown.
TEST(FileKinds, KindOfIgnoresTheExtensionsCase)
{
    const struct
    {
        const char* path;
        FileKind kind;
    } cases[] = {
        {"/music/a.mp3", FileKind::Mp3},
        {"/music/A.MP3", FileKind::Mp3},
        {"C:\\Music\\Mixed.Wav", FileKind::Wav},
        {"/dev/sr0/Track03.CDA", FileKind::CdTrack},
        {"Look.SsK", FileKind::Skin},
        {"song.SLY", FileKind::Lyrics},
        {"song.Lrc", FileKind::Lrc},
        {"/music/Song.flac", FileKind::Flac},
        {"X.OPUS", FileKind::Opus},
        {"a.Ogg", FileKind::Vorbis},
        {"a.OGA", FileKind::Vorbis},
        {"list.M3U", FileKind::M3u},
        {"list.m3u8", FileKind::M3u8},
        {"radio.Pls", FileKind::Pls},
        {"list.m3u9", FileKind::Unknown},
        {"song.fla", FileKind::Unknown},
        {"song.flacc", FileKind::Unknown},
        {"song.opus.part", FileKind::Unknown},
        {"a.mp3.txt", FileKind::Unknown},
        {"/music/album.mp3/readme", FileKind::Unknown}, // a folder's extension is not the file's
        {"noextension", FileKind::Unknown},
        {"", FileKind::Unknown},
        {"song.mp", FileKind::Unknown},
        {"song.mp33", FileKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(kindOf(QString::fromUtf8(c.path))), int(c.kind)) << c.path;
    // Every row of the table is checked, not only the kinds above: its extension is stored in
    // lower case and is at most kLongestExtension characters long.
    for (const FileKindInfo& k : fileKinds()) {
        EXPECT_EQ(QLatin1String(k.extension), QString::fromLatin1(k.extension).toLower())
            << "the table is lower case";
        EXPECT_LE(int(std::strlen(k.extension)), kLongestExtension) << k.extension;
    }
}

// The rows show the order of the choice. A non-empty override wins. Otherwise an installed layout
// always gives the data folder, writable or not. Otherwise a writable executable folder is kept,
// and a read-only one gives the data folder. Each answer ends in one slash, added when missing:
// "/tmp/p" gives "/tmp/p/".
TEST(ProgramFolder, ChoiceFromTheFacts)
{
    const QString data = "/home/u/.local/share/vimbo/";
    const struct
    {
        const char* name;
        ProgramFolderFacts facts;
        QString want;
    } rows[] = {
        {"writable executable folder", {"", "/opt/vimbo/", true, false, data}, "/opt/vimbo/"},
        {"read-only executable folder", {"", "/opt/vimbo/", false, false, data}, data},
        // Root may write to /usr/bin; one user's skins still do not go there.
        {"installed layout, writable", {"", "/usr/bin/", true, true, data}, data},
        {"installed layout, read-only", {"", "/usr/bin/", false, true, data}, data},
        {"override wins over an installed layout",
         {"/tmp/p", "/usr/bin/", false, true, data},
         "/tmp/p/"},
        {"override wins over a writable folder",
         {"/tmp/p/", "/opt/vimbo/", true, false, data},
         "/tmp/p/"},
        {"folders without a trailing slash get one",
         {"", "/opt/vimbo", true, false, data},
         "/opt/vimbo/"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(chooseProgramFolder(row.facts), row.want) << row.name;
}

// Only usr/bin is both named "bin" and has a share/vimbo/Skins folder beside it under the same
// parent. Each of the other folders lacks one of the two.
TEST(ProgramFolder, InstalledLayoutIsABinFolderBesideTheInstalledSkins)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("usr/bin"));
    QDir().mkpath(dir.filePath("usr/share/vimbo/Skins"));
    QDir().mkpath(dir.filePath("usr/libexec"));
    QDir().mkpath(dir.filePath("build/bin"));
    QDir().mkpath(dir.filePath("other/bin"));
    // The Skins path exists beside other/bin, but as a file, so other/bin is no installed layout.
    makeFile(dir, "other/share/vimbo/Skins"); // a file, not a folder of skins

    // From a bin folder, the shipped skins are found at ../share/vimbo/Skins, given back with a
    // trailing slash.
    EXPECT_EQ(shippedSkinsFolder(dir.filePath("usr/bin/")), dir.filePath("usr/share/vimbo/Skins/"));
    const struct
    {
        const char* folder;
        bool installed;
    } rows[] = {
        {"usr/bin", true},      {"usr/bin/", true},
        {"usr/libexec", false}, // beside the skins, but no "bin"
        {"build/bin", false},   {"other/bin", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isInstalledLayout(dir.filePath(row.folder)), row.installed) << row.folder;
}

// copyMissingSkins copies into the user's folder each shipped file that has no namesake there. It
// gives back a list of failures, which is empty when every copy succeeded.
TEST(ShippedSkins, MissingFilesAreCopiedTheUsersOwnAreKept)
{
    QTemporaryDir dir;
    makeFile(dir, "share/Ember.ssk", "shipped settings");
    makeFile(dir, "share/Ember.bmp", "shipped picture");
    const QString mask = makeFile(dir, "share/Ember.msk", "shipped outline");
    // As a package leaves it: nobody may write to the installed files.
    QFile::setPermissions(mask, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    makeFile(dir, "user/Skins/Ember.ssk", "the user's own settings");
    // A link to a pipe is no skin file: a copy would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    // The link is relative: "../pipe" from share/ reaches the FIFO at the top of the temp folder.
    // Opening a FIFO for reading blocks until a writer comes, so following the link would hang the
    // test.
    ASSERT_EQ(::symlink("../pipe", QFile::encodeName(dir.filePath("share/Piped.ssk")).constData()),
              0);

    EXPECT_TRUE(copyMissingSkins(dir.filePath("share"), dir.filePath("user/Skins")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("user/Skins/Piped.ssk")));
    const auto content = [&](const char* name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(content("user/Skins/Ember.ssk"), "the user's own settings");
    EXPECT_EQ(content("user/Skins/Ember.bmp"), "shipped picture");
    EXPECT_EQ(content("user/Skins/Ember.msk"), "shipped outline");
    // The copy is owner-writable though its source was read-only for everyone, so the source's
    // permission bits are not kept as they are.
    EXPECT_TRUE(QFile::permissions(dir.filePath("user/Skins/Ember.msk")) & QFile::WriteOwner)
        << "the copy is the user's to change";

    // A later start changes nothing, not even a copy the user has edited since.
    makeFile(dir, "user/Skins/Ember.bmp", "edited picture");
    // On this second run every shipped name already exists in the user's folder, so nothing is
    // copied over the edit.
    EXPECT_TRUE(copyMissingSkins(dir.filePath("share"), dir.filePath("user/Skins")).isEmpty());
    EXPECT_EQ(content("user/Skins/Ember.bmp"), "edited picture");
}

// The target folder does not exist, so each copy fails on its own. The failures come in name
// order, Glass.bmp before Glass.ssk.
TEST(ShippedSkins, FailuresAreReportedFileByFile)
{
    QTemporaryDir dir;
    makeFile(dir, "share/Glass.ssk", "s");
    makeFile(dir, "share/Glass.bmp", "b");
    const QStringList failures =
        copyMissingSkins(dir.filePath("share"), dir.filePath("no such folder"));
    ASSERT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains("Glass.bmp")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains("Glass.ssk")) << failures[1].toStdString();
}

// A QDir of an empty path names the current folder. Here that folder holds stray.txt, which would
// land in Skins if the null source were read that way.
TEST(ShippedSkins, NoInstalledFolderCopiesNothing)
{
    // "" must not be read as the current folder.
    QTemporaryDir dir;
    makeFile(dir, "cwd/stray.txt", "not a skin");
    QDir().mkpath(dir.filePath("Skins"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.filePath("cwd"));
    const QStringList failures = copyMissingSkins(QString(), dir.filePath("Skins"));
    // The old current folder is restored right after the call, before any check, so later tests
    // run where they began.
    QDir::setCurrent(before);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(QDir(dir.filePath("Skins")).isEmpty());
}

} // namespace
