// A real player start with pipes and devices named like its own files in
// its lyric and skin folders and beside the track it plays, and a pipe
// named like a track handed to it.
#include "platform/paths.h"
#include "settings/registry.h"
#include "support/audiofixtures.h"
#include "support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vimbo;

namespace {

void makePipe(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name.toStdString();
}

template <typename Pred> bool eventually(Pred done)
{
    QElapsedTimer t;
    for (t.start(); !done(); QThread::msleep(50)) {
        if (t.elapsed() > 30000)
            return false;
    }
    return true;
}

TEST(SpecialFiles, PipesAndDevicesNamedLikeThePlayersFilesDoNotHoldItUp)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("run"));
    QFile::setPermissions(dir.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto store = RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName);
    RegistryKey settings(store, kSettingsKeyPath);
    settings.writeString("FirstRun2", "no"); // no first-run dialogs to answer
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("VIMBO_CONFIG_DIR", dir.filePath("config"));
    env.insert("VIMBO_DATA_DIR", dir.filePath("data"));
    env.insert("VIMBO_PROGRAM_DIR", dir.filePath("program"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("VIMBO_NP_PORT", "0");

    QDir().mkpath(dir.filePath("music"));
    const QString song = makeToneWav(dir.filePath("music/song.wav"), 5, {440});
    ASSERT_FALSE(song.isEmpty());
    for (const char* name : {"program/Lyrics/x.sly", "program/Lyrics/x.lrc", "program/Skins/x.ssk",
                             "program/Skins/x.bmp", "music/song.lrc", "music/piped.mp3",
                             "music/piped.flac", "music/piped.opus", "music/piped.ogg"})
        makePipe(dir, name);
    // A device gives endless bytes instead of waiting.
    ASSERT_EQ(::symlink("/dev/zero",
                        QFile::encodeName(dir.filePath("program/Lyrics/zero.sly")).constData()),
              0);
    // A lyric file of the song's, read at the start and when the song starts.
    makeFile(dir, "program/Lyrics/song.sly",
             "[Settings]\r\nAttachedTo=" + song.toUtf8() + "\r\n[Timers]\r\n5=la\r\n");

    const auto run = [&](const QStringList& args) {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VIMBO_EXECUTABLE, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    };
    std::unique_ptr<QProcess> player(run({song}));
    // The shown window writes where it stands: the start-up went through,
    // the song started and its lyric file was looked up.
    EXPECT_TRUE(eventually([&] { return settings.valueExists("FormLeft"); }))
        << "the start is held up";
    // Later starts are answered: the player's event loop runs, also after
    // it was handed a pipe named like a track to play.
    // (Its tags are read by each kind's own reader.)
    for (const QString& handed :
         {QString(), dir.filePath("music/piped.mp3"), dir.filePath("music/piped.flac"),
          dir.filePath("music/piped.opus"), dir.filePath("music/piped.ogg"), QString()}) {
        SCOPED_TRACE(handed.toStdString());
        std::unique_ptr<QProcess> second(
            run(handed.isEmpty() ? QStringList() : QStringList{handed}));
        EXPECT_TRUE(second->waitForFinished(30000)) << "the player does not answer";
        EXPECT_EQ(second->exitCode(), 0);
        second->kill();
        second->waitForFinished();
    }
    EXPECT_EQ(player->state(), QProcess::Running);
    player->kill();
    player->waitForFinished();
}

} // namespace
