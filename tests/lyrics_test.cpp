// Lyric files without a window: LRC reading and writing, the look-up of the
// file attached to a track and the line for a position report.
#include "lyrics/lrc.h"
#include "lyrics/lyrics.h"
#include "platform/profile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vimbo;

namespace {

using Lines = QMap<qint32, QString>;

// Each row pairs raw file bytes with the map readLrc should return when keyed in tenths of a
// second. Fractions are cut, not rounded: "[01:02.345]" is 62.345 s, which becomes key 623. Two
// digits after a second colon count as hundredths, so "[00:12:50]" becomes 125. An offset of +500
// ms moves "[00:10.00]" from 100 to 95, and -500 moves it to 105.
TEST(Lrc, TagsOffsetsHeadersAndEncodings)
{
    // name labels the row in failure output, file is the input as bytes, and expected is the
    // key-to-text map in tenths.
    const struct
    {
        const char* name;
        QByteArray file;
        Lines expected;
    } rows[] = {
        {"mm:ss", "[00:12]a", {{120, "a"}}},
        {"mm:ss.x", "[00:12.3]a", {{123, "a"}}},
        {"mm:ss.xx, down to the tenth", "[00:12.34]a", {{123, "a"}}},
        {"mm:ss.xxx", "[01:02.345]a", {{623, "a"}}},
        {"hh:mm:ss.xx", "[01:00:01.50]a", {{36015, "a"}}},
        {"mm:ss:xx, the fraction after a colon", "[00:12:50]a", {{125, "a"}}},
        {"several tags on a line",
         "[00:21.10][00:45.10]Chorus",
         {{211, "Chorus"}, {451, "Chorus"}}},
        {"a positive offset shows lines earlier", "[offset:+500]\n[00:10.00]a", {{95, "a"}}},
        {"a negative offset shows them later", "[offset:-500]\n[00:10.00]a", {{105, "a"}}},
        {"an offset before the start shows at the start", "[offset:2000]\n[00:01.00]a", {{0, "a"}}},
        {"headers and untimed lines",
         "[ar:Someone]\n[ti:Song]\n[al:Album]\n[by:me]\n[length:03:20]\n"
         "plain text\n[00:01.00]a",
         {{10, "a"}}},
        {"word tags",
         "[00:01.00]<00:01.00>Hello <00:01.50>wide <00:02.00>world",
         {{10, "Hello wide world"}}},
        {"a bracket after the time is text", "[00:01.00][Chorus] la", {{10, "[Chorus] la"}}},
        {"empty timed lines", "[00:01.00]\n[00:02.00]  \n[00:03.00]c", {{30, "c"}}},
        {"BOM and CRLF",
         "\xEF\xBB\xBF[00:01.00]caf\xC3\xA9\r\n[00:02.00]b\r\n",
         {{10, QString::fromUtf8("caf\xC3\xA9")}, {20, "b"}}},
        {"CR alone", "[00:01.00]a\r[00:02.00]b\r", {{10, "a"}, {20, "b"}}},
        {"Windows-1252",
         "[00:01.00]\x93hi\x94 \x80",
         {{10, QString::fromUtf8("\xE2\x80\x9Chi\xE2\x80\x9D \xE2\x82\xAC")}}},
        {"lines of one time, in file order",
         "[00:05.00]one\n[00:09.00]x\n[00:05.00]two",
         {{50, "one / two"}, {90, "x"}}},
        {"not text at all", QByteArray("\x00\xFF[\x01]\x00", 6), {}},
        {"a huge time", "[99999:59.99]far\n[00:01.00]a", {{10, "a"}, {59999999, "far"}}},
        {"blanks between tags keep the run",
         "[1:00 ]  [  2:00] text",
         {{600, "text"}, {1200, "text"}}},
        {"blanks inside tags", "[ 00 : 12 . 34 ]a\n[ 1 :00: 01 .5 ]b", {{123, "a"}, {36015, "b"}}},
        {"word tags in square brackets",
         "[00:05.00]hello [00:06.00] world[00:07.5]!",
         {{50, "hello world !"}}},
        {"word tags with blanks, and long ones",
         "[00:05.00]< 00:05.00 >a <1:00:05.20>b [ 00 : 06 ]c",
         {{50, "a b c"}}},
        {"a bracket inside the text that is no time",
         "[00:05.00]la [Chorus] [5] la",
         {{50, "la [Chorus] [5] la"}}},
        {"a line of word tags only", "[00:05.00][00:06.00] <00:07.00>\n[00:08.00]x", {{80, "x"}}},
        {"blanks before a header tag", "[00:05.00] [ar:Someone] la", {{50, "[ar:Someone] la"}}},
    };
    // Every row goes through the same EXPECT_EQ, so SCOPED_TRACE is what tells a failing row
    // apart.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows also fix several rules. Lines with the same key are joined with " / " in file
        // order. Blank timed lines are dropped. An offset that pushes a time below zero lands on
        // key 0. Bytes that are not text give an empty map.
        EXPECT_EQ(readLrc(row.file, kTenthKeyMs), row.expected);
    }
}

