// The main window's keys and the mouse wheel, sent by xdotool to a window of
// this test program on an Xvfb of its own: what is heard, stored and shown.
#include "app/application.h"
#include "app/vimboform.h"
#include "playback/cdplayer.h"
#include "support/audiofixtures.h"
#include "support/discimage.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/playerprocess.h"
#include "support/testfiles.h"
#include "support/xdisplay.h"
#include "ui/skincontrols.h"

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <climits>

using namespace vimbo;

namespace {

// Window means a click on the form at (300, 20); List means a click on an entry's row.
enum class Focus { Window, List };

// Each test starts with four playlist entries, all copies of one 30-second tone, in a fully
// expanded tree, and with the shown window holding X keyboard focus.
class KeysTest : public ReadyPlayerFixture
{
protected:
    void SetUp() override
    {
        // Named so that the list's type-ahead, were it to get the letters,
        // would land on an entry no playback key plays.
        const QString wav = makeToneWav(dir.filePath("tone.wav"), 30, {440});
        ASSERT_FALSE(wav.isEmpty());
        // The entries vector keeps this order, so entries[0..3] are zebra, bravo, victor and xray,
        // and the cases below rely on that order.
        for (const char* name : {"zebra", "bravo", "victor", "xray"}) {
            const QString path = dir.filePath(QString("music/%1.wav").arg(name));
            QDir().mkpath(dir.filePath("music"));
            ASSERT_TRUE(QFile::copy(wav, path));
            entries << form->PlaylistView.AddPlaylistEntry(path);
        }
        form->RebuildPlaylist();
        // Rows must be expanded so that they can be scrolled to and clicked through their
        // visualRect.
        part<QAction>(*form, "ExpandAll1")->trigger();
        form->move(40, 40);
        form->show();
        // The window must be mapped before xdotool can focus it.
        runEventsFor(300);
        // --sync makes xdotool wait until the focus has actually moved.
        xtool("xdotool", {"windowfocus", "--sync", QString::number(form->winId())});
        ASSERT_TRUE(waitFor([&] { return form->isActiveWindow(); })) << "the window has the keys";
    }
    void TearDown() override
    {
        // Playback is stopped before the form closes.
        form->Playback.Stop();
        form->close();
    }

    // Spins the event loop in 10 ms slices until done() holds or ms milliseconds pass, then asks
    // done() once more, so a condition met at the deadline still counts. A lambda that always
    // returns false turns this into a plain wait.
    template <class F> bool waitFor(F done, int ms = 5000)
    {
        QElapsedTimer waited;
        for (waited.start(); !done() && waited.elapsed() < ms;)
            runEventsFor(10);
        return done();
    }
    TransportState state() const { return form->Playback.Active().State(); }
    QTreeView* list() { return part<QTreeView>(*form, "Playlist"); }
    // Looks only among the children of the first top-level node, matching the entry index role; it
    // returns an invalid index when no row carries that entry.
    QModelIndex row(qint32 entry)
    {
        const QModelIndex folder = list()->model()->index(0, 0);
        for (int r = 0; r < list()->model()->rowCount(folder); ++r) {
            const QModelIndex node = list()->model()->index(r, 0, folder);
            if (node.data(PlaylistModel::EntryIndexRole).toInt() == entry)
                return node;
        }
        return {};
    }
    // An invalid current index has no role data, so toInt() gives 0 here.
    qint32 selectedEntry()
    {
        return list()->currentIndex().data(PlaylistModel::EntryIndexRole).toInt();
    }
    void pointAt(QWidget* w, QPoint at)
    {
        // xdotool takes screen coordinates, so the widget-local point is mapped to global first.
        const QPoint g = w->mapToGlobal(at);
        xtool("xdotool", {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y())});
    }
    // A click on the window's own picture, or on an entry of the list.
    void focusOn(Focus focus, qint32 entry)
    {
        if (focus == Focus::Window) {
            pointAt(form.get(), {300, 20});
        } else {
            // The row is scrolled into view first; otherwise its visualRect could lie outside the
            // viewport and the click would miss.
            list()->scrollTo(row(entry));
            pointAt(list()->viewport(), list()->visualRect(row(entry)).center());
        }
        xtool("xdotool", {"click", "1"});
        // For the list, the wait also needs the clicked entry to become current, so the keys
        // cannot arrive before the click is handled.
        ASSERT_TRUE(waitFor([&] {
            return focus == Focus::List ? list()->hasFocus() && selectedEntry() == entry
                                        : form->hasFocus();
        }));
    }
    void keys(const QString& sequence)
    {
        // The space-separated key names become separate xdotool arguments, sent 30 ms apart, and
        // 300 ms of events then let the form act on them.
        xtool("xdotool", QStringList{"key", "--delay", "30"} + sequence.split(' '));
        runEventsFor(300);
    }
    // Plays `entry` as a double click would; paused at its start when asked.
    void start(qint32 entry, bool paused)
    {
        // Setting CurrentIndex before PlayItem is what a double click on that entry amounts to.
        form->Playback.CurrentIndex = entry;
        form->Playback.PlayItem();
        ASSERT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));
        if (paused) {
            // A new start leaves the Pause button's flag as it was.
            form->Playback.IsPaused = false;
            form->Playback.Pause();
            ASSERT_TRUE(waitFor([&] { return state() == TransportState::Paused; }));
        }
    }
    // The level the decoder library holds now, as it reports it.
    int heardVolume()
    {
        // INT_MIN stands for no report yet; if the library never answers within waitFor's 5 s,
        // INT_MIN is returned and the comparison fails.
        int level = INT_MIN;
        form->Player.OnNotifyOutputVolume = [&](TMp3DecPlayer*, int, int l, int) { level = l; };
        form->Player.GetOutputVolume();
        waitFor([&] { return level != INT_MIN; });
        // The handler captures level by reference, so it is removed before level goes out of
        // scope.
        form->Player.OnNotifyOutputVolume = nullptr;
        return level;
    }

    // Entry ids as returned by AddPlaylistEntry, in the order of the names above.
    QList<qint32> entries;
};

