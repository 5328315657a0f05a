// The player on a session bus of its own, driven by the clients a desktop
// has: playerctl and busctl for commands and properties, and the bus's
// signals read here with QtDBus. The player runs as a process under Xvfb
// (with a tray host, so that it can hide in the tray), and its buttons are
// clicked with xdotool.
#include "settings/registry.h"
#include "skins/skinformat.h"
#include "support/audiofixtures.h"
#include "support/playerprocess.h"
#include "support/xdisplay.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vimbo;

namespace {

const QString kService = "org.mpris.MediaPlayer2.vimbo";
const QString kPath = "/org/mpris/MediaPlayer2";

// Runs the event loop until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer waited;
    for (waited.start(); waited.elapsed() < ms; QThread::msleep(20)) {
        QCoreApplication::processEvents();
        if (done())
            return true;
    }
    return done();
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString playerctl(const QStringList& args)
{
    return run("playerctl", QStringList{"-p", "vimbo"} + args);
}

// The id of the playing track, without the quotes playerctl prints around it.
QString trackId()
{
    return playerctl({"metadata", "mpris:trackid"}).remove('\'');
}

double positionSeconds()
{
    return playerctl({"position"}).toDouble();
}

// The player's Metadata as a client reads it.
QVariantMap busMetadata()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << "org.mpris.MediaPlayer2.Player"
        << "Metadata";
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

// What the player's signals said, in the order they came.
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList changes;         // "PlaybackStatus=Playing", "Metadata=<url>", ...
    QList<QVariantMap> metadata; // every Metadata told, whole
    QList<qlonglong> seeks;

public slots:
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
    {
        for (auto i = changed.begin(); i != changed.end(); ++i) {
            QString value = i.value().toString();
            if (i.key() == "Metadata") {
                const auto told = qdbus_cast<QVariantMap>(i.value().value<QDBusArgument>());
                value = told.value("xesam:url").toString();
                metadata << told;
            }
            changes << i.key() + "=" + value;
        }
    }
    void seeked(qlonglong position) { seeks << position; }
};

// One player process over folders of its own, with its main window found.
class BusPlayer
{
public:
    explicit BusPlayer(const QStringList& args = {})
    {
        env = playerEnvironment(dir);
        env.insert("SDL_AUDIODRIVER", "dummy");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VIMBO_EXECUTABLE, args);
        process.waitForStarted();
        waitUntil(
            [&] {
                return !(window = windowsOf(process.processId(), "449x292").value(0)).isEmpty();
            },
            20000);
    }
    ~BusPlayer()
    {
        process.kill();
        process.waitForFinished();
    }

    // Clicks the skin element `tag` where the built-in skin puts it.
    void click(int tag)
    {
        const QPoint at = findSkinElement(tag)->designBox.center();
        run("xdotool", {"mousemove", "--window", window, QString::number(at.x()),
                        QString::number(at.y()), "click", "1"});
    }
    bool viewable() { return xtool("xwininfo", {"-id", window}).contains("IsViewable"); }
    // The pixels of skin element `tag` as the screen shows them.
    QImage grab(int tag)
    {
        const QString info = xtool("xwininfo", {"-id", window});
        static const QRegularExpression x(R"(Absolute upper-left X:\s+(-?\d+))"),
            y(R"(Absolute upper-left Y:\s+(-?\d+))");
        const QRect box = findSkinElement(tag)->designBox.translated(
            x.match(info).captured(1).toInt(), y.match(info).captured(1).toInt());
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
            .toImage();
    }
    RegistryKey settings()
    {
        return RegistryKey(RegistryDatabase::open(dir.filePath("config/") + kRegistryFileName),
                           kSettingsKeyPath);
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QProcess process;
    QString window;
};