// lyricKeyMs picks the key unit from the path alone. A ".cda" name in either case, even inside a
// ".cue" folder, gives kSecondKeyMs. Anything else, including the empty path, gives kTenthKeyMs.
TEST(Lrc, KeysInTheTracksUnitBothWays)
{
    // CD tracks report whole seconds, the decoder tenths.
    EXPECT_EQ(lyricKeyMs("/dev/sr0/Track03.cda"), kSecondKeyMs);
    EXPECT_EQ(lyricKeyMs("/music/disc.cue/TRACK03.CDA"), kSecondKeyMs);
    EXPECT_EQ(lyricKeyMs("/music/a.mp3"), kTenthKeyMs);
    EXPECT_EQ(lyricKeyMs(""), kTenthKeyMs);

    // The same file is read in both units. "[00:00.40]" minus the 0.5 s offset falls below zero
    // and lands on 0. 75.49 s and 75.50 s share second 75, so they are joined, but in tenths they
    // become 754 and 755.
    const QByteArray file = "[offset:+500]\n[00:00.40]start\n[01:15.99]late in 75\n[01:16.00]76";
    EXPECT_EQ(readLrc(file, kSecondKeyMs), (Lines{{0, "start"}, {75, "late in 75 / 76"}}));
    EXPECT_EQ(readLrc(file, kTenthKeyMs), (Lines{{0, "start"}, {754, "late in 75"}, {755, "76"}}));

    // The keys here are in the unit passed to writeLrc. Each key is written as an mm:ss.xx tag and
    // each line ends in CRLF.
    const QList<std::pair<qint32, QString>> lines = {{5, "early"}, {123, "caf\u00e9"}, {36015, ""}};
    const QByteArray tenths = writeLrc(lines, kTenthKeyMs);
    // Minutes are never folded into hours, so 36015 tenths is written as [60:01.50].
    EXPECT_EQ(tenths, QByteArray("[00:00.50]early\r\n[00:12.30]caf\xC3\xA9\r\n[60:01.50]\r\n"));
    // Reading back loses the empty line at 36015, because empty timed lines are dropped on
    // reading.
    EXPECT_EQ(readLrc(tenths, kTenthKeyMs),
              (Lines{{5, "early"}, {123, QString::fromUtf8("caf\xC3\xA9")}}));
    const QByteArray seconds = writeLrc(lines, kSecondKeyMs);
    // The same keys taken as seconds: 123 s is [02:03.00] and 36015 s is [600:15.00].
    EXPECT_EQ(seconds, QByteArray("[00:05.00]early\r\n[02:03.00]caf\xC3\xA9\r\n[600:15.00]\r\n"));
    EXPECT_EQ(readLrc(seconds, kSecondKeyMs),
              (Lines{{5, "early"}, {123, QString::fromUtf8("caf\xC3\xA9")}}));
}