enum class Given { Stopped, Playing, Paused };

// A snapshot taken after the keys and handed to each case's expect.
struct Seen
{
    TransportState state;
    qint32 current;  // the entry playback stands on
    qint32 selected; // the list's selected entry
    qint64 position;
    qint64 moved; // from where a paused track stood before the keys
};

TEST_F(KeysTest, KeysRunTheirCommandsFromTheWindowAndTheList)
{
    // Each case starts from zebra stopped, or playing or paused when asked, then clicks for focus,
    // sends the keys and checks the snapshot.
    const qint32 zebra = entries[0], bravo = entries[1], victor = entries[2], xray = entries[3];
    const auto playing = TransportState::Playing, paused = TransportState::Paused;
    const struct
    {
        const char* name;
        Focus focus;
        Given given;
        qint32 clicked; // the entry clicked for the list's focus
        const char* keys;
        std::function<void(const Seen&)> expect;
    } cases[] = {
        {"Space plays what is stopped", Focus::Window, Given::Stopped, 0, "space",
         [&](const Seen& s) { EXPECT_EQ(s.state, playing); }},
        {"Space pauses, in the list too", Focus::List, Given::Playing, victor, "space",
         [&](const Seen& s) { EXPECT_EQ(s.state, paused); }},
        {"Space resumes", Focus::Window, Given::Paused, 0, "space",
         [&](const Seen& s) { EXPECT_EQ(s.state, playing); }},
        {"C pauses and X plays on, not the list's type-ahead", Focus::List, Given::Playing, victor,
         "c x",
         [&](const Seen& s) {
             // C pauses and X plays the current entry again, so it stays zebra; the letters must
             // not move the selection by type-ahead, since x would otherwise jump to xray.
             EXPECT_EQ(s.state, playing);
             EXPECT_EQ(s.current, zebra);
             EXPECT_EQ(s.selected, victor);
         }},
        {"V stops at the start", Focus::Window, Given::Playing, 0, "v",
         [&](const Seen& s) {
             // Stopped or any other state but playing is accepted, as long as the position is back
             // at 0.
             EXPECT_NE(s.state, playing);
             EXPECT_EQ(s.position, 0);
         }},
        {"B goes to the next entry from the list", Focus::List, Given::Playing, xray, "b",
         [&](const Seen& s) {
             // B steps from the playing entry zebra to bravo, not from the selected xray, and
             // leaves the selection where it was.
             EXPECT_EQ(s.current, bravo);
             EXPECT_EQ(s.selected, xray);
         }},
        {"B then Z comes back", Focus::Window, Given::Playing, 0, "b b z",
         [&](const Seen& s) { EXPECT_EQ(s.current, bravo); }},
        {"Right seeks 5 s a press", Focus::Window, Given::Paused, 0, "Right Right",
         [&](const Seen& s) {
             // Two presses at 5000 ms each give 10000 ms, with under 500 ms of slack while the
             // track stays paused.
             EXPECT_EQ(s.state, paused);
             EXPECT_GE(s.moved, 10000);
             EXPECT_LT(s.moved, 10500);
         }},
        {"Left stops at the start", Focus::Window, Given::Paused, 0, "Right Left Left",
         [&](const Seen& s) { EXPECT_EQ(s.position, 0); }},
        {"arrows in the list move through it", Focus::List, Given::Paused, zebra,
         "Down Down Right Up",
         [&](const Seen& s) {
             // Down Down goes zebra, bravo, victor, Right on an entry does not seek, and Up comes
             // back to bravo.
             EXPECT_EQ(s.selected, bravo);
             EXPECT_LT(s.moved, 500) << "no seek";
         }},
        {"Enter plays the selected entry", Focus::List, Given::Stopped, victor, "Down Return",
         [&](const Seen& s) {
             // Down moves the selection from victor to xray, and Return plays the selected entry.
             EXPECT_EQ(s.state, playing);
             EXPECT_EQ(s.current, xray);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is reset to zebra stopped, so cases do not depend on one another.
        form->Playback.Stop();
        form->Playback.CurrentIndex = zebra;
        if (c.given != Given::Stopped)
            start(zebra, c.given == Given::Paused);
        // A Window case ignores the entry; zebra is passed only to fill the argument.
        focusOn(c.focus, c.focus == Focus::List ? c.clicked : zebra);
        // from is read after the focus click, so only the keys count toward moved.
        const qint64 from = form->Playback.PositionMs;
        keys(c.keys);
        waitFor([&] { return false; }, 200); // the decoder's reports of what it did
        c.expect({state(), form->Playback.CurrentIndex, selectedEntry(), form->Playback.PositionMs,
                  form->Playback.PositionMs - from});
    }
}

// Volume starts at 50 and a key moves it by 5: one Up gives 55 and three Downs give 40.
TEST_F(KeysTest, VolumeKeysAreStoredAndHeardOnlyFromTheWindow)
{
    settings().writeInteger("Volume", 50);
    start(entries[0], false);
    const struct
    {
        Focus focus;
        const char* keys;
        int volume;
    } cases[] = {{Focus::Window, "Up", 55},
                 {Focus::Window, "Down Down Down", 40},
                 {Focus::List, "Up Up", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        focusOn(c.focus, entries[2]);
        keys(c.keys);
        // The level is checked in four places: the playback's field, the stored setting, what the
        // library reports and the slider.
        EXPECT_EQ(form->Playback.VolumeLevel, c.volume);
        EXPECT_EQ(settings().readInteger("Volume"), c.volume);
        EXPECT_EQ(heardVolume(), c.volume);
        EXPECT_EQ(part<TSkinSlider>(*form, "Volume")->value(), c.volume) << "shown";
    }
}

TEST_F(KeysTest, DeleteAndTheMenuKeys)
{
    // Delete removes the selected entry, from the list and from the window.
    for (const auto& [focus, entry] :
         {std::pair{Focus::List, entries[1]}, std::pair{Focus::Window, entries[2]}}) {
        // For the Window case the entry is selected in the list first, and the click on the window
        // then moves focus while leaving the selection.
        focusOn(Focus::List, entry);
        if (focus == Focus::Window)
            focusOn(Focus::Window, 0);
        keys("Delete");
        EXPECT_FALSE(form->PlaylistView.Store().EntryExists(entry));
        // The first entry stays, so Delete removes only the selected entry.
        EXPECT_TRUE(form->PlaylistView.Store().EntryExists(entries[0]));
    }

    // The keys of "Search", "File(s)..." and "Directory..." open them.
    QAction* search = part<QAction>(*form, "Search1");
    // Search counts its trigger and opens no dialog, so after ctrl+f and ctrl+o exactly one
    // dialog, the one from ctrl+o, is expected.
    search->setEnabled(true); // as it is once searching is there
    int searched = 0;
    QObject::connect(search, &QAction::triggered, [&] { ++searched; });
    QStringList opened;
    // Any dialog the pilot meets is recorded by class and closed at once, so the key sequence is
    // not blocked.
    pilot.other = [&](QWidget* dialog) {
        opened << dialog->metaObject()->className();
        dialog->close();
    };
    focusOn(Focus::List, entries[0]);
    keys("ctrl+f ctrl+o");
    EXPECT_TRUE(waitFor([&] { return opened.size() == 1; }));
    focusOn(Focus::Window, 0);
    keys("ctrl+l");
    EXPECT_TRUE(waitFor([&] { return opened.size() == 2; }));
    // The first dialog comes from the list's ctrl+o and the second from the window's ctrl+l.
    EXPECT_EQ(searched, 1);
    EXPECT_EQ(opened, (QStringList{"QFileDialog", "QFileDialog"}));

    // Each key stands beside its item in the main menu.
    const struct
    {
        const char* action;
        const char* key;
    } shown[] = {{"PlayPause1", "Space"}, {"Previous1", "Z"},      {"Play1", "X"},
                 {"Pause1", "C"},         {"Stop1", "V"},          {"Next1", "B"},
                 {"Files1", "Ctrl+O"},    {"Directory2", "Ctrl+L"}};
    // shortcut().toString() gives the portable text form, such as "Ctrl+O".
    for (const auto& s : shown)
        EXPECT_EQ(part<QAction>(*form, s.action)->shortcut().toString(), s.key) << s.action;
}

TEST_F(KeysTest, TheWheelStepsSlidersSeeksAndScrolls)
{
    settings().writeInteger("Volume", 50);
    std::vector<MP3_EqualizerInfo> sent;
    form->Player.OnNotifyCodecEqualizer = [&](TMp3DecPlayer*, const MP3_EqualizerInfo& e) {
        sent.push_back(e);
    };
    // The track starts paused so that wheel seeks can be measured against a still position.
    start(entries[0], true);
    // Where the paused track stands, once the library has told it.
    ASSERT_TRUE(waitFor([&] { return form->Playback.Active().LengthMs() > 0; }));
    runEventsFor(200);
    const qint64 from = form->Playback.PositionMs;
    // Equalizer reports that came from the start itself are dropped, so only the notches below are
    // counted.
    sent.clear(); // the start's own

    // Button 4 turns the wheel up a notch, 5 down.
    const auto turn = [&](const char* control, const char* button, int notches) {
        QWidget* w = part<QWidget>(*form, control);
        pointAt(w, w->rect().center());
        xtool("xdotool", {"click", "--repeat", QString::number(notches), "--delay", "30", button});
        runEventsFor(300);
    };
    // Two notches up from 50 give 60, 5 per notch.
    turn("Volume", "4", 2);
    EXPECT_EQ(settings().readInteger("Volume"), 60);
    EXPECT_EQ(heardVolume(), 60);
    turn("Bass", "5", 3);
    // Three notches down from 80 at 8 each give 56.
    EXPECT_EQ(settings().readInteger("Bass"), 80 - 3 * 8);
    EXPECT_EQ(form->Tones.Level(Tone::Bass), 56);
    EXPECT_TRUE(waitFor([&] { return sent.size() == 3; })) << "the tones heard at each notch";
    if (!sent.empty()) {
        // The library is sent the bass relative to 80: 56 - 80 = -24.
        EXPECT_EQ(sent.back().left[0], 56 - 80);
    }
    // Three notches forward and one back make two net, which is 10000 ms at 5000 ms a notch.
    turn("Track", "4", 3);
    turn("Track", "5", 1);
    EXPECT_GE(form->Playback.PositionMs - from, 10000) << "two notches forward";
    EXPECT_LT(form->Playback.PositionMs - from, 10500);
    EXPECT_EQ(state(), TransportState::Paused);
}

TEST_F(KeysTest, TheWheelScrollsTheListWithoutItsScrollBars)
{
    // Sixty more entries make the list taller than its view, so the vertical range becomes
    // non-zero.
    for (int i = 0; i < 60; ++i)
        form->PlaylistView.AddPlaylistEntry(makeFile(dir, QString("music/more%1.wav").arg(i)));
    form->RebuildPlaylist();
    part<QAction>(*form, "ExpandAll1")->trigger();
    runEventsFor(200);
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more entries than the list shows";
    ASSERT_EQ(bar->value(), 0);
    pointAt(list()->viewport(), list()->viewport()->rect().center());
    xtool("xdotool", {"click", "--repeat", "2", "5"});
    EXPECT_TRUE(waitFor([&] { return bar->value() > 0; }));
    // Four notches up are more than the two down, so the list must come back to the top.
    xtool("xdotool", {"click", "--repeat", "4", "4"});
    EXPECT_TRUE(waitFor([&] { return bar->value() == 0; }));
}

TEST_F(KeysTest, TheSeekKeysMoveAPausedCdTrackStepByStep)
{
    // A paused track stays paused at its new place, shown there, and plays
    // on from there.
    const QString cue = makeDiscImage(dir.filePath("disc"), {440}, 30);
    form->Playback.PlayFile(cue + "/Track01.cda");
    // A disc start gets 10 s rather than the default 5.
    ASSERT_TRUE(waitFor([&] { return state() == TransportState::Playing; }, 10000));
    focusOn(Focus::Window, 0);
    // The flag is cleared so that the space key pauses from a known state.
    form->Playback.IsPaused = false;
    keys("space");
    ASSERT_TRUE(waitFor([&] { return state() == TransportState::Paused; }));
    const qint64 from = form->Playback.PositionMs;
    for (int step = 0; step < 3; ++step) {
        keys("Right");
        runEventsFor(400); // the drive's poll has seen where it stands
    }
    // Three Rights at 5000 ms each move the position 15000 ms, within 1 s.
    EXPECT_NEAR(form->Playback.PositionMs, from + 15000, 1000);
    EXPECT_EQ(state(), TransportState::Paused);
    EXPECT_EQ(form->Cd.Device().Mode(), TCdMode::Paused);
    EXPECT_TRUE(form->Playback.IsPlaying) << "a pause, not a stop";
    // The label shows whole minutes and seconds; for example 20500 ms gives 20 s, shown as
    // "00:20".
    const qint64 seconds = form->Playback.PositionMs / 1000;
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->text(),
              QString::asprintf("%02d:%02d", int(seconds / 60), int(seconds % 60)));
    // The track slider's value is the position in milliseconds.
    EXPECT_EQ(part<TSkinSlider>(*form, "Track")->value(), qint32(form->Playback.PositionMs));
    runEventsFor(400);
    EXPECT_NEAR(form->Playback.PositionMs, from + 15000, 1000) << "still, while paused";

    keys("space");
    ASSERT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));
    // The drive's MSF position is turned into sectors and compared with the new place converted
    // from milliseconds to sectors by kCdSectorsPerSecond.
    const qint32 at = msfSectors(form->Cd.Device().Position());
    EXPECT_GE(at, qint32((from + 14000) * kCdSectorsPerSecond / 1000)) << "on from the new place";
    EXPECT_LT(at, qint32((from + 17000) * kCdSectorsPerSecond / 1000));
}