// Tracks in a folder "Album Folder": one named by its ID3 tag, two by their file names only.
struct Tracks
{
    Tracks()
    {
        QDir().mkpath(folder());
        const QString wav = makeToneWav(dir.filePath("tone.wav"), 20, {440});
        runTool("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Real Title", "--ta",
                         "Some Artist", wav, first()});
        makeMp3(wav, second());
        // A lyric file beside the first: its line is the metadata's text once shown.
        QFile lrc(folder() + "/first_song.lrc");
        lrc.open(QIODevice::WriteOnly);
        lrc.write("[00:00.50]The line sung first\r\n");
        makeMp3(wav, third());
    }
    QString folder() const { return dir.filePath("Album Folder"); }
    QString first() const { return folder() + "/first_song.mp3"; }
    QString second() const { return folder() + "/second_tune.mp3"; }
    QString third() const { return folder() + "/third-tune.mp3"; }
    QString url(const QString& path) const
    {
        return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    }
    QTemporaryDir dir;
};

Tracks& tracks()
{
    static Tracks made;
    return made;
}

class MprisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        bus.connect(kService, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                    &recorder, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(kService, kPath, "org.mpris.MediaPlayer2.Player", "Seeked", &recorder,
                    SLOT(seeked(qlonglong)));
    }
    void TearDown() override
    {
        QDBusConnection::sessionBus().disconnect(kService, kPath, {}, {}, &recorder, nullptr);
    }

    // Starts a player on `files` (the first plays) and waits until it plays.
    std::unique_ptr<BusPlayer> playing(const QStringList& files)
    {
        auto player = std::make_unique<BusPlayer>(QStringList{files.value(0)});
        EXPECT_FALSE(player->window.isEmpty()) << "no main window";
        EXPECT_TRUE(waitUntil([] { return playerctl({"status"}) == "Playing"; }))
            << playerctl({"status"}).toStdString();
        // The others come in as a second start hands them over.
        for (const QString& file : files.mid(1))
            playerctl({"open", QUrl::fromLocalFile(file).toString()});
        return player;
    }
    bool statusBecomes(const QString& status)
    {
        return waitUntil([&] { return playerctl({"status"}) == status; }) &&
               waitUntil([&] { return recorder.changes.contains("PlaybackStatus=" + status); });
    }

    BusRecorder recorder;
};

TEST_F(MprisTest, StatusFollowsTheWindowsButtonsAndTheBus)
{
    auto player = playing({tracks().first()});
    const struct
    {
        const char* step;
        std::function<void()> run;
        QString status;
    } steps[] = {
        {"the window's Pause", [&] { player->click(12); }, "Paused"},
        {"the bus's Play", [] { playerctl({"play"}); }, "Playing"},
        {"the bus's Pause", [] { playerctl({"pause"}); }, "Paused"},
        {"the window's Pause again", [&] { player->click(12); }, "Playing"},
        {"the bus's PlayPause", [] { playerctl({"play-pause"}); }, "Paused"},
        {"the window's Stop", [&] { player->click(13); }, "Stopped"},
        {"the bus's Play from stopped", [] { playerctl({"play"}); }, "Playing"},
        {"the bus's Stop", [] { playerctl({"stop"}); }, "Stopped"},
        {"the window's Play", [&] { player->click(11); }, "Playing"},
    };
    for (const auto& s : steps) {
        recorder.changes.clear();
        s.run();
        EXPECT_TRUE(statusBecomes(s.status))
            << s.step << ": " << playerctl({"status"}).toStdString() << " / "
            << recorder.changes.join(", ").toStdString();
    }
}

TEST_F(MprisTest, MetadataNamesTheTrackAsTheFileAndItsTagDo)
{
    auto player = playing({tracks().first()});
    ASSERT_TRUE(waitUntil([] { return !playerctl({"metadata", "mpris:length"}).isEmpty(); }));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "Real Title") << "the ID3 title";
    EXPECT_EQ(playerctl({"metadata", "xesam:artist"}), "Some Artist");
    EXPECT_EQ(playerctl({"metadata", "xesam:album"}), "Album Folder");
    EXPECT_EQ(playerctl({"metadata", "xesam:url"}), tracks().url(tracks().first()));
    EXPECT_NEAR(playerctl({"metadata", "mpris:length"}).toLongLong(), 20000000, 200000);
    EXPECT_TRUE(waitUntil([] {
        return playerctl({"metadata", "xesam:asText"}) == "The line sung first";
    })) << "the lyric line shown";
    const QString firstId = trackId();
    EXPECT_TRUE(firstId.startsWith("/")) << firstId.toStdString();

    // A file without a tag: its name as the labels tidy it; another entry, another id.
    recorder.changes.clear();
    playerctl({"open", QUrl::fromLocalFile(tracks().second()).toString()});
    ASSERT_TRUE(waitUntil([] {
        return playerctl({"metadata", "xesam:title"}) == "Second Tune";
    })) << playerctl({"metadata", "xesam:title"}).toStdString();
    EXPECT_NE(trackId(), firstId);
    EXPECT_TRUE(waitUntil([&] {
        return recorder.changes.contains("Metadata=" + tracks().url(tracks().second()));
    })) << recorder.changes.join(", ").toStdString();
}

