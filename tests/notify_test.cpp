// The player on the desktop beyond its window: notifications of a new track
// through a notification service of this test's own on a private session
// bus, and the main tray icon in a real tray host (trayer) on an Xvfb of its
// own, clicked and wheeled by xdotool.
#include "app/application.h"
#include "app/vimboform.h"
#include "app/vimboformprobe.h"
#include "support/audiofixtures.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/playerprocess.h"
#include "support/testfiles.h"
#include "support/traydisplay.h"
#include "ui/skincontrols.h"
#include "ui/trayicon.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace vimbo;

namespace {

// A notification service as a desktop runs one, telling each Notify call on
// its standard output as one line of tab-separated fields: the application,
// replaces_id, the icon, the summary, the body, the image hint and the id
// given back.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        const uint id = replaces != 0 ? replaces : m_next++;
        const QStringList fields{app,
                                 QString::number(replaces),
                                 icon,
                                 summary,
                                 body,
                                 hints.value("image-path").toString(),
                                 QString::number(id)};
        std::printf("%s\n", fields.join('\t').replace('\n', "\\n").toUtf8().constData());
        std::fflush(stdout);
        return id;
    }
    QStringList GetCapabilities()
    {
        return markup ? QStringList{"body", "body-markup"} : QStringList{"body"};
    }

public:
    bool markup = true;

private:
    uint m_next = 7;
};

int runNotificationService(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NotificationService service;
    service.markup = !app.arguments().contains("--plain");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/Notifications", &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.Notifications"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

struct Notified
{
    QString app, replaces, icon, summary, body, image, id;
};

class DesktopTest : public ReadyPlayerFixture
{
protected:
    void SetUp() override
    {
        const QString wav = makeToneWav(dir.filePath("tone.wav"), 20, {440});
        QDir().mkpath(dir.filePath("music"));
        // Markup in the tags, which a notification server must not read as such.
        runTool("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "First <b>Song</b>", "--ta",
                         "Tom & Jerry <x>", wav, dir.filePath("music/first.mp3")});
        makeMp3(wav, dir.filePath("music/second_tune.mp3"));
        makeMp3(wav, dir.filePath("music/third_tune.mp3"));
        for (const char* name : {"first", "second_tune", "third_tune"})
            entries << form->PlaylistView.AddPlaylistEntry(
                dir.filePath(QString("music/%1.mp3").arg(name)));
        form->RebuildPlaylist();
        form->move(40, 40);
        form->show();
        runEventsFor(300);
        focus(form.get());
    }
    void TearDown() override
    {
        form->Playback.Stop();
        form->close();
        if (service.state() != QProcess::NotRunning) {
            ::kill(pid_t(service.processId()), SIGCONT);
            service.kill();
            service.waitForFinished();
        }
    }

    template <class F> bool waitFor(F done, int ms = 10000)
    {
        QElapsedTimer waited;
        for (waited.start(); !done() && waited.elapsed() < ms;)
            runEventsFor(10);
        return done();
    }
    void focus(QWidget* window)
    {
        xtool("xdotool", {"windowfocus", "--sync", QString::number(window->winId())});
        ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    }
    // A window of another program's kind, given the keyboard.
    std::unique_ptr<QWidget> focusAnotherWindow()
    {
        auto other = std::make_unique<QWidget>();
        other->resize(100, 100);
        other->move(600, 400);
        other->show();
        runEventsFor(200);
        focus(other.get());
        return other;
    }
    TransportState state() const { return form->Playback.Active().State(); }
    // Plays entry `entries[i]` as a double click on it would, to its start.
    void play(int i)
    {
        form->Playback.CurrentIndex = entries[i];
        form->Playback.PlayItem();
        ASSERT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));
    }
    // The skin's minimise button, clicked: with a tray, the window hides.
    void hideToTray()
    {
        // Once the icon is docked: without a tray the button only minimises.
        ASSERT_TRUE(waitFor([&] { return part<TTrayIcon>(*form, "TrayIcon")->Visible(); }));
        xtool("xdotool",
              {"mousemove", "--window", QString::number(form->winId()), "406", "27", "click", "1"});
        ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }));
    }

    // Notifications chosen in an earlier run, the window shown anew.
    void chooseNotifications()
    {
        settings().writeString("Notify", "on");
        form->close();
        form = create();
        form->show();
        runEventsFor(300);
        ASSERT_TRUE(part<QAction>(*form, "NotifyOnTrackChange1")->isChecked());
    }
    bool startService(const QStringList& options = {})
    {
        service.start(QCoreApplication::applicationFilePath(),
                      QStringList{"--notification-service"} + options);
        return service.waitForReadyRead(10000) && service.readLine().startsWith("ready");
    }
    // Every call the service has told of so far.
    QList<Notified> calls()
    {
        while (service.canReadLine()) {
            const QStringList f = QString::fromUtf8(service.readLine()).trimmed().split('\t');
            told << Notified{f.value(0), f.value(1), f.value(2), f.value(3),
                             f.value(4), f.value(5), f.value(6)};
        }
        return told;
    }
    // Waits a while for calls that should not come, then gives those that did.
    QList<Notified> callsAfterAWhile()
    {
        runEventsFor(1000);
        service.waitForReadyRead(200);
        return calls();
    }
    bool notifiedTimes(int n)
    {
        return waitFor([&] {
            service.waitForReadyRead(20);
            return calls().size() >= n;
        });
    }
    DesktopNotifier* notifier() { return TVimboFormProbe::Notifier(*form); }

    QList<qint32> entries;
    QProcess service;
    QList<Notified> told;
};

