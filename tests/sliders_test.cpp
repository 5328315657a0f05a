// The sliders: how they are drawn, what a drag does to the values, the
// settings and the real decoder, and the time displays.
#include "app/vimboform.h"
#include "support/audiofixtures.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/recordingtransport.h"
#include "support/testfiles.h"
#include "ui/skincontrols.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace vimbo;

namespace {

TEST(Sliders, NearestRoundsHalvesAwayFromZero)
{
    // Halves go away from zero; NaN gives 0; values beyond the qint32 range, infinity included,
    // are clamped to INT_MAX or INT_MIN.
    const struct
    {
        double in;
        qint32 out;
    } cases[] = {{0.5, 1},        {-0.5, -1},       {1.49, 1},          {2.5, 3},
                 {-2.5, -3},      {76.92, 77},      {406.15, 406},      {NAN, 0},
                 {1e20, INT_MAX}, {-1e20, INT_MIN}, {INFINITY, INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(nearest(c.in), c.out) << c.in;
}

// Each colour has its own red value, 1 to 4, matching the Px values, so at() can tell which colour
// painted a pixel.
const SliderColors kColors{QColor(1, 1, 1), QColor(2, 2, 2), QColor(3, 3, 3), QColor(4, 4, 4)};
enum Px { U = 1, B = 2, A = 3, C = 4 };

Px at(const QImage& image, int x, int y)
{
    // Only the red channel is read; the black fill reads 0, which is no Px value.
    return Px(qRed(image.pixel(x, y)));
}

QImage draw(qint32 value, qint32 maximum, QSize size, bool dragging, bool vertical)
{
    // The image is at least 1 x 1, so painting always has a target, while DrawSlider is still
    // given the size as passed, even zero or negative.
    QImage image(std::max(size.width(), 1), std::max(size.height(), 1), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    DrawSlider(painter, value, maximum, size, dragging, vertical, kColors);
    return image;
}

// Vertical fill from the bottom: filled = 26 * (1 - 80/160) = 13. The bar runs from row 13 down,
// inside the one-pixel outline.
TEST(Sliders, DrawingFollowsTheRectangleRules)
{
    // 14 x 26 tone slider at the middle: filled = 13, bar (1,13)-(13,25).
    QImage mid = draw(80, 160, {14, 26}, false, true);
    EXPECT_EQ(at(mid, 0, 0), B);
    EXPECT_EQ(at(mid, 13, 25), B);
    EXPECT_EQ(at(mid, 1, 12), U) << "above the bar: the empty part";
    EXPECT_EQ(at(mid, 1, 13), A) << "the bar starts at row `filled`";
    EXPECT_EQ(at(mid, 12, 24), A);
    EXPECT_EQ(at(mid, 1, 25), B) << "the box's outline runs below the bar";
    EXPECT_EQ(at(mid, 13, 20), B);
    EXPECT_EQ(at(draw(80, 160, {14, 26}, true, true), 5, 20), C) << "dragging colour";

    // Horizontal, 168 wide, half way: bar (1,1)-(84,11).
    QImage track = draw(200, 400, {168, 12}, false, false);
    // Horizontal fill from the left: 168 * 200/400 = 84, so columns 1 to 83 are bar and column 84
    // is empty.
    EXPECT_EQ(at(track, 83, 5), A);
    EXPECT_EQ(at(track, 84, 5), U);
    EXPECT_EQ(at(track, 1, 1), A);
    EXPECT_EQ(at(track, 1, 11), B);

    // No bar at either end of the range, beyond it, or without a range.
    const struct
    {
        qint32 value, maximum;
        bool vertical;
    } empty[] = {{0, 160, true},  {160, 160, true},  {406, 160, true}, {-20, 160, true},
                 {0, 400, false}, {400, 400, false}, {5, 0, false},    {5, -3, true}};
    for (const auto& e : empty) {
        const QSize size = e.vertical ? QSize(14, 26) : QSize(168, 12);
        const QImage image = draw(e.value, e.maximum, size, false, e.vertical);
        // Only the inside is checked; the outer ring is the outline.
        for (int y = 1; y < size.height() - 1; ++y)
            for (int x = 1; x < size.width() - 1; ++x)
                ASSERT_EQ(at(image, x, y), U)
                    << e.value << "/" << e.maximum << " at " << x << "," << y;
    }
    // Sizes a skin may give: nothing breaks.
    for (QSize size :
         {QSize(0, 0), QSize(0, 26), QSize(14, 0), QSize(1, 1), QSize(2, 2), QSize(-5, -5)})
        draw(80, 160, size, false, true), draw(80, 160, size, true, false);
}

// Presses, moves and releases sent to `slider` at each y (vertical) or x,
// and what it told: "start", a dragged value, "end <value>".
QStringList dragged(TSkinSlider& slider, const std::vector<std::pair<QEvent::Type, int>>& steps)
{
    QStringList told;
    // The lambdas capture told by reference.
    QObject::connect(&slider, &TSkinSlider::dragStarted, [&] { told << "start"; });
    QObject::connect(&slider, &TSkinSlider::valueDragged,
                     [&](qint32 v) { told << QString::number(v); });
    QObject::connect(&slider, &TSkinSlider::dragFinished,
                     [&](qint32 v) { told << QString("end %1").arg(v); });
    // Each step sends a press, move or release at x = 3 (or y = 3) with the other coordinate as
    // given. A move carries no button of its own, and a release holds none.
    for (const auto& [type, at] : steps) {
        const QPointF p = slider.isVertical() ? QPointF(3, at) : QPointF(at, 3);
        QMouseEvent event(type, p, slider.mapToGlobal(p),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    // Removes every connection of the slider, so the lambdas that reference told do not outlive
    // it, and repeated calls do not collect their handlers.
    QObject::disconnect(&slider, nullptr, nullptr, nullptr);
    return told;
}

TEST(Sliders, TheSliderTurnsThePointerIntoValues)
{
    using E = QEvent::Type;
    const E press = E::MouseButtonPress, move = E::MouseMove, release = E::MouseButtonRelease;
    TSkinSlider tone(nullptr, true), track(nullptr, false);
    tone.resize(14, 26);
    tone.setMaximum(160);
    track.resize(168, 12);
    track.setMaximum(400);

    // From the bottom, beyond the top as it comes; the release tells the last.
    EXPECT_EQ(dragged(tone, {{move, 5}, {press, 13}, {move, 0}, {move, -40}, {release, 26}}),
              (QStringList{"start", "80", "160", "406", "end 406"}));
    EXPECT_EQ(tone.value(), 406);
    EXPECT_FALSE(tone.isDragging());
    // Press at 26 gives 0. At 7: 19/26 * 160 = 116.92, rounded to 117.
    EXPECT_EQ(dragged(tone, {{press, 26}, {move, 7}, {release, 7}}),
              (QStringList{"start", "0", "117", "end 117"}));
    // A second button pressed during a drag goes on with it.
    EXPECT_EQ(dragged(tone, {{press, 13}, {press, 0}, {release, 0}}),
              (QStringList{"start", "80", "160", "end 160"}));
    // 117 is the value the flat-slider case below expects to be reported unchanged.
    tone.setValue(117);
    // From the left, rounded to the nearest.
    EXPECT_EQ(dragged(track, {{press, 84}, {move, 1}, {move, 400}, {release, 0}}),
              (QStringList{"start", "200", "2", "952", "end 952"}));

    // A drag refused at its start sets nothing; its release tells the value held.
    track.setValue(33);
    // Cancelling inside dragStarted stops the move from setting 100; the connection lasts until
    // dragged() disconnects everything.
    QObject::connect(&track, &TSkinSlider::dragStarted, [&] { track.cancelDrag(); });
    EXPECT_EQ(dragged(track, {{press, 84}, {move, 100}, {release, 100}}),
              (QStringList{"start", "end 33"}));
    // A flat slider has no scale: a press starts a drag that reads nothing.
    tone.resize(14, 0);
    EXPECT_EQ(dragged(tone, {{press, 3}, {move, 1}, {release, 1}}),
              (QStringList{"start", "end 117"}));
}

TEST(Sliders, TheWheelAndStepsMoveByWholeStepsInsideTheRange)
{
    // A fine wheel's parts of a notch add up; a turn back starts afresh.
    const struct
    {
        // 120 eighths is one notch, so 360 is three.
        std::vector<int> angles; // eighths of a degree per event
        QList<qint32> told;      // whole notches told
    } turns[] = {
        {{120, -240}, {1, -2}}, {{40, 40, 40, 40}, {1}}, {{60, -60, 60}, {}}, {{0, 360}, {3}}};
    for (const auto& t : turns) {
        TSkinSlider slider(nullptr, true);
        QList<qint32> told;
        QObject::connect(&slider, &TSkinSlider::wheelTurned, [&](qint32 n) { told << n; });
        for (const int angle : t.angles) {
            QWheelEvent wheel(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, angle),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&slider, &wheel);
        }
        EXPECT_EQ(told, t.told) << t.angles.size();
    }

    // A step is a twentieth of the range, kept inside it (a value a drag left
    // outside comes back), and told as a drag's value and end.
    const struct
    {
        qint32 maximum, value, steps, after;
    } steps[] = {{100, 50, 1, 55},    {160, 80, -3, 56}, {100, 98, 1, 100},
                 {160, 406, -1, 152}, {100, -9, 2, 10},  {10, 5, 1, 6}};
    for (const auto& s : steps) {
        TSkinSlider slider(nullptr, true);
        slider.setMaximum(s.maximum);
        slider.setValue(s.value);
        QStringList told;
        QObject::connect(&slider, &TSkinSlider::valueDragged,
                         [&](qint32 v) { told << QString::number(v); });
        QObject::connect(&slider, &TSkinSlider::dragFinished,
                         [&](qint32 v) { told << QString("end %1").arg(v); });
        slider.step(s.steps);
        EXPECT_EQ(told, (QStringList{QString::number(s.after), QString("end %1").arg(s.after)}))
            << s.value << " of " << s.maximum << " by " << s.steps;
    }
}

class SliderTest : public ReadyPlayerFixture
{
protected:
    void mouse(QWidget* w, QEvent::Type type, int x, int y)
    {
        // A release holds no buttons, and a move reports no button of its own.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

TEST_F(SliderTest, ToneDragWritesSettingsAndSendsTheEqualiserOnRelease)
{
    std::vector<MP3_EqualizerInfo> sent;
    // The equaliser the form sends is caught here instead of reaching the decoder.
    form->Player.OnNotifyCodecEqualizer = [&](TMp3DecPlayer*, const MP3_EqualizerInfo& e) {
        sent.push_back(e);
    };
    QWidget* bass = part<TSkinSlider>(*form, "Bass");
    ASSERT_EQ(bass->height(), 26);

    // (26 - 13)/26 * 160 = 80, taken on the press itself.
    mouse(bass, QEvent::MouseButtonPress, 5, 13);
    EXPECT_EQ(form->Tones.Level(Tone::Bass), 80);
    EXPECT_EQ(settings().readInteger("Bass"), 80) << "written on the press itself";
    mouse(bass, QEvent::MouseMove, 5, 0);
    EXPECT_EQ(settings().readInteger("Bass"), 160);
    mouse(bass, QEvent::MouseMove, 5, -40); // 40 pixels above the top edge
    EXPECT_EQ(form->Tones.Level(Tone::Bass), 406);
    EXPECT_EQ(settings().readInteger("Bass"), 406) << "stored as it is";
    // Enough time for a send to arrive, had dragging caused one.
    runEventsFor(150);
    EXPECT_TRUE(sent.empty()) << "dragging sends nothing to the decoder";

    mouse(bass, QEvent::MouseButtonRelease, 5, -40);
    // Waits up to about 2 seconds for the first send; the further 100 ms catches any second one.
    for (int i = 0; i < 100 && sent.empty(); ++i)
        runEventsFor(20);
    runEventsFor(100);
    ASSERT_EQ(sent.size(), 1u) << "one equaliser on release";
    // 406 - 80 = 326, and 326 - 256 = 70.
    EXPECT_EQ(sent[0].left[0], 70) << "(406 - 80) wrapped to 8 bits";
    EXPECT_EQ(sent[0].right[1], 70);
    EXPECT_EQ(sent[0].left[2], 0) << "the other tones stay flat";
    EXPECT_EQ(sent[0].left[31], 0);

    // A move without a pressed slider changes nothing.
    mouse(bass, QEvent::MouseMove, 5, 26);
    EXPECT_EQ(form->Tones.Level(Tone::Bass), 406);
}

TEST_F(SliderTest, VolumeAndTrackWithAFilePlaying)
{
    // A 20-second 440 Hz tone, encoded to MP3 for the real decoder.
    const QString mp3 =
        makeMp3(makeToneWav(dir.filePath("tone.wav"), 20, {440}), dir.filePath("tone.mp3"));
    ASSERT_FALSE(mp3.isEmpty());
    std::vector<int> states;
    std::vector<std::pair<quint32, quint32>> positions;
    // Both hooks forward to the decoder's handlers after recording, so playback still receives the
    // reports.
    form->Player.OnNotifyPlayerState = [&](TMp3DecPlayer*, int state) {
        states.push_back(state);
        form->Playback.Decoder().PlayerStateReported(state);
    };
    form->Player.OnNotifyInputPosition = [&](TMp3DecPlayer*, quint32 o, quint32 r) {
        positions.emplace_back(o, r);
        form->Playback.Decoder().InputPositionReported(o, r);
    };
    form->Playback.PlayFile(mp3);
    // Playing, and the length known: the first position report gives the range.
    for (int i = 0; i < 500 && (!form->Playback.IsPlaying || positions.empty()); ++i)
        runEventsFor(10);
    ASSERT_TRUE(form->Playback.IsPlaying);
    ASSERT_GT(form->Playback.LengthMs, 1);

    // At y = 6 on what the 77 implies is a 26-pixel slider: 20/26 * 100 = 76.92, rounded to 77.
    mouse(part<TSkinSlider>(*form, "Volume"), QEvent::MouseButtonPress, 3, 6);
    mouse(part<TSkinSlider>(*form, "Volume"), QEvent::MouseButtonRelease, 3, 6);
    EXPECT_EQ(form->Playback.VolumeLevel, 77);
    EXPECT_EQ(settings().readInteger("Volume"), 77);

    // Press half way along a 168-pixel track slider: pause, then seek on release.
    ASSERT_EQ(part<TSkinSlider>(*form, "Track")->width(), 168);
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonPress, 84, 5);
    EXPECT_TRUE(part<TSkinSlider>(*form, "Track")->isDragging());
    // The expected place is computed from the actual length, since the encoded length is known
    // only at run time.
    const qint64 half = nearest(84.0 / 168 * double(form->Playback.LengthMs));
    EXPECT_EQ(form->Playback.PositionMs, half);
    // 400 px on a 168-px track goes past the end, and the held position is not clamped.
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseMove, 400,
          5); // beyond the right edge
    const qint64 beyond = form->Playback.PositionMs;
    EXPECT_GT(beyond, form->Playback.LengthMs);
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseMove, 84, 5);
    // A report the paused decoder still sends leaves the held place alone.
    form->Playback.Decoder().InputPositionReported(0, quint32(form->Playback.LengthMs / 100));
    EXPECT_EQ(form->Playback.PositionMs, half);
    const qint64 range = form->Playback.LengthMs;
    states.clear();
    positions.clear();
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonRelease, 84, 5);
    EXPECT_FALSE(part<TSkinSlider>(*form, "Track")->isDragging());
    for (int i = 0; i < 200 && positions.empty(); ++i)
        runEventsFor(10);
    ASSERT_FALSE(positions.empty()) << "playing again after the seek";
    // The first report after the seek is about half way, within 5 percent.
    EXPECT_NEAR(double(positions.front().first) / positions.front().second, 0.5, 0.05)
        << "from the middle of " << range;
    form->Playback.Stop();
}

class StoredVolumeTest : public PlayerFixture
{
protected:
    // The level the decoder library holds now, as it reports it.
    int libraryLevel(TVimboForm& f)
    {
        // INT_MIN marks that no report has come; it is returned as it is if none arrives within
        // about a second.
        int pcm = INT_MIN;
        f.Player.OnNotifyOutputVolume = [&](TMp3DecPlayer*, int, int level, int) { pcm = level; };
        f.Player.GetOutputVolume();
        for (int i = 0; i < 200 && pcm == INT_MIN; ++i)
            runEventsFor(5);
        // Cleared so a later report does not write to the local that is about to go out of scope.
        f.Player.OnNotifyOutputVolume = nullptr;
        return pcm;
    }
};

TEST_F(StoredVolumeTest, EveryLevelSentIsHeldToTheSlidersRange)
{
    settings().writeString("FirstRun2", "no");
    const QString wav = makeToneWav(dir.filePath("tone.wav"), 2, {440});
    const struct
    {
        const char* name;
        qint32 stored;
        int sent;
    } cases[] = {
        // -1 is the library's "leave the level alone": it would keep its full level.
        {"just below a tall slider", -1, 0},
        {"far below", -57, 0},
        {"above the top", 130, 100},
        {"inside", 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().writeInteger("Volume", c.stored);
        // A fresh form reads the stored Volume at start-up.
        auto f = create();
        ASSERT_TRUE(f->Player.PlayerCreated());
        EXPECT_EQ(libraryLevel(*f), c.sent) << "at start-up";
        // 37 is put in the library first, so the check that follows shows that starting a file
        // sends the held level again.
        f->Player.SetOutputVolume(-1, 37, -1);
        f->Playback.PlayFile(wav);
        EXPECT_EQ(libraryLevel(*f), c.sent) << "when a file starts";
        EXPECT_EQ(f->Playback.VolumeLevel, c.stored);
        EXPECT_EQ(settings().readInteger("Volume"), c.stored) << "the stored value stays as it is";
        f->Playback.Stop();
    }

    // A drag that ends just below the slider.
    settings().writeInteger("Volume", 50);
    auto f = create();
    QWidget* volume = part<TSkinSlider>(*f, "Volume");
    const int h = volume->height();
    ASSERT_GT(h, 0);
    // A press one pixel below the bottom edge gives a level below 0, which is sent as 0.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, h + 1),
                      volume->mapToGlobal(QPointF(3, h + 1)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(volume, &press);
    EXPECT_LT(f->Playback.VolumeLevel, 0);
    EXPECT_EQ(libraryLevel(*f), 0);
}

TEST_F(SliderTest, TrackClickWithNothingPlayingStartsAtTheLastPlace)
{
    std::vector<int> states;
    form->Player.OnNotifyPlayerState = [&](TMp3DecPlayer*, int state) { states.push_back(state); };
    // With nothing playing, a press starts no drag.
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonPress, 84, 5);
    EXPECT_FALSE(part<TSkinSlider>(*form, "Track")->isDragging());
    EXPECT_EQ(form->Playback.PositionMs, 1) << "no drag: the value stays";
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonRelease, 84, 5);
    EXPECT_EQ(form->Playback.PositionMs, 1);
    EXPECT_EQ(form->Playback.LengthMs, 1);
}

TEST_F(SliderTest, TrackSliderAndShutdownDriveTheCd)
{
    RecordingTransport cd;
    // The CD transport records each call as text.
    form->Playback.SetCdTransport(cd);
    form->Playback.PlayFile("/discs/one.cue/Track01.cda");
    form->Playback.IsPlaying = true;
    // 400000 ms is set by hand, so half way along the track is 200000.
    form->Playback.LengthMs = 400000; // from the CD poll

    cd.calls.clear();
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonPress, 84, 5);
    EXPECT_EQ(cd.calls, QStringList{"pause"});
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonRelease, 84, 5);
    // A drag pauses, seeks to the released place, then resumes, in that order.
    EXPECT_EQ(cd.calls, (QStringList{"pause", "seek 200000", "resume"}));

    cd.calls.clear();
    // Closing the form sends only shutdown to the CD.
    form->close(); // the shutdown
    EXPECT_EQ(cd.calls, QStringList{"shutdown"});
}

TEST_F(SliderTest, FlatSlidersAndDisplays)
{
    // A skin may make a slider flat: pressing it changes nothing and stops nothing.
    part<TSkinSlider>(*form, "Bass")->resize(14, 0);
    part<TSkinSlider>(*form, "Track")->resize(0, 12);
    const qint32 bass = form->Tones.Level(Tone::Bass);
    // IsPlaying is set by hand, so a press on a track slider of normal width would start a drag.
    form->Playback.IsPlaying = true;
    mouse(part<TSkinSlider>(*form, "Bass"), QEvent::MouseButtonPress, 3, 3);
    mouse(part<TSkinSlider>(*form, "Bass"), QEvent::MouseButtonRelease, 3, 3);
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonPress, 3, 3);
    EXPECT_EQ(form->Tones.Level(Tone::Bass), bass);
    EXPECT_EQ(form->Playback.PositionMs, 1);
    mouse(part<TSkinSlider>(*form, "Track"), QEvent::MouseButtonRelease, 3, 3);
    form->Playback.IsPlaying = false;
    // grab() paints the zero-height Bass slider off screen.
    part<TSkinSlider>(*form, "Bass")->grab();

    // Only minutes and seconds are shown; the hours part, 1, is dropped.
    form->SetTime(1, 2, 3, 50);
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->text(), "02:03");
    form->SetTime(0, 9, 5, 0);
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->text(), "09:05");
    const struct
    {
        quint32 seconds;
        const char* shows;
    } durations[] = {{59, "00:59"}, {3600, "00:00"}, {3725, "02:05"}, {0, "00:00"}};
    for (const auto& d : durations) {
        form->StreamDuration(d.seconds);
        EXPECT_EQ(part<QLabel>(*form, "DurationLabel")->text(), d.shows);
    }
    form->StreamParams(44100, 128, 2);
    EXPECT_EQ(part<QLabel>(*form, "BitrateLabel")->text(), "128");
    // Position and length arrive in tenths of a second: 300 becomes 30000 ms and 600 becomes 60000
    // ms.
    form->Player.OnNotifyInputPosition(&form->Player, 300, 600); // tenths of a second
    EXPECT_EQ(form->Playback.PositionMs, 30000);
    EXPECT_EQ(form->Playback.LengthMs, 60000);
}

} // namespace