TEST_F(MprisTest, AlbumTagsAndTheTracksPictureReachTheBusAndNeverTheNextTrack)
{
    QTemporaryDir dir;
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString picture = dir.filePath("picture.jpg");
    ASSERT_TRUE(image.save(picture));
    QFile pictureFile(picture);
    ASSERT_TRUE(pictureFile.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = pictureFile.readAll();
    const QString wav = makeToneWav(dir.filePath("tone.wav"), 20, {330});

    QDir().mkpath(dir.filePath("Tagged"));
    const QString tagged = dir.filePath("Tagged/with_art.mp3");
    runTool("lame", {"--quiet", "-b", "128", "--tl", "Tag Album", "--tv", "TPE2=Tag Band", "--ti",
                     picture, wav, tagged});
    // An ID3 tag whose picture is no image, before real audio; large, so
    // that looking at it takes a while after the track has started.
    QDir().mkpath(dir.filePath("Hostile"));
    const QString hostile = dir.filePath("Hostile/bad_art.mp3");
    {
        const QString plain = makeMp3(wav, dir.filePath("plain.mp3"));
        QFile in(plain), out(hostile);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        const QByteArray junk(15 << 20, 'j');
        const QByteArray data = QByteArray("\0image/jpeg\0\x03\0", 14) + junk;
        QByteArray frame = "APIC" + QByteArray(4, '\0') + QByteArray(2, '\0') + data;
        qToBigEndian<quint32>(quint32(data.size()), frame.data() + 4);
        QByteArray header("ID3\x03\0\0", 6);
        for (int i = 3; i >= 0; --i)
            header += char(frame.size() >> (7 * i) & 0x7F);
        out.write(header + frame + in.readAll());
    }
    QDir().mkpath(dir.filePath("Beside Folder"));
    const QString beside = makeMp3(wav, dir.filePath("Beside Folder/plain_tune.mp3"));
    QFile::copy(picture, dir.filePath("Beside Folder/CoVeR.jpg"));
    const auto url = [](const QString& path) {
        return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    };

    auto player = playing({tagged});
    const QString cache = player->dir.filePath("cache/covers");
    ASSERT_TRUE(waitUntil([] { return busMetadata().contains("mpris:artUrl"); }))
        << "no picture for the tagged track";
    QVariantMap m = busMetadata();
    const QString art = QUrl(m.value("mpris:artUrl").toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(art).absolutePath(), QDir(cache).absolutePath());
    QFile cached(art);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly)) << art.toStdString();
    EXPECT_EQ(cached.readAll(), pictureBytes);
    EXPECT_EQ(m.value("xesam:album").toString(), "Tag Album");
    EXPECT_EQ(m.value("xesam:albumArtist").toStringList(), QStringList{"Tag Band"});

    // What each track may show: its own picture or none, never the one before.
    const QHash<QString, QString> own = {
        {url(tagged), m.value("mpris:artUrl").toString()},
        {url(hostile), QString()},
        {url(beside), url(dir.filePath("Beside Folder/CoVeR.jpg"))}};
    playerctl({"open", QUrl::fromLocalFile(hostile).toString()});
    ASSERT_TRUE(waitUntil([&] { return busMetadata().value("xesam:url") == url(hostile); }));
    m = busMetadata();
    EXPECT_FALSE(m.contains("mpris:artUrl")) << m.value("mpris:artUrl").toString().toStdString();
    EXPECT_EQ(m.value("xesam:album").toString(), "Hostile") << "the folder, without an album tag";
    EXPECT_FALSE(m.contains("xesam:albumArtist"));

    // The pictures are looked for one track after another: once the next
    // one's is there, the hostile one's search has ended.
    playerctl({"open", QUrl::fromLocalFile(beside).toString()});
    ASSERT_TRUE(waitUntil([&] {
        return busMetadata().value("mpris:artUrl") == own.value(url(beside));
    })) << busMetadata().value("mpris:artUrl").toString().toStdString();
    EXPECT_EQ(busMetadata().value("xesam:album").toString(), "Beside Folder");
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 1) << "the hostile picture was cached";

    // The tagged track again, its picture in the cache now.
    playerctl({"open", QUrl::fromLocalFile(tagged).toString()});
    ASSERT_TRUE(waitUntil([&] {
        return busMetadata().value("mpris:artUrl") == own.value(url(tagged));
    })) << busMetadata().value("mpris:artUrl").toString().toStdString();

    ASSERT_TRUE(waitUntil([&] {
        return !recorder.metadata.isEmpty() &&
               recorder.metadata.last().value("xesam:url") == url(tagged);
    }));
    QStringList described;
    for (const QVariantMap& told : recorder.metadata) {
        const QString trackUrl = told.value("xesam:url").toString();
        if (told.contains("mpris:artUrl")) {
            EXPECT_EQ(told.value("mpris:artUrl").toString().toStdString(),
                      own.value(trackUrl).toStdString())
                << trackUrl.toStdString();
        }
        // A track with a picture found at once is told with it from the
        // first: the desktop's widget never blinks to no picture between.
        if (described.isEmpty() || described.last() != trackUrl) {
            described << trackUrl;
            EXPECT_EQ(told.value("mpris:artUrl").toString().toStdString(),
                      own.value(trackUrl).toStdString())
                << "first told without its picture: " << trackUrl.toStdString();
        }
    }
    // (The hostile track, left before its picture's wait ended, may be told not at all.)
    EXPECT_EQ(described.mid(described.size() - 2), QStringList({url(beside), url(tagged)}))
        << "each track told in turn";
}