// Each test gets a fresh temporary folder and a LyricLibrary looking at its "Lyrics" subfolder.
class LyricFolder : public ::testing::Test
{
protected:
    // Writes content to "Lyrics/<name>" in the temporary folder and returns the full path of the
    // new file.
    QString lyric(const QString& name, const QByteArray& content)
    {
        return makeFile(dir, "Lyrics/" + name, content);
    }
    // The ".sly" files in the order the folder lists them.
    QStringList listed() const
    {
        // QDir::Unsorted keeps the order the file system returns. Hidden and System make sure no
        // ".sly" file is left out of that order.
        return QDir(dir.filePath("Lyrics"))
            .entryList({"*.sly"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    }

    // dir must be declared before library, since members are built in declaration order and
    // library's initializer calls dir.filePath.
    QTemporaryDir dir;
    LyricLibrary library{dir.filePath("Lyrics")};
};

TEST_F(LyricFolder, TheFirstAttachedFileGivesExactKeysOnly)
{
    const QString song = "/music/Artist/Song.mp3";
    // a.sly mixes key forms. "0121" is a zero-padded key and "200=" has an empty value. Both later
    // show that keys match only as written: 121 finds nothing, and 200 gives "".
    lyric(
        "a.sly",
        "[Timers]\r\n120=first\r\n455=second\r\n0121=padded\r\n200=\r\n[Settings]\r\nAttachedTo=" +
            song.toUtf8() + "\r\n");
    // b.sly lists Settings first and puts blanks around the AttachedTo value, yet it is expected
    // to attach to the same song.
    lyric("b.sly",
          "[Settings]\r\nAttachedTo = " + song.toUtf8() + " \r\n[Timers]\r\n120=other\r\n");
    // c.sly is attached to a path that differs from the song only in the case of its name.
    lyric("c.sly", "[Settings]\r\nAttachedTo=/music/Artist/song.mp3\r\n[Timers]\r\n120=lower\r\n");
    // The name does not end in ".sly", so this file never takes part even though it names the
    // song.
    lyric("d.SLY.txt", "[Settings]\r\nAttachedTo=" + song.toUtf8() + "\r\n");
    // No Settings section, so this file is attached to nothing and its line must never appear.
    lyric("unattached.sly", "[Timers]\r\n120=nobody's\r\n");

    library.TrackStarted(song);
    ASSERT_TRUE(library.LyricsActive());
    // No ranking: whichever of the two the folder lists first.
    const QString first = listed().indexOf("a.sly") < listed().indexOf("b.sly") ? "a.sly" : "b.sly";
    EXPECT_EQ(QFileInfo(library.AttachedLyric()).fileName(), first);
    // Only a.sly's keys are probed. 121 misses because the key was written "0121", 119 and 0 have
    // no key, and 200 holds an empty line.
    if (first == "a.sly") {
        const struct
        {
            qint32 position;
            const char* line;
        } reports[] = {{120, "first"}, {455, "second"}, {121, ""}, {119, ""}, {200, ""}, {0, ""}};
        for (const auto& r : reports)
            EXPECT_EQ(library.LineAt(r.position), r.line) << r.position;
    } else {
        EXPECT_EQ(library.LineAt(120), "other");
    }

    library.TrackStarted("/music/Artist/song.mp3");
    EXPECT_EQ(library.LineAt(120), "lower") << "the name is compared case by case";
    // "SONG.mp3" matches no AttachedTo value case for case, so lyrics go inactive and every lookup
    // gives "".
    library.TrackStarted("/music/Artist/SONG.mp3");
    EXPECT_FALSE(library.LyricsActive());
    EXPECT_EQ(library.LineAt(120), "");
    // An empty track path also leaves the library inactive.
    library.TrackStarted("");
    EXPECT_FALSE(library.LyricsActive());
}

TEST_F(LyricFolder, AnLrcBesideTheTrackAndFilesChangedWhilePlaying)
{
    const QString track = makeFile(dir, "music/Song.mp3", "ID3");
    // An LRC with the track's base name, in the track's folder, is found without any attachment.
    // Its 12.00 s is key 120 in tenths.
    makeFile(dir, "music/Song.lrc", "[ti:Song]\n[00:12.00]beside\n");
    library.TrackStarted(track);
    ASSERT_TRUE(library.LyricsActive());
    EXPECT_EQ(library.LineAt(120), "beside");

    // An attached ".sly" comes first.
    const QString sly = lyric("song.sly", "[Settings]\r\nAttachedTo=" + track.toUtf8() +
                                              "\r\n[Timers]\r\n120=attached\r\n");
    // The new attachment is only looked up when the track starts again. It then wins over the LRC
    // beside the track.
    library.TrackStarted(track);
    EXPECT_EQ(library.AttachedLyric(), sly);
    EXPECT_EQ(library.LineAt(120), "attached");

    // A line written while the track plays is shown from then on.
    EXPECT_EQ(library.LineAt(300), "");
    // This writes straight into the attached file, and LineAt sees the new key without another
    // TrackStarted.
    ASSERT_TRUE(ProfileFile(sly).writeString("Timers", "300", "added later"));
    EXPECT_EQ(library.LineAt(300), "added later");

    // Re-attached elsewhere: the next start of the track no longer finds it.
    ASSERT_TRUE(ProfileFile(sly).writeString("Settings", "AttachedTo", "/elsewhere.mp3"));
    library.TrackStarted(track);
    EXPECT_EQ(library.LineAt(120), "beside");
}

TEST_F(LyricFolder, HostileFilesNeitherCrashNorHideTheRightOne)
{
    // A fixed seed makes every run write the same 256 KiB of noise.
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char& c : noise)
        c = char(rng.bounded(256));
    lyric("noise.sly", noise);
    lyric("empty.sly", "");
    // About 10 MiB of 'x' with no '=' after the Timers header. The file attaches to /big.mp3 but
    // holds no usable line.
    QByteArray huge = "[Settings]\r\nAttachedTo=/big.mp3\r\n[Timers]\r\n";
    huge += QByteArray(10 * 1024 * 1024, 'x');
    lyric("huge.sly", huge);
    // 100000 keys from 0 to 99999, each mapped to "line N". The lookups check the last key and the
    // one just past it.
    QByteArray many = "[Settings]\r\nAttachedTo=/many.mp3\r\n[Timers]\r\n";
    for (int key = 0; key < 100000; ++key)
        many += QByteArray::number(key) + "=line " + QByteArray::number(key) + "\r\n";
    lyric("many.sly", many);
    // An attachment to a path that does not exist must not stop the other files from being found.
    lyric("missing.sly", "[Settings]\r\nAttachedTo=/no/such/file.mp3\r\n");

    library.TrackStarted("/many.mp3");
    EXPECT_EQ(library.LineAt(99999), "line 99999");
    EXPECT_EQ(library.LineAt(100000), "");
    library.TrackStarted("/big.mp3");
    // Lyrics count as active for /big.mp3 even though no key resolves to a line.
    EXPECT_TRUE(library.LyricsActive());
    EXPECT_EQ(library.LineAt(0), "");
    // Whatever AttachedTo extracts from random bytes must stay below 1 MiB.
    EXPECT_EQ(LyricLibrary::AttachedTo(dir.filePath("Lyrics/noise.sly")).size() < 1024 * 1024,
              true);
}

TEST_F(LyricFolder, EveryDecodedKindFindsItsLyricsInTenths)
{
    // An attached ".sly" for one track of a pair, an LRC beside the other:
    // the look-up goes by the table of kinds, whatever the extension's case.
    const char* tracks[] = {"Song.flac", "Tune.OGG", "Old.oga", "Voice.Opus"};
    for (const char* name : tracks) {
        SCOPED_TRACE(name);
        const QString base = QFileInfo(QString::fromUtf8(name)).completeBaseName();
        // Each name is created twice: once in "beside" with an LRC next to it, and once in
        // "attached" with a .sly in the lyric folder pointing at it.
        const QString withLrc = makeFile(dir, "beside/" + QString::fromUtf8(name), "x");
        const QString lrc = makeFile(dir, "beside/" + base + ".lrc", "[00:01.20]beside\n");
        const QString withSly = makeFile(dir, "attached/" + QString::fromUtf8(name), "x");
        lyric(base + ".sly",
              "[Settings]\r\nAttachedTo=" + withSly.toUtf8() + "\r\n[Timers]\r\n12=attached\r\n");

        EXPECT_EQ(lyricKeyMs(withLrc), kTenthKeyMs);
        // AudioFileBeside goes back from the LRC to the track with the same base name in the same
        // folder.
        EXPECT_EQ(LyricLibrary::AudioFileBeside(lrc), withLrc);
        library.TrackStarted(withLrc);
        // "[00:01.20]" becomes 12 tenths, the same key the .sly uses, so one position serves both
        // lookups.
        EXPECT_EQ(library.LineAt(12), "beside");
        library.TrackStarted(withSly);
        EXPECT_EQ(library.LineAt(12), "attached");
    }
}

TEST_F(LyricFolder, AnLrcBesideACdTrackIsReadInSeconds)
{
    // A ".cda" of a folder that names no drive or image plays from the
    // default drive; an LRC may lie in that folder.
    const QString track = dir.filePath("cd/Track03.cda");
    makeFile(dir, "cd/Track03.lrc", "[01:15.90]one minute fifteen\n");
    library.TrackStarted(track);
    ASSERT_TRUE(library.LyricsActive());
    // 75.90 s is keyed in whole seconds as 75. 759, which would be its key in tenths, finds
    // nothing.
    EXPECT_EQ(library.LineAt(75), "one minute fifteen");
    EXPECT_EQ(library.LineAt(759), "");
}

// The import of `lrc` as the user "nobody" when the test runs as root (who
// may write anywhere): the problem it reports, or "made <file name>".
QString importAsAUser(const QString& lrc, const QString& folder)
{
    // Reduces the import to a single string, either the problem or the made name, so that both
    // this process and a child can report it.
    const auto import = [&] {
        const auto made = LyricLibrary::ImportLrc(lrc, folder, [] { return QString(); });
        return made.problem.isEmpty() ? "made " + QFileInfo(made.sly).fileName() : made.problem;
    };
    // When the test is not root, file permissions already apply, so the import runs in this
    // process.
    if (::geteuid() != 0)
        return import();
    // The pipe carries the child's result text back to the parent.
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    // Only the forked child gives up its identity. The parent keeps its own and goes on to restore
    // permissions.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // setgroups and setgid must come before setuid, since an unprivileged process can no
        // longer change its groups. On any failure the child exits with 2 instead of importing
        // with root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // _exit ends the forked copy without running the parent's cleanup. Exit code 3 marks a
        // short write.
        const QByteArray said = import().toUtf8();
        ::_exit(::write(out[1], said.constData(), size_t(said.size())) == said.size() ? 0 : 3);
    }
    ::close(out[1]);
    QByteArray said;
    char buf[4096];
    // The read gets end-of-file only when every write end is closed. That is why the parent closes
    // its own out[1] before reading.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any abnormal or nonzero exit, such as 2 or 3, becomes a single failure text.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(said)
                                                         : "the import as nobody failed";
}