using NotifyTest = DesktopTest;

TEST_F(NotifyTest, ATrackStartedOutOfSightIsNotifiedOnceTheItemIsOn)
{
    ASSERT_TRUE(startService());
    QAction* item = part<QAction>(*form, "NotifyOnTrackChange1");
    ASSERT_FALSE(item->isChecked()) << "off until chosen";
    hideToTray();
    play(0);
    EXPECT_TRUE(callsAfterAWhile().isEmpty()) << "nothing told while the item is off";

    // Chosen in the main menu, opened by a right click on the window.
    form->show();
    focus(form.get());
    const QPoint at = form->mapToGlobal(QPoint(300, 20));
    xtool("xdotool",
          {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "3"});
    QMenu* menu = part<QMenu>(*form, "MainMenu");
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    runEventsFor(200);
    const QPoint itemAt = menu->mapToGlobal(menu->actionGeometry(item).center());
    xtool("xdotool", {"mousemove", "--sync", QString::number(itemAt.x()),
                      QString::number(itemAt.y()), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return item->isChecked(); }));
    EXPECT_EQ(settings().readString("Notify"), "on") << "remembered";

    focus(form.get());
    play(1);
    EXPECT_TRUE(callsAfterAWhile().isEmpty()) << "the active window shows the track itself";

    // Another window has the keyboard: the player's is not looked at.
    const auto other = focusAnotherWindow();
    play(0);
    ASSERT_TRUE(notifiedTimes(1));
    const Notified first = calls().value(0);
    EXPECT_EQ(first.app, "Vimbo");
    EXPECT_EQ(first.replaces, "0");
    EXPECT_EQ(first.icon, "vimbo");
    EXPECT_EQ(first.summary, "First <b>Song</b>");
    EXPECT_EQ(first.body, "Tom &amp; Jerry &lt;x&gt;") << "the artist as text, not markup";

    // The same entry started again is the same track gone back to its start.
    form->Playback.PlayItem();
    EXPECT_EQ(callsAfterAWhile().size(), 1);

    // Hidden in the tray, and minimised: each new track replaces the last bubble.
    form->show();
    focus(form.get());
    hideToTray();
    play(2);
    ASSERT_TRUE(notifiedTimes(2));
    EXPECT_EQ(calls()[1].summary, "Third Tune") << "the file's name, tidied";
    EXPECT_EQ(calls()[1].body, "");
    EXPECT_EQ(calls()[1].replaces, first.id);
    form->showMinimized();
    runEventsFor(300);
    play(1);
    ASSERT_TRUE(notifiedTimes(3));
    EXPECT_EQ(calls()[2].summary, "Second Tune");
    EXPECT_EQ(calls()[2].replaces, first.id);
}

TEST_F(NotifyTest, AServiceThatReadsNoMarkupIsGivenTheArtistAsWritten)
{
    ASSERT_TRUE(startService({"--plain"}));
    chooseNotifications();
    hideToTray();
    play(0);
    ASSERT_TRUE(notifiedTimes(1));
    EXPECT_EQ(calls()[0].body, "Tom & Jerry <x>");
}

TEST_F(NotifyTest, ATrackStartedAgainBeforeItsPictureIsFoundIsStillNotifiedOnce)
{
    ASSERT_TRUE(startService());
    chooseNotifications();
    const auto other = focusAnotherWindow();

    // Started, and started again (a repeat, Play again) before the window
    // has heard back from the search for its picture.
    form->Playback.CurrentIndex = entries[0];
    form->Playback.PlayItem();
    form->Playback.PlayItem();
    ASSERT_TRUE(notifiedTimes(1)) << "the track's notification never came";
    EXPECT_EQ(calls().value(0).summary, "First <b>Song</b>");
    EXPECT_EQ(callsAfterAWhile().size(), 1);
}

TEST_F(NotifyTest, WithoutAServiceOrWithAHungOneNothingWaits)
{
    chooseNotifications(); // kept from the last run
    hideToTray();

    // No service runs: the bubble is dropped once the bus says so.
    play(0);
    ASSERT_TRUE(waitFor([&] { return notifier() != nullptr; }))
        << "made once the track is described";
    EXPECT_TRUE(waitFor([&] { return !notifier()->Busy(); }));

    // A service that has stopped answering: the track starts and the call
    // stays out, unanswered, while the player goes on.
    ASSERT_TRUE(startService());
    ASSERT_EQ(::kill(pid_t(service.processId()), SIGSTOP), 0);
    play(1);
    // Long enough for the bus to say the service is there (it answers for
    // it), far from the time the call may stay out.
    runEventsFor(500);
    EXPECT_TRUE(notifier()->Busy()) << "the call is out, and the window's events ran";
    play(2);
    EXPECT_EQ(form->Playback.CurrentIndex, entries[2]);
    EXPECT_TRUE(notifier()->Busy());
    // Once it answers again, the newest track is what it shows last.
    ::kill(pid_t(service.processId()), SIGCONT);
    EXPECT_TRUE(waitFor([&] {
        service.waitForReadyRead(20);
        return !notifier()->Busy() && !calls().isEmpty() && calls().last().summary == "Third Tune";
    })) << calls().size();
    EXPECT_LE(calls().size(), 2) << "the second track's bubble waited and was replaced";
}