TEST_F(MprisTest, SeekingJumpsAndTellsStaleRequestsAreIgnored)
{
    auto player = playing({tracks().first(), tracks().second()});
    // Back on the first entry, and playing.
    playerctl({"previous"});
    ASSERT_TRUE(waitUntil([] {
        return playerctl({"metadata", "xesam:url"}) == tracks().url(tracks().first());
    }));
    ASSERT_TRUE(waitUntil([] { return !playerctl({"metadata", "mpris:length"}).isEmpty(); }));

    playerctl({"position", "8"});
    ASSERT_TRUE(waitUntil([&] { return !recorder.seeks.isEmpty(); })) << "no Seeked signal";
    EXPECT_NEAR(recorder.seeks.last(), 8000000, 100000);
    EXPECT_TRUE(waitUntil([] { return positionSeconds() >= 7.9 && positionSeconds() < 9.5; }))
        << positionSeconds();

    // A position for a track that is not playing, and one past the end: nothing moves.
    const int seeks = recorder.seeks.size();
    run("busctl", {"--user", "call", kService, kPath, "org.mpris.MediaPlayer2.Player",
                   "SetPosition", "ox", "/org/vimbo/track/999", "1000000"});
    run("busctl", {"--user", "call", kService, kPath, "org.mpris.MediaPlayer2.Player",
                   "SetPosition", "ox", trackId(), "90000000"});
    QThread::msleep(300);
    EXPECT_GE(positionSeconds(), 7.9);
    EXPECT_EQ(recorder.seeks.size(), seeks);

    // Back past the start is the start.
    playerctl({"position", "100-"});
    ASSERT_TRUE(waitUntil([&] { return recorder.seeks.size() > seeks; }));
    EXPECT_EQ(recorder.seeks.last(), 0);
    EXPECT_LT(positionSeconds(), 1.5);

    // Play on the playing track starts it again: a jump to its start.
    playerctl({"position", "5"});
    ASSERT_TRUE(waitUntil([] { return positionSeconds() >= 4.9; }));
    const int before = recorder.seeks.size();
    player->click(11);
    EXPECT_TRUE(
        waitUntil([&] { return recorder.seeks.size() > before && recorder.seeks.last() == 0; }));
    EXPECT_TRUE(waitUntil([] { return positionSeconds() < 1.5; })) << positionSeconds();

    // Past the end is the next track.
    playerctl({"position", "100+"});
    EXPECT_TRUE(waitUntil([] {
        return playerctl({"metadata", "xesam:url"}) == tracks().url(tracks().second());
    }));
}

