// Two real player processes: the second hands its argument to the first.
#include "platform/paths.h"
#include "platform/singleinstance.h"
#include "settings/registry.h"
#include "support/audiofixtures.h"
#include "support/encodedfixtures.h"
#include "support/qtprint.h"
#include "support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using namespace vimbo;

namespace {

class HandOverTest : public ::testing::Test
{
protected:
    HandOverTest()
    {
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VIMBO_CONFIG_DIR", dir.filePath("config"));
        env.insert("VIMBO_DATA_DIR", dir.filePath("data"));
        env.insert("VIMBO_PROGRAM_DIR", dir.filePath("program"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("VIMBO_NP_PORT", "0");
        QDir().mkpath(dir.filePath("run"));
        QFile::setPermissions(dir.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings().writeString("FirstRun2", "no"); // no first-run dialogs to answer
    }

    ~HandOverTest() override
    {
        for (QProcess* p : started) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    RegistryKey settings()
    {
        if (!m_store)
            m_store = RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName);
        return RegistryKey(m_store, kSettingsKeyPath);
    }

    QProcess* start(const QStringList& args, const QString& workingDirectory = {})
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(workingDirectory);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VIMBO_EXECUTABLE, args);
        EXPECT_TRUE(p->waitForStarted());
        started.push_back(p);
        return p;
    }

    // Waits until the first instance listens for hand-overs.
    bool waitUntilListening(int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QLocalSocket probe;
            probe.connectToServer(dir.filePath("run/vimbo.sock"));
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Polls `done` while the first instance works through its start-up.
    template <typename Pred> bool eventually(Pred done, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // QProcess learns that a process ended only while it is waited for:
    // a crashed player would still read as running without this.
    static bool stillRunning(QProcess* p)
    {
        return !p->waitForFinished(300) && p->state() == QProcess::Running;
    }

    // A file that exists, so the first instance's rebuild keeps it.
    QString makeFile(const QString& name) { return ::makeFile(dir, name); }

    int runSecond(const QStringList& args, const QString& workingDirectory = {})
    {
        QProcess* p = start(args, workingDirectory);
        EXPECT_TRUE(p->waitForFinished(30000)) << "the second instance did not end";
        return p->exitCode();
    }

    // The pitch of the last quarter second SDL's disk driver wrote to
    // `recording` (16-bit stereo at `rate`), by its rising zero crossings.
    static double lastHeardHz(const QString& recording, int rate)
    {
        QFile heard(recording);
        const QByteArray pcm = heard.open(QIODevice::ReadOnly) ? heard.readAll() : QByteArray();
        const qsizetype frames = rate / 4;
        if (pcm.size() < frames * 4)
            return 0.0;
        const auto* s =
            reinterpret_cast<const qint16*>(pcm.constData() + pcm.size() / 4 * 4) - frames * 2;
        int rising = 0, loudest = 0;
        for (qsizetype i = 1; i < frames; ++i) {
            rising += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
            loudest = std::max(loudest, std::abs(int(s[2 * i])));
        }
        return loudest > 200 ? rising * 4.0 : 0.0;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    std::vector<QProcess*> started;

private:
    std::shared_ptr<RegistryDatabase> m_store;
};

TEST_F(HandOverTest, SecondStartWithAndWithoutAFile)
{
    QProcess* first = start({});
    ASSERT_TRUE(waitUntilListening());
    EXPECT_EQ(settings().readString("Opened"), "");

    EXPECT_EQ(runSecond({}), 0);
    EXPECT_EQ(settings().readString("Opened"), "");
    EXPECT_EQ(settings().readInteger("LastPlItem"), 0) << "the playlist is unchanged";

    const QString song = makeFile("my songs/song one.mp3");
    EXPECT_EQ(runSecond({song, "ignored.mp3"}), 0);
    // Taken in at once, or right after the first instance's start-up.
    EXPECT_TRUE(eventually([&] { return settings().readInteger("LastPlItem") == 1; }));
    EXPECT_EQ(settings().readString("Opened"), song);
    EXPECT_EQ(RegistryKey(settings().database(), kPlaylistKeyPath).readString("1"), song);

    EXPECT_TRUE(stillRunning(first));
}

TEST_F(HandOverTest, FirstStartTakesItsOwnArgument)
{
    const QString song = makeFile("song.wav");
    start({song});
    ASSERT_TRUE(eventually([&] { return settings().readString("Opened") == song; }));
    EXPECT_EQ(RegistryKey(settings().database(), kPlaylistKeyPath).readString("1"), song);
}

TEST_F(HandOverTest, EveryFileOfAStartReachesThePlaylist)
{
    // As a file manager starts the player with all the files it opens.
    const QStringList atStart{makeFile("a/one.mp3"), makeFile("a/two.wav"),
                              makeFile("b/three.mp3")};
    QProcess* first = start(atStart);
    ASSERT_TRUE(waitUntilListening());
    const RegistryKey entries(settings().database(), kPlaylistKeyPath);
    const auto stored = [&] {
        QStringList paths;
        for (qint32 i = 1; i <= settings().readInteger("LastPlItem"); ++i)
            paths << entries.readString(QString::number(i));
        return paths;
    };
    ASSERT_TRUE(eventually([&] { return stored().size() == 3; }))
        << stored().join('\n').toStdString();
    EXPECT_EQ(stored(), atStart);
    EXPECT_EQ(settings().readString("Opened"), atStart[0]) << "the first is the one handed to play";

    // A second start hands all of its files over, in order, after those.
    const QStringList later{makeFile("c/four.mp3"), makeFile("c/five.wav")};
    EXPECT_EQ(runSecond(later), 0);
    EXPECT_EQ(settings().readString("Opened"), later[0]);
    EXPECT_TRUE(eventually([&] { return stored().size() == 5; }))
        << stored().join('\n').toStdString();
    QStringList all = stored();
    all.sort();
    QStringList expected = atStart + later;
    expected.sort();
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(stillRunning(first));
}

TEST_F(HandOverTest, RelativePathsAreStoredInFull)
{
    const QString first = makeFile("first folder/song.mp3");
    const QString second = makeFile("second folder/sub/other.wav");
    start({"song.mp3"}, dir.filePath("first folder"));
    ASSERT_TRUE(waitUntilListening());
    EXPECT_TRUE(eventually([&] { return settings().readString("Opened") == first; }))
        << settings().readString("Opened").toStdString();

    EXPECT_EQ(runSecond({"./sub/../sub/other.wav"}, dir.filePath("second folder")), 0);
    EXPECT_TRUE(eventually([&] { return settings().readInteger("LastPlItem") == 2; }));
    EXPECT_EQ(settings().readString("Opened"), second);
    // Both outlived the rebuild that followed the hand-over.
    const RegistryKey entries(settings().database(), kPlaylistKeyPath);
    EXPECT_EQ(entries.readString("1"), first);
    EXPECT_EQ(entries.readString("2"), second);
}

TEST_F(HandOverTest, WindowOpensOnThePrimaryScreenWhereverItLies)
{
    // The primary screen (the first) lies right of and below a second one at the origin.
    QFile screens(dir.filePath("screens.json"));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    screens.write(
        R"({"screens": [{"name": "primary", "x": 1024, "y": 100, "width": 1280, "height": 1024},
                                  {"name": "side", "x": 0, "y": 0, "width": 1024, "height": 768}]})");
    screens.close();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName());
    start({});
    // The shown window writes where it stands.
    ASSERT_TRUE(eventually([&] { return settings().valueExists("FormLeft"); }));
    EXPECT_EQ(settings().readInteger("FormLeft"), 1024 + 640 - 224);
    EXPECT_EQ(settings().readInteger("FormTop"), 100 + 512 - 144);
}

TEST_F(HandOverTest, SocketOfACrashedPlayerIsTakenOver)
{
    QProcess* crashed = start({});
    ASSERT_TRUE(waitUntilListening());
    ::kill(pid_t(crashed->processId()), SIGKILL);
    crashed->waitForFinished();
    ASSERT_TRUE(QFile::exists(dir.filePath("run/vimbo.sock")))
        << "a killed player leaves its socket";

    QProcess* next = start({});
    ASSERT_TRUE(waitUntilListening());
    EXPECT_TRUE(stillRunning(next)) << "the new player must not hand over to a dead one";
    EXPECT_EQ(runSecond({makeFile("after.mp3")}), 0);
    EXPECT_TRUE(eventually([&] { return settings().readInteger("LastPlItem") == 1; }));
    EXPECT_EQ(QFileInfo(dir.filePath("run/vimbo.sock")).permissions() &
                  (QFile::ReadOther | QFile::WriteOther),
              0)
        << "only the user may talk to the player";
}

TEST_F(HandOverTest, AFileHandedToAPlayerThatEndsWithoutTakingItInIsPlayedByTheSecondStart)
{
    // The running player is held while the second start's request waits in
    // its socket, and then ends: killed, or closed by a signal (it may take
    // the request in first). Either way the file reaches the playlist, and a
    // second start without a file that was left unanswered is the player.
    const RegistryKey entries(settings().database(), kPlaylistKeyPath);
    const auto timesListed = [&](const QString& path) {
        int times = 0;
        for (qint32 i = 1; i <= settings().readInteger("LastPlItem"); ++i)
            times += entries.readString(QString::number(i)) == path;
        return times;
    };
    const struct
    {
        int ending;
        bool withFile;
    } cases[] = {{SIGKILL, true}, {SIGTERM, true}, {SIGKILL, false}};
    for (const auto& [ending, withFile] : cases) {
        SCOPED_TRACE(QString("signal %1, %2")
                         .arg(ending)
                         .arg(withFile ? "a file" : "no file")
                         .toStdString());
        QProcess* first = start({});
        ASSERT_TRUE(waitUntilListening());
        const pid_t pid = pid_t(first->processId());
        ::kill(pid, SIGSTOP);
        const QString song = makeFile(QString("song %1 %2.mp3").arg(ending).arg(withFile));
        QProcess* second = start(withFile ? QStringList{song} : QStringList{});
        QThread::msleep(500); // connected, its request written
        ::kill(pid, ending);
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(first->waitForFinished(10000));
        EXPECT_TRUE(!withFile || eventually([&] { return timesListed(song) > 0; }))
            << "the file was lost";
        if (ending == SIGKILL) {
            EXPECT_TRUE(stillRunning(second)) << "the second start is the player now";
            EXPECT_TRUE(waitUntilListening());
        }
        QThread::msleep(500); // a second entry would be written by now
        EXPECT_EQ(timesListed(song), withFile ? 1 : 0);
        second->kill();
        second->waitForFinished();
    }
}

TEST(SingleInstanceTest, AnEndingPlayerAnswersNothingMoreAndLeavesItsPlaceFree)
{
    QTemporaryDir run;
    SingleInstance first(run.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    QStringList opened;
    first.onOpenFiles = [&](const QStringList& paths) { opened << paths; };
    first.startServing();
    // A second start, in a thread of its own as in a process of its own,
    // connects and asks while the player has not yet looked.
    auto asked = std::async(std::launch::async, [&] {
        SingleInstance second(run.path());
        if (second.claim() != SingleInstance::Role::Second)
            return -1;
        return int(second.sendOpenFiles({"/music/a.mp3"}, 10000));
    });
    QThread::msleep(300);
    first.stopServing();
    while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(asked.get(), int(SingleInstance::Answer::FirstGone));
    EXPECT_TRUE(opened.isEmpty());
    SingleInstance next(run.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::First) << "the ending player's place is free";
}

TEST_F(HandOverTest, TerminationSignalEndsThePlayer)
{
    // The sound library must not take the signal the desktop ends programs with.
    env.insert("SDL_AUDIODRIVER", "dummy");
    const QString wav = makeToneWav(dir.filePath("tone.wav"), 30, {440});
    ASSERT_FALSE(wav.isEmpty());
    QProcess* player = start({wav}); // playing: the sound system is up
    ASSERT_TRUE(waitUntilListening());
    QThread::msleep(1500);
    ::kill(pid_t(player->processId()), SIGTERM);
    EXPECT_TRUE(player->waitForFinished(10000)) << "still running after SIGTERM";
}

TEST_F(HandOverTest, FlacOggAndOpusPlayAtTheirPitchFromTheCommandLineAndASecondStart)
{
    // What the player plays, written by SDL's disk driver as it is heard
    // (16-bit stereo at the file's rate; a new rate starts the file anew).
    const QString recording = dir.filePath("heard.raw");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", recording);
    struct Row
    {
        const char* name;
        Encoded kind;
        int hz;
        int rate; // Opus always decodes at 48 kHz
    };
    const Row rows[] = {{"Song.FLAC", Encoded::Flac, 440, 44100},
                        {"Other.Opus", Encoded::Opus, 1000, 48000},
                        {"third.OGA", Encoded::Vorbis, 2500, 44100}};
    const auto heardHz = [&](int rate) { return lastHeardHz(recording, rate); };
    for (const Row& row : rows) {
        const QString wav = makeToneWav(dir.filePath(QString("%1.wav").arg(row.hz)), 20, {row.hz});
        const QString file = encode(row.kind, wav, dir.filePath(row.name));
        if (&row == rows) {
            start({file});
            ASSERT_TRUE(waitUntilListening());
        } else {
            EXPECT_EQ(runSecond({file}), 0);
        }
        double hz = 0;
        EXPECT_TRUE(eventually(
            [&] {
                hz = heardHz(row.rate);
                return std::abs(hz - row.hz) <= row.hz * 0.02;
            },
            15000))
            << row.name << ": heard " << hz << " Hz, not " << row.hz;
        EXPECT_EQ(settings().readString("Opened"), file);
    }
}

TEST_F(HandOverTest, PlaylistFilesFromTheCommandLineAndASecondStartAddTheirEntriesAndPlayTheFirst)
{
    const QString recording = dir.filePath("heard.raw");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", recording);
    const auto tone = [&](const QString& name, int hz) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        return makeToneWav(dir.filePath(name), 20, {hz});
    };
    const QString a = tone("lists/sub/a 440.wav", 440);
    const QString b = tone("elsewhere/b.wav", 1000);
    const QString c = tone("lists/c%.wav", 2500);
    const QString d = tone("pls/d.wav", 700);
    const QString e = tone("pls/deeper/e.wav", 1800);
    // A file the list names that is gone: left out, the next one plays.
    const QByteArray m3u8 = "\xEF\xBB\xBF#EXTM3U\r\ngone.wav\r\n#EXTINF:20,A\r\nsub\\a 440.wav\r\n"
                            "http://radio.example/live.mp3\r\n" +
                            b.toUtf8() + "\r\nself.m3u8\r\nfile://" +
                            QUrl::fromLocalFile(c).toEncoded().mid(7) + "\r\n";
    const QString list = ::makeFile(dir, "lists/self.m3u8", m3u8);
    const RegistryKey entries(settings().database(), kPlaylistKeyPath);
    // The rebuild after a start sorts the entries by path; which one plays
    // shows the list's own order.
    const auto stored = [&] {
        QStringList paths;
        for (qint32 i = 1; i <= settings().readInteger("LastPlItem"); ++i)
            paths << entries.readString(QString::number(i));
        paths.sort();
        return paths;
    };

    start({list});
    ASSERT_TRUE(waitUntilListening());
    EXPECT_TRUE(eventually([&] {
        return stored() == QStringList{b, c, a};
    })) << stored().join('\n').toStdString();
    double hz = 0;
    EXPECT_TRUE(eventually([&] {
        return std::abs((hz = lastHeardHz(recording, 44100)) - 440) < 9;
    })) << "the list's first entry plays; heard "
        << hz << " Hz";

    const QString pls = ::makeFile(dir, "pls/radio.pls",
                                   "[playlist]\nNumberOfEntries=7\nFile2=deeper/e.wav\n"
                                   "File1=d.wav\nTitle1=D\nVersion=2\n");
    EXPECT_EQ(runSecond({pls}), 0);
    EXPECT_TRUE(eventually([&] {
        return stored() == QStringList{b, c, a, d, e};
    })) << stored().join('\n').toStdString();
    EXPECT_TRUE(eventually([&] {
        return std::abs((hz = lastHeardHz(recording, 44100)) - 700) < 14;
    })) << "the PLS's File1 plays; heard "
        << hz << " Hz";
}

} // namespace