// What a tool tip shows of `tip`: Qt draws one that looks like markup as markup.
QString shownText(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().replace(QChar::LineSeparator, u'\n');
}

// The docked window Qt made for the icon that shows `hint`.
QWidget* dockedIcon(const QString& hint)
{
    for (QWidget* w : QApplication::allWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" &&
            shownText(w->toolTip()) == hint)
            return w;
    return nullptr;
}

using TrayHintTest = DesktopTest;

TEST_F(TrayHintTest, TheMainIconNamesThePlayingTrackAndItsTime)
{
    TTrayIcon* icon = part<TTrayIcon>(*form, "TrayIcon");
    EXPECT_EQ(icon->Hint(), "Vimbo Media Player");
    play(0);
    static const QRegularExpression tagged(
        R"(^First <b>Song</b> - Tom & Jerry <x>\n0:0\d / 0:(19|20|21)$)");
    EXPECT_TRUE(waitFor([&] { return tagged.match(icon->Hint()).hasMatch(); }))
        << icon->Hint().toStdString();
    // Names from tags are shown as they are written, never as markup.
    EXPECT_NE(dockedIcon(icon->Hint()), nullptr) << "the hint the tray host shows";
    // The time moves on while it plays.
    const QString before = icon->Hint();
    EXPECT_TRUE(waitFor([&] { return icon->Hint() != before; }));

    // A long name is cut, never the time, and never inside a character (the
    // cut falls on the note's two UTF-16 units once the length is known).
    const QString longName =
        dir.filePath(QString("music/%1\U0001F3B5%2.mp3").arg(QString(49, 'a'), QString(20, 'b')));
    ASSERT_TRUE(QFile::copy(dir.filePath("music/second_tune.mp3"), longName));
    entries << form->PlaylistView.AddPlaylistEntry(longName);
    play(3);
    static const QRegularExpression cut(R"(^Aa+…\n\d:\d\d / 0:(19|20|21)$)");
    EXPECT_TRUE(waitFor([&] { return cut.match(icon->Hint()).hasMatch(); }))
        << icon->Hint().toStdString();
    EXPECT_LE(icon->Hint().size(), TTrayIcon::kMaxHint);

    form->Playback.Stop();
    EXPECT_TRUE(waitFor([&] { return icon->Hint() == "Vimbo Media Player"; }))
        << icon->Hint().toStdString();
}

TEST_F(TrayHintTest, AMiddleClickPlaysOrPausesAndTheWheelTurnsTheVolume)
{
    settings().writeInteger("Volume", 50);
    form->close();
    form = create();
    form->show();
    runEventsFor(300);
    TTrayIcon* icon = part<TTrayIcon>(*form, "TrayIcon");
    ASSERT_TRUE(waitFor([&] { return dockedIcon(icon->Hint()) != nullptr; }));
    const QString docked = QString::number(dockedIcon(icon->Hint())->winId());
    const auto onIcon = [&](const QStringList& clicks) {
        xtool("xdotool", QStringList{"mousemove", "--window", docked, "4", "4"} + clicks);
    };
    // Clicks far enough apart that the second is no double click (which the
    // tray's window takes for the left button only).
    const auto middleClick = [&] {
        runEventsFor(QApplication::doubleClickInterval() + 100);
        onIcon({"click", "2"});
    };

    // Nothing plays: the middle button plays as Space does; then pauses and resumes.
    middleClick();
    EXPECT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));
    middleClick();
    EXPECT_TRUE(waitFor([&] { return state() == TransportState::Paused; }));
    middleClick();
    EXPECT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));

    // Button 4 turns the wheel up a notch, 5 down: a step of the slider each.
    onIcon({"click", "--repeat", "2", "--delay", "50", "4"});
    EXPECT_TRUE(waitFor([&] { return settings().readInteger("Volume") == 60; }))
        << settings().readInteger("Volume");
    onIcon({"click", "5"});
    EXPECT_TRUE(waitFor([&] { return settings().readInteger("Volume") == 55; }))
        << settings().readInteger("Volume");
    EXPECT_EQ(form->Playback.VolumeLevel, 55) << "heard at the new level";
    EXPECT_EQ(part<TSkinSlider>(*form, "Volume")->value(), 55) << "the slider drawn there";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--notification-service") == 0)
        return runNotificationService(argc, argv);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "no session bus: run this under dbus-run-session\n");
        return 1;
    }
    return runTestsOnOwnDisplayWithTray<TApplication>(argc, argv);
}

#include "notify_test.moc"