TEST_F(MprisTest, VolumeFromTheBusMovesTheSliderAndTheSetting)
{
    auto player = playing({tracks().first()});
    const QImage before = player->grab(27);
    recorder.changes.clear();
    playerctl({"volume", "0.1"});
    EXPECT_TRUE(waitUntil([&] { return player->settings().readInteger("Volume") == 10; }));
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.1);
    EXPECT_TRUE(waitUntil([&] { return player->grab(27) != before; }))
        << "the volume slider is drawn as it was";
    EXPECT_TRUE(waitUntil([&] { return recorder.changes.contains("Volume=0.1"); }))
        << recorder.changes.join(", ").toStdString();
    // Out of range is the nearest end.
    playerctl({"volume", "1.7"});
    EXPECT_TRUE(waitUntil([&] { return player->settings().readInteger("Volume") == 100; }));
}

TEST_F(MprisTest, NextAndPreviousStepThePlaylist)
{
    auto player = playing({tracks().first(), tracks().second(), tracks().third()});
    const auto url = [] { return playerctl({"metadata", "xesam:url"}); };
    ASSERT_TRUE(waitUntil([&] { return url() == tracks().url(tracks().third()); }))
        << "the last one opened plays";
    recorder.changes.clear();
    playerctl({"previous"});
    EXPECT_TRUE(waitUntil([&] { return url() == tracks().url(tracks().second()); }))
        << url().toStdString();
    playerctl({"previous"});
    EXPECT_TRUE(waitUntil([&] { return url() == tracks().url(tracks().first()); }))
        << url().toStdString();
    playerctl({"next"});
    EXPECT_TRUE(waitUntil([&] { return url() == tracks().url(tracks().second()); }))
        << url().toStdString();
    EXPECT_EQ(playerctl({"status"}), "Playing");
    // Each new track was told by a signal, never after a status it plays with.
    const qsizetype told = recorder.changes.indexOf("Metadata=" + tracks().url(tracks().first()));
    EXPECT_GE(told, 0) << recorder.changes.join(", ").toStdString();
    for (qsizetype i = 0; i < told; ++i)
        EXPECT_NE(recorder.changes[i], "PlaybackStatus=Playing")
            << "a status before its track's metadata";

    playerctl({"loop", "Track"});
    playerctl({"shuffle", "On"});
    EXPECT_TRUE(waitUntil([&] { return player->settings().readString("Repeat1") == "on"; }));
    EXPECT_TRUE(waitUntil([&] { return player->settings().readString("Shuffle") == "on"; }));
    EXPECT_EQ(playerctl({"loop"}), "Track");
    EXPECT_EQ(playerctl({"shuffle"}), "On");
}

TEST_F(MprisTest, RaiseBringsBackAWindowHiddenInTheTray)
{
    BusPlayer player;
    ASSERT_FALSE(player.window.isEmpty());
    ASSERT_TRUE(waitUntil(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService); }));
    ASSERT_TRUE(waitUntil([&] { return player.viewable(); }));
    player.click(16);
    ASSERT_TRUE(waitUntil([&] { return !player.viewable(); }))
        << "the tray button hides the window";
    run("busctl", {"--user", "call", kService, kPath, "org.mpris.MediaPlayer2", "Raise"});
    EXPECT_TRUE(waitUntil([&] { return player.viewable(); })) << "Raise shows it again";
    EXPECT_EQ(run("busctl", {"--user", "get-property", kService, kPath, "org.mpris.MediaPlayer2",
                             "Identity"}),
              "s \"Vimbo Media Player\"");
    EXPECT_EQ(
        run("busctl", {"--user", "get-property", kService, kPath, "org.mpris.MediaPlayer2",
                       "SupportedMimeTypes"}),
        "as 12 \"audio/mpeg\" \"audio/x-wav\" \"audio/x-cda\" \"audio/flac\" \"audio/x-flac\" "
        "\"audio/ogg\" \"audio/x-vorbis+ogg\" \"audio/x-opus+ogg\" \"audio/opus\" "
        "\"audio/x-mpegurl\" \"audio/mpegurl\" \"audio/x-scpls\"");
    EXPECT_TRUE(run("playerctl", {"-l"}).split('\n').contains("vimbo"))
        << "playerctl lists the player";
}