TEST_F(LyricFolder, AnLrcIsImportedUnderAFreeNameInItsTracksUnit)
{
    const QString folder = dir.filePath("Lyrics");
    const QString track = makeFile(dir, "music/Night Song.wav", "RIFF");
    // The times are out of order in the LRC. The import writes them sorted by key, 5 before 10.
    const QString lrc = makeFile(dir, "music/Night Song.lrc", "[00:01.00]one\n[00:00.50]half\n");
    const QString alone = makeFile(dir, "other/Alone.lrc", "[01:15.50]x\n");
    EXPECT_EQ(LyricLibrary::AudioFileBeside(lrc), track);
    // Alone.lrc has no track of its name beside it, so no path is found.
    EXPECT_EQ(LyricLibrary::AudioFileBeside(alone), "");
    int asked = 0;
    QString answer;
    // Counts each question and answers with whatever answer holds, empty by default.
    const auto ask = [&] {
        ++asked;
        return answer;
    };

    // Beside its track: attached to it without a question.
    const auto first = LyricLibrary::ImportLrc(lrc, folder, ask);
    EXPECT_EQ(first.problem, "");
    EXPECT_EQ(first.sly, dir.filePath("Lyrics/Night Song.sly"));
    EXPECT_FALSE(first.renamed);
    EXPECT_EQ(asked, 0);
    QFile f(first.sly);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The made file holds Timers first, then Settings with the track path, all lines ending in
    // CRLF.
    EXPECT_EQ(f.readAll(), "[Timers]\r\n5=half\r\n10=one\r\n[Settings]\r\nAttachedTo=" +
                               track.toUtf8() + "\r\n");
    f.close();
    library.TrackStarted(track);
    EXPECT_EQ(library.AttachedLyric(), first.sly);
    EXPECT_EQ(library.LineAt(5), "half");

    // The same LRC again finds the file it made.
    EXPECT_EQ(LyricLibrary::ImportLrc(lrc, folder, ask).sly, first.sly);
    // Another LRC of that name takes the next free one; nothing is lost.
    makeFile(dir, "Lyrics/Night Song (2).sly", "[Timers]\r\n1=someone else's\r\n");
    const QString other = makeFile(dir, "elsewhere/Night Song.lrc", "[00:09.00]new\n");
    // The elsewhere folder holds no "Night Song" track, so the import asks once. The answer here
    // is empty.
    const auto renamed = LyricLibrary::ImportLrc(other, folder, ask);
    EXPECT_EQ(renamed.sly, dir.filePath("Lyrics/Night Song (3).sly"));
    EXPECT_TRUE(renamed.renamed);
    EXPECT_EQ(asked, 1);
    // "[00:09.00]" is stored under key 90 in tenths.
    EXPECT_EQ(ProfileFile(renamed.sly).readString("Timers", "90"), "new");
    EXPECT_EQ(ProfileFile(first.sly).readString("Timers", "10"), "one");
    EXPECT_EQ(ProfileFile(dir.filePath("Lyrics/Night Song (2).sly")).readString("Timers", "1"),
              "someone else's");

    // Attached by the answer to a CD track: keyed in seconds.
    answer = "/dev/sr0/Track02.cda";
    const auto cd = LyricLibrary::ImportLrc(alone, folder, ask);
    EXPECT_EQ(ProfileFile(cd.sly).entries("Timers"),
              (QList<std::pair<QString, QString>>{{"75", "x"}}));
    EXPECT_EQ(ProfileFile(cd.sly).readString("Settings", "AttachedTo"), answer);

    // What cannot be imported says why, makes nothing and asks nothing.
    asked = 0;
    const struct
    {
        const char* name;
        QString lrc;
        const char* said;
    } bad[] = {
        {"missing", dir.filePath("gone.lrc"), "is not there"},
        {"a folder", QDir(dir.filePath("music")).absolutePath() + "/", "is not a file"},
        {"no timed lines", makeFile(dir, "music/Plain.lrc", "[ar:x]\njust words\n"),
         "holds no timed lines"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        const auto made = LyricLibrary::ImportLrc(row.lrc, folder, ask);
        EXPECT_EQ(made.sly, "");
        EXPECT_TRUE(made.problem.contains(row.said)) << made.problem.toStdString();
    }
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("Lyrics/Plain.sly")));
    EXPECT_FALSE(QFile::exists(dir.filePath("Lyrics/gone.sly")));
}