TEST_F(KeysTest, SeeksAtATracksStartAndInThePauseAfterItsEndLandWhereAsked)
{
    // Asked for before the library has told the new track's length (a bus
    // client's SetPosition right after a start, say): it lands there once
    // the length is known.
    start(entries[1], false);
    // The seek below has to be asked for while the length is still 0.
    ASSERT_EQ(form->Playback.Active().LengthMs(), 0) << "too late to ask before the length";
    form->Playback.SeekTo(20000);
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 20000; }));
    runEventsFor(300);
    EXPECT_EQ(form->Playback.CurrentIndex, entries[1]);
    EXPECT_EQ(state(), TransportState::Playing);
    // The seek is expected to land at 20000 ms and stay under 2 s beyond it.
    EXPECT_LT(form->Playback.PositionMs, 22000);

    // Left in the pause after a track's end plays on from five seconds back,
    // as a click on the position slider there does: the step to the next
    // entry is called off. A file and a disc track.
    const QString cue = makeDiscImage(dir.filePath("disc"), {440, 880}, 8);
    const qint32 cdTrack = form->PlaylistView.AddPlaylistEntry(cue + "/Track01.cda");
    form->PlaylistView.AddPlaylistEntry(cue + "/Track02.cda");
    focusOn(Focus::Window, 0);
    for (const qint32 entry : {entries[0], cdTrack}) {
        SCOPED_TRACE(entry);
        start(entry, false);
        ASSERT_TRUE(waitFor([&] { return form->Playback.Active().LengthMs() > 0; }));
        const qint64 length = form->Playback.LengthMs;
        // A seek to 1.5 s before the end lets the track reach its end and enter the Ended state.
        form->Playback.SeekTo(length - 1500);
        ASSERT_TRUE(waitFor([&] { return state() == TransportState::Ended; }));
        keys("Left");
        ASSERT_TRUE(waitFor([&] { return state() == TransportState::Playing; }));
        runEventsFor(1500); // past the pause after the end
        EXPECT_EQ(form->Playback.CurrentIndex, entry) << "no step to the next entry";
        EXPECT_EQ(state(), TransportState::Playing);
        // Left from about the end goes back 5 s to length - 5000, and 1.5 s of play reaches about
        // length - 3500, which is under length - 2500.
        EXPECT_LT(form->Playback.PositionMs, length - 2500);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Runs every test with a TApplication on the display this program starts for itself.
    return runTestsOnOwnDisplay<TApplication>(argc, argv);
}