TEST_F(MprisTest, ACallIsAnsweredBeforeTheMessageItRaisesAndPositionIsMarkedUnsignalled)
{
    BusPlayer player;
    ASSERT_FALSE(player.window.isEmpty());
    QDBusConnection bus = QDBusConnection::sessionBus();

    // Clients learn from the description that Position comes with no signal.
    const QDBusMessage described = bus.call(QDBusMessage::createMethodCall(
        kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"));
    const QString xml = described.arguments().value(0).toString();
    static const QRegularExpression position(
        R"re(<property name="Position" type="x" access="read">\s*<annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>)re");
    EXPECT_TRUE(position.match(xml).hasMatch()) << xml.toStdString();
    EXPECT_TRUE(xml.contains(R"(<method name="OpenUri">)")) << xml.toStdString();

    // A skin without its picture: opening it makes the player say so in a box
    // the user answers in their own time. The caller hears back at once.
    const QStringList before = xtool("xdotool", {"search", "--onlyvisible", "--pid",
                                                 QString::number(player.process.processId())})
                                   .split('\n', Qt::SkipEmptyParts);
    QFile skin(player.dir.filePath("outside/Look.ssk"));
    QDir().mkpath(player.dir.filePath("outside"));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    skin.write("[Colors]\nBackground=#112233\n");
    skin.close();
    QDBusMessage open =
        QDBusMessage::createMethodCall(kService, kPath, "org.mpris.MediaPlayer2.Player", "OpenUri");
    open << QUrl::fromLocalFile(skin.fileName()).toString();
    const QDBusMessage reply = bus.call(open, QDBus::Block, 15000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto boxes = [&] {
        QStringList out;
        for (const QString& w : xtool("xdotool", {"search", "--onlyvisible", "--pid",
                                                  QString::number(player.process.processId())})
                                    .split('\n', Qt::SkipEmptyParts))
            if (!before.contains(w))
                out << w;
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return boxes().size() == 1; }))
        << "the message about the missing picture";

    // A second such call, answered at once too, waits for the first message
    // to be answered: messages never open inside one another's loop (a
    // flood of them ran the player out of stack).
    const QDBusMessage again = bus.call(open, QDBus::Block, 15000);
    EXPECT_EQ(again.type(), QDBusMessage::ReplyMessage) << again.errorMessage().toStdString();
    QThread::msleep(1000);
    const QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 1) << "one message at a time";
    QElapsedTimer waited;
    for (waited.start(); boxes().contains(shown.first()) && waited.elapsed() < 10000;) {
        xtool("xdotool", {"windowfocus", "--sync", shown.first()});
        xtool("xdotool", {"key", "Escape"});
        QThread::msleep(300);
    }
    EXPECT_TRUE(waitUntil([&] {
        const QStringList now = boxes();
        return now.size() == 1 && now.first() != shown.first();
    })) << "the second message once the first is answered";
}

TEST_F(MprisTest, ASecondPlayerTakesANameOfItsOwn)
{
    BusPlayer first, second;
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    const QString own = kService + ".instance" + QString::number(second.process.processId());
    EXPECT_TRUE(waitUntil([&] { return names->isServiceRegistered(own); }))
        << names->registeredServiceNames().value().join(' ').toStdString();
    EXPECT_EQ(names->servicePid(kService).value(), quint32(first.process.processId()))
        << "the first keeps the name";
    // When the first quits, the second keeps its own name.
    run("busctl", {"--user", "call", kService, kPath, "org.mpris.MediaPlayer2", "Quit"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "Quit ends the player";
    EXPECT_TRUE(names->isServiceRegistered(own));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "no session bus: run this under dbus-run-session\n");
        return 1;
    }
    QProcess xvfb, trayer;
    if (!startOwnDisplayWithTray(xvfb, trayer))
        return 1;
    int rc = 1;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    trayer.kill();
    trayer.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
    return rc;
}

#include "mpris_test.moc"