TEST_F(LyricFolder, AnLrcImportIntoAReadOnlyFolderSaysSo)
{
    // In Qt's permission flags, 0x7755 gives owner and user every right and group and others read
    // and execute, so the switched-to user can reach the files.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)); // open to "nobody"
    const QString lrc = makeFile(dir, "music/Song.lrc", "[00:01.00]one\n");
    QFile::setPermissions(dir.filePath("music"), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(lrc, QFileDevice::Permissions(0x6644));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Lyrics")));
    // 0x5555 grants read and execute to all classes and write to none, which makes the folder
    // read-only.
    QFile::setPermissions(dir.filePath("Lyrics"), QFileDevice::Permissions(0x5555));
    const QString said = importAsAUser(lrc, dir.filePath("Lyrics"));
    // Write access for the owner comes back before the checks, so listed() can read the folder and
    // the temporary folder can be removed.
    QFile::setPermissions(dir.filePath("Lyrics"), QFileDevice::Permissions(0x7700));
    EXPECT_TRUE(said.contains("is read-only")) << said.toStdString();
    EXPECT_EQ(listed(), QStringList{});
    // Where the folder cannot even be made.
    makeFile(dir, "blocked");
    const auto made = LyricLibrary::ImportLrc(lrc, dir.filePath("blocked/Lyrics"), {});
    EXPECT_TRUE(made.problem.contains("cannot be made")) << made.problem.toStdString();
}

} // namespace
