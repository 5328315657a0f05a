// Timed lyrics in the running player: lines shown on position reports of real
// tracks and of a disc image, the attach question at start-up, the lyrics
// generator driven through its buttons, and LRC files handed to the player.
#include "app/vimboformprobe.h"
#include "editors/attachform.h"
#include "editors/lyricsform.h"
#include "platform/profile.h"
#include "playback/cdplayer.h"
#include "support/audiofixtures.h"
#include "support/discimage.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/testfiles.h"
#include "ui/trackinfo.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace vimbo;

namespace {

// What the decoder's position notification delivers (tenths of a second).
void positionReport(TMp3DecPlayer& player, quint32 offset, quint32 range)
{
    // Calls the decoder's notification handler directly, with the player as sender, so a test can
    // report positions that the short tone tracks never reach.
    player.OnNotifyInputPosition(&player, offset, range);
}

bool waitFor(const std::function<bool()>& done, int ms = 8000)
{
    // Runs the event loop until done returns true or ms milliseconds pass, 8 s by default. It
    // returns false on timeout, which the ASSERTs turn into failures.
    return QTest::qWaitFor(done, ms);
}

// Every showing of the track pop-up, with the text it showed.
class ShownLines : public QObject
{
public:
    // Records NameLabel's text each time the pop-up is shown. m_info is not owned, so the pop-up
    // must outlive this object.
    explicit ShownLines(TTrackInfo* info) : m_info(info) { info->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            texts << m_info->NameLabel->text();
        // Returning false lets the Show event go on to the pop-up as usual.
        return false;
    }

private:
    TTrackInfo* m_info;
};

class LyricsWindowTest : public PlayerFixture
{
protected:
    // Sets FirstRun2 to "no" and queues three No answers for the message boxes that come up when
    // the player is created.
    LyricsWindowTest()
    {
        settings().writeString("FirstRun2", "no");
        pilot.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
    }
    // Puts SDL_AUDIODRIVER back to "dummy" after every test.
    void TearDown() override { qputenv("SDL_AUDIODRIVER", "dummy"); }

    // The trailing slash lets a file name be appended directly.
    QString lyricsFolder() const { return options.folders.program + "Lyrics/"; }
    // mkpath comes first because the lyric folder may not exist yet. EXPECT is used instead of
    // ASSERT because gtest's ASSERT_* only compile in functions returning void.
    QString lyric(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(lyricsFolder());
        QFile f(lyricsFolder() + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    QTemporaryDir media;
};

TEST_F(LyricsWindowTest, ReportsShowTheirExactKeysOnceAtTheTopOfTheScreen)
{
    auto form = create();
    const QString wav = makeToneWav(media.filePath("song.wav"), 3, {440});
    // Keys 500, 510 and 520 share the text "chorus" and 600 is empty. Together they test repeats
    // and blanks.
    lyric(
        "song.sly",
        "[Timers]\r\n120=first\r\n455=second\r\n500=chorus\r\n510=chorus\r\n520=chorus\r\n600=\r\n"
        "[Settings]\r\nAttachedTo=" +
            wav.toUtf8() + "\r\n");
    form->Playback.PlayFile(wav);
    ASSERT_TRUE(TVimboFormProbe::Lyrics(*form).LyricsActive());
    EXPECT_EQ(part<TLyricsForm>(*form, "LyricsForm")->PlayingLabel->text(), "song");

    ShownLines shown(part<TTrackInfo>(*form, "TrackInfo"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // What the decoder's position notifications call, with positions the
    // three-second track never reaches by itself.
    positionReport(form->Player, 119, 1000);
    EXPECT_TRUE(shown.texts.isEmpty());
    positionReport(form->Player, 120, 1000);
    EXPECT_EQ(shown.texts, QStringList{"first"});
    // The pop-up is centred horizontally on the primary screen, within one pixel, and sits 10
    // pixels below its top.
    EXPECT_NEAR(part<TTrackInfo>(*form, "TrackInfo")->geometry().center().x(), screen.center().x(),
                1);
    EXPECT_EQ(part<TTrackInfo>(*form, "TrackInfo")->geometry().top(), screen.top() + 10);
    // 121 has no key, so it adds nothing between "first" and "second".
    positionReport(form->Player, 121, 1000);
    positionReport(form->Player, 455, 1000);
    positionReport(form->Player, 500, 1000);
    EXPECT_EQ(shown.texts, (QStringList{"first", "second", "chorus"}));
    // The same text is not shown again while it is up; once the pop-up has
    // gone by its own timer, it is.
    part<TTrackInfo>(*form, "TrackInfo")->HideTimer.setInterval(50);
    // 510 brings "chorus" again while the same text is still up, so no new showing is counted.
    positionReport(form->Player, 510, 1000);
    EXPECT_EQ(shown.texts.size(), 3);
    ASSERT_TRUE(waitFor([&] { return !part<TTrackInfo>(*form, "TrackInfo")->isVisible(); }));
    // Once the pop-up has hidden, 520's "chorus" counts as a new showing.
    positionReport(form->Player, 520, 1000);
    EXPECT_EQ(shown.texts, (QStringList{"first", "second", "chorus", "chorus"}));
    ASSERT_TRUE(waitFor([&] { return !part<TTrackInfo>(*form, "TrackInfo")->isVisible(); }));
    // 600 maps to an empty line, so nothing is shown and the pop-up stays hidden.
    positionReport(form->Player, 600, 1000);
    EXPECT_EQ(shown.texts.size(), 4);
    EXPECT_FALSE(part<TTrackInfo>(*form, "TrackInfo")->isVisible());
    // PosLabel holds the raw number of the last report, here 600.
    EXPECT_EQ(part<TLyricsForm>(*form, "LyricsForm")->PosLabel->text(), "600")
        << "the generator follows every report";
}

TEST_F(LyricsWindowTest, AnLrcBesideARealTrackIsShownWhileItPlaysInTenthsOfASecond)
{
    auto form = create();
    // The MP3 is encoded from a 3 s tone. The LRC shares its base name "Tone" and sits in the same
    // folder.
    const QString mp3 =
        makeMp3(makeToneWav(media.filePath("tone.wav"), 3, {440}), media.filePath("Tone.mp3"));
    makeFile(media, "Tone.lrc", "[ti:Tone]\r\n[00:00.50]Hello\r\n[00:01.00]World\r\n");
    ShownLines shown(part<TTrackInfo>(*form, "TrackInfo"));
    form->Playback.PlayFile(mp3);
    // Here real playback sends the reports. "World", at 1.00 s, is reached well inside the 3 s
    // track.
    ASSERT_TRUE(waitFor([&] { return shown.texts.contains("World"); }))
        << shown.texts.join("|").toStdString();
    // Each line is shown exactly once, in time order.
    EXPECT_EQ(shown.texts, (QStringList{"Hello", "World"}));

    // The unit lyric keys are written in: tenths of a second of the track.
    form->Playback.PlayFile(media.filePath("tone.wav"));
    // Position and length are in milliseconds. The wait needs a position inside the 3 s WAV, so
    // the clock restarted with the new file.
    ASSERT_TRUE(waitFor(
        [&] { return form->Playback.PositionMs >= 500 && form->Playback.PositionMs < 3000; }));
    EXPECT_EQ(form->Playback.LengthMs, 3000) << "a three-second WAV";
    form->Playback.Stop();
}

TEST_F(LyricsWindowTest, ACdLineIsShownOnceOverTheSecondsPolls)
{
    auto form = create();
    const QString cue = makeDiscImage(media.filePath("disc"), {440}, 78);
    const QString track = cue + "/Track01.cda";
    // The key is 75, in whole seconds, because the attachment names a ".cda" track.
    lyric("disc.sly", "[Settings]\r\nAttachedTo=" + track.toUtf8() +
                          "\r\n[Timers]\r\n75=one minute fifteen\r\n");
    // Adds the .cda to the playlist and starts it through PlayItem, the path a playlist entry
    // takes.
    form->Playback.CurrentIndex = form->PlaylistView.AddPlaylistEntry(track);
    form->Playback.PlayItem();
    ASSERT_TRUE(TVimboFormProbe::Lyrics(*form).LyricsActive());
    ShownLines shown(part<TTrackInfo>(*form, "TrackInfo"));
    // Seeking happens only after play has begun.
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 1000; }));
    // Starting at 74 s brings the polls to second 75 within about a second.
    form->Playback.Active().Seek(74000);
    form->Playback.Active().Resume();
    ASSERT_TRUE(waitFor([&] { return !shown.texts.isEmpty(); })) << form->Playback.PositionMs;
    // Hidden (by the pointer, say) while the poll still reports 75: it stays hidden.
    part<TTrackInfo>(*form, "TrackInfo")->HideForm();
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 76000; }))
        << form->Playback.PositionMs;
    // Exactly one showing over every poll of second 75, up to 76 s.
    EXPECT_EQ(shown.texts, QStringList{"one minute fifteen"});
    form->Playback.Stop();
}

TEST_F(LyricsWindowTest, StartUpAsksForEachUnattachedLyricUntilItIsAttached)
{
    const QString longName = "a_very-long_name of a song that goes on and on.mp3";
    // The playlist is stored before create(), so the start-up question lists these entries. The
    // deleted one must not be listed.
    PlaylistStore store(settings(), RegistryKey(this->store(), kPlaylistKeyPath));
    store.Append("/music/first_song.mp3");
    store.Append("/music/" + longName);
    store.Delete(store.Append("/music/deleted.mp3"));
    const qint32 last = store.Append("/music/dir/last-one.wav");
    // made.sly has no Settings section, so it is unattached and becomes the subject of the
    // start-up question.
    const QString sly = lyric("made.sly", "[Timers]\r\n10=hello\r\n");

    QStringList subjects;
    QList<QStringList> lists;
    int pick = -1; // the row to attach, or -1 for Cancel
    // Handles each modal dialog. For the attach form it records the subject and rows, then clicks
    // Button1 when pick is negative, or tries Attach first with no row chosen and then with row
    // pick.
    pilot.other = [&](QWidget* modal) {
        auto* attach = qobject_cast<TAttachForm*>(modal);
        if (!attach)
            return;
        subjects << attach->LyricLabel->text();
        QStringList items;
        for (int i = 0; i < attach->FilesBox->count(); ++i)
            items << attach->FilesBox->item(i)->text();
        lists << items;
        EXPECT_TRUE(attach->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(attach->windowTitle(), "Attach Lyric");
        if (pick < 0) {
            QTest::mouseClick(attach->Button1, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(attach->AttachBtn, Qt::LeftButton); // nothing chosen: nothing happens
        // The form stays open after Attach with nothing selected.
        ASSERT_TRUE(attach->isVisible());
        attach->FilesBox->setCurrentRow(pick);
        QTest::mouseClick(attach->AttachBtn, Qt::LeftButton);
    };

    create();
    ASSERT_EQ(subjects, QStringList{"made.sly"});
    // The rows are titles made from the entries: extension dropped, "_" turned into a space, each
    // word capitalised even after "-", and a long one cut and ended with "...". The deleted entry
    // is missing.
    EXPECT_EQ(lists[0], (QStringList{"First Song", "A Very-Long Name Of A Song That Goes On ...",
                                     "Last-One"}));
    // value() tells a missing key from an empty one. Comparing to an empty QString means
    // AttachedTo exists and is empty.
    EXPECT_EQ(ProfileFile(sly).value("Settings", "AttachedTo"), QString())
        << "Cancel is written as empty";
    EXPECT_EQ(ProfileFile(sly).readString("Timers", "10"), "hello");

    // Row 2 is "Last-One", whose stored entry is last.
    pick = 2;
    create();
    EXPECT_EQ(subjects.size(), 2) << "asked again at the next start";
    EXPECT_EQ(ProfileFile(sly).readString("Settings", "AttachedTo"), store.ReadPlaylistEntry(last));

    // A third start finds the file attached, so no dialog is shown.
    create();
    EXPECT_EQ(subjects.size(), 2) << "an attached file is not asked about";

    // The close box means Cancel too.
    const QString other = lyric("other.sly", "[Timers]\r\n1=x\r\n");
    // The new handler closes the form the way the window's close box would, without pressing any
    // button.
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            subjects << attach->LyricLabel->text();
            attach->close();
        }
    };
    // A leftover choice from before must not be taken as the answer when the form is closed.
    TAttachForm::AttachChoice = "/stale/choice.mp3";
    create();
    EXPECT_EQ(subjects.last(), "other.sly");
    EXPECT_EQ(ProfileFile(other).value("Settings", "AttachedTo"), QString());
}

TEST_F(LyricsWindowTest, OpenedLrcFilesAreImportedAndAttached)
{
    auto form = create();
    const QString track = makeFile(media, "album/Night Song.mp3", "ID3");
    const QString lrc = makeFile(media, "album/Night Song.lrc", "[00:02.00]by night\n");
    QStringList asked;
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            asked << attach->LyricLabel->text();
            QTest::mouseClick(attach->Button1, Qt::LeftButton);
        }
    };
    // Opening an LRC imports it. The "Night Song.mp3" beside it is attached without showing the
    // dialog.
    form->OpenFileMessage(lrc); // as a second instance hands it over
    const QString sly = lyricsFolder() + "Night Song.sly";
    EXPECT_EQ(ProfileFile(sly).readString("Settings", "AttachedTo"), track);
    EXPECT_TRUE(asked.isEmpty());
    // The track is started on the library by hand. The line's 2.00 s is key 20 in tenths.
    TVimboFormProbe::Lyrics(*form).TrackStarted(track);
    EXPECT_EQ(TVimboFormProbe::Lyrics(*form).AttachedLyric(), sly);
    EXPECT_EQ(TVimboFormProbe::Lyrics(*form).LineAt(20), "by night");

    // Without a track of its name beside it, the attach dialog asks.
    form->OpenFileMessage(makeFile(media, "loose/Alone.lrc", "[00:01.00]x\n"));
    // Alone.lrc has no track beside it, so the dialog asks. Button1 then leaves AttachedTo empty.
    EXPECT_EQ(asked, QStringList{"Alone.lrc"});
    EXPECT_EQ(ProfileFile(lyricsFolder() + "Alone.sly").value("Settings", "AttachedTo"), QString());

    // Another LRC of a name taken is imported under a free one, and the user told.
    pilot.seen.clear();
    form->OpenFileMessage(makeFile(media, "other/Night Song.lrc", "[00:03.00]by day\n"));
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Information);
    // The Information box gives the free name it chose, in quotes.
    EXPECT_TRUE(pilot.seen[0].text.contains("\"Night Song (2).sly\""))
        << pilot.seen[0].text.toStdString();
    EXPECT_EQ(ProfileFile(lyricsFolder() + "Night Song (2).sly").readString("Timers", "30"),
              "by day");
    // The first import's line at key 20 is untouched.
    EXPECT_EQ(ProfileFile(sly).readString("Timers", "20"), "by night");

    // An 8-bit lyric file takes a name its code page lacks: it becomes UTF-8,
    // its lines kept, and the question is not asked again.
    PlaylistStore store(settings(), RegistryKey(this->store(), kPlaylistKeyPath));
    const QString japanese = QString::fromUtf8("/music/\xE6\x97\xA5\xE6\x9C\xAC/\xE6\xAD\x8C.mp3");
    store.Append(japanese);
    // latin.sly holds an 8-bit line and no attachment. The chosen path below is the non-Latin
    // playlist entry.
    const QString latin = lyric("latin.sly", "[Timers]\r\n1=caf\xE9\r\n");
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            // Row 0 is the entry just appended.
            attach->FilesBox->setCurrentRow(0);
            QTest::mouseClick(attach->AttachBtn, Qt::LeftButton);
        }
    };
    pilot.seen.clear();
    // ReadLyricAttachment returns the attached path and shows no message.
    EXPECT_EQ(form->ReadLyricAttachment(latin), japanese);
    EXPECT_EQ(pilot.texts(), QStringList{});
    EXPECT_EQ(LyricLibrary::AttachedTo(latin), japanese);
    EXPECT_EQ(ProfileFile(latin).readString("Timers", "1"), QString::fromUtf8("caf\xC3\xA9"));
}

TEST_F(LyricsWindowTest, AnLrcChosenForACdTrackCountsSecondsAndAFolderItCannotEnterIsNamed)
{
    auto form = create();
    const QString track = makeDiscImage(media.filePath("disc"), {440}, 78) + "/Track01.cda";
    // The CD track is the only playlist entry, so it is row 0 in the attach form.
    form->PlaylistView.AddPlaylistEntry(track);
    int asked = 0;
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            ++asked;
            attach->FilesBox->setCurrentRow(0);
            QTest::mouseClick(attach->AttachBtn, Qt::LeftButton);
        }
    };
    // Attached to a ".cda", "[01:15.50]" is stored as 75 seconds.
    form->OpenFileMessage(makeFile(media, "cd/Sung.lrc", "[01:15.50]one minute fifteen\n"));
    const ProfileFile sly(lyricsFolder() + "Sung.sly");
    EXPECT_EQ(sly.readString("Settings", "AttachedTo"), track);
    EXPECT_EQ(sly.entries("Timers"),
              (QList<std::pair<QString, QString>>{{"75", "one minute fifteen"}}));

    // No lyric folder can be made where a file has its name: said, and not asked.
    ASSERT_TRUE(QDir(lyricsFolder()).removeRecursively());
    makeFile(dir, "program/Lyrics", "not a folder");
    pilot.seen.clear();
    asked = 0;
    form->OpenFileMessage(makeFile(media, "cd/Other.lrc", "[00:01.00]x\n"));
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Critical);
    // The Critical message names the folder with the platform's separators.
    EXPECT_TRUE(
        pilot.seen[0].text.contains(QDir::toNativeSeparators(options.folders.program + "Lyrics")))
        << pilot.seen[0].text.toStdString();
    EXPECT_EQ(asked, 0);
}

TEST_F(LyricsWindowTest, AFileNamedOnTheCommandLineIsAskedAboutOncePerStart)
{
    const QString outside = makeFile(media, "mail/From a friend.sly", "[Timers]\r\n10=hi\r\n");
    const QString lrc = makeFile(media, "mail/Loose.lrc", "[00:01.00]x\n");
    QStringList subjects;
    pilot.other = [&](QWidget* modal) {
        if (auto* attach = qobject_cast<TAttachForm*>(modal)) {
            subjects << attach->LyricLabel->text();
            QTest::mouseClick(attach->Button1, Qt::LeftButton);
        }
    };
    // A .sly from outside the lyric folder, given as a start argument, is copied into the lyric
    // folder and asked about.
    options.arguments = {outside};
    create();
    EXPECT_EQ(subjects, QStringList{"From a friend.sly"});
    EXPECT_TRUE(QFile::exists(lyricsFolder() + "From a friend.sly"));

    // The next start asks about the copy again (it is still unattached), and
    // about the LRC it is given, each once.
    options.arguments = {lrc};
    create();
    // The LRC given on this start is asked about before the still-unattached copy in the folder.
    EXPECT_EQ(subjects, (QStringList{"From a friend.sly", "Loose.lrc", "From a friend.sly"}));
}

class GeneratorTest : public LyricsWindowTest
{
protected:
    GeneratorTest()
    {
        // gen points into form and stays valid only as long as form lives.
        form = create();
        gen = part<TLyricsForm>(*form, "LyricsForm");
        // Input dialogs are recorded as "title|label|text", then answered with answer, or rejected
        // when it is empty. File dialogs get exportTo typed into their name field and are then
        // accepted.
        pilot.other = [this](QWidget* modal) {
            if (auto* input = qobject_cast<QInputDialog*>(modal)) {
                prompts << input->windowTitle() + "|" + input->labelText() + "|" +
                               input->textValue();
                if (answer) {
                    input->setTextValue(*answer);
                    input->accept();
                } else {
                    input->reject();
                }
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->findChild<QLineEdit*>("fileNameEdit")->setText(exportTo);
                // invokeMethod calls accept as a slot by name, through Qt's meta-object system.
                QMetaObject::invokeMethod(files, "accept");
            }
        };
    }
    void click(QPushButton* button)
    {
        // A failed ASSERT inside a helper returns only from the helper. The test itself goes on.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Which of Set Output, Release, Record, Stop and Set Timed Line are enabled.
    QString enabled() const
    {
        // One character per button, in the order listed. For example "01100" means only Release
        // and Record are enabled.
        QString out;
        for (QPushButton* b : {gen->SetOutputBtn, gen->ReleaseBtn, gen->RecordBtn, gen->StopBtn,
                               gen->SetTimedLineBtn})
            out += b->isEnabled() ? '1' : '0';
        return out;
    }

    // Fields the dialog handler reads and writes. prompts records each input dialog, answer empty
    // means Cancel, and exportTo is the path typed into the file dialog.
    std::unique_ptr<TVimboForm> form;
    TLyricsForm* gen = nullptr;
    QStringList prompts;
    std::optional<QString> answer;
    QString exportTo;
};

TEST_F(GeneratorTest, ThreePressesWriteThreeKeysAndStopAfterTheLast)
{
    const QString wav = makeToneWav(media.filePath("tone.wav"), 30, {440});
    form->PlaylistView.AddPlaylistEntry(wav);
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    ASSERT_TRUE(gen->isVisible());
    EXPECT_EQ(gen->windowTitle(), "Lyrics Generator");
    EXPECT_TRUE(gen->windowFlags() & Qt::WindowStaysOnTopHint);
    // "10000" means only Set Output is enabled.
    EXPECT_EQ(enabled(), "10000");
    EXPECT_EQ(gen->FileLabel->text(), "None");

    // Nothing played yet: the name offered is "None".
    answer = std::nullopt;
    // With answer empty the input dialog is rejected, so nothing changes.
    click(gen->SetOutputBtn);
    EXPECT_EQ(prompts, QStringList{"Set Output File|Name to write timed lyrics to:|None"});
    EXPECT_EQ(enabled(), "10000") << "cancelled";
    answer = "None";
    // Accepting "None" points the output at "Lyrics/None.sly" and enables Release and Record.
    click(gen->SetOutputBtn);
    EXPECT_EQ(gen->LyricOutputPath(), lyricsFolder() + "None.sly");
    EXPECT_EQ(enabled(), "01100");
    EXPECT_TRUE(gen->ExportBtn->isEnabled());

    // Record refuses while the box is empty and leaves the buttons as they were.
    click(gen->RecordBtn);
    EXPECT_EQ(pilot.texts(), QStringList{"No lines inserted in the lyrics textbox!"});
    EXPECT_EQ(enabled(), "01100");

    // Three lines, the middle one blank. Record locks the box and starts the track.
    gen->LyricsBox->setPlainText("one\n\nthree\n");
    click(gen->RecordBtn);
    // "01011" means Release, Stop and Set Timed Line are enabled.
    EXPECT_EQ(enabled(), "01011");
    EXPECT_TRUE(gen->LyricsBox->isReadOnly());
    EXPECT_TRUE(waitFor([&] { return form->Playback.IsPlaying; })) << "recording plays the track";
    EXPECT_EQ(gen->PlayingLabel->text(), "tone");

    // Each press stores the next line under the last reported key: 120, 240, 360. The blank line
    // is written with an empty value.
    for (const qint32 at : {120, 240, 360}) {
        positionReport(form->Player, at, 300); // a report, then the press at once
        click(gen->SetTimedLineBtn);
    }
    const ProfileFile written(gen->LyricOutputPath());
    EXPECT_EQ(written.entries("Timers"),
              (QList<std::pair<QString, QString>>{{"120", "one"}, {"240", ""}, {"360", "three"}}));
    // value() returns no value at all: the generator writes no AttachedTo key.
    EXPECT_FALSE(written.value("Settings", "AttachedTo").has_value())
        << "the generator does not attach";
    QStringList done;
    for (int i = 0; i < gen->DoneLinesBox->count(); ++i)
        done << gen->DoneLinesBox->item(i)->text();
    // DoneLinesBox lists the newest line first.
    EXPECT_EQ(done, (QStringList{"three", "", "one"}));
    EXPECT_EQ(gen->AddedLabel->text(), "3");
    EXPECT_EQ(gen->LeftLabel->text(), "0");
    EXPECT_EQ(enabled(), "01100") << "stopped after the last line";
    EXPECT_FALSE(gen->LyricsBox->isReadOnly());
    EXPECT_FALSE(form->Playback.IsPlaying);

    exportTo = media.filePath("out.lrc");
    click(gen->ExportBtn);
    QFile lrc(exportTo);
    ASSERT_TRUE(lrc.open(QIODevice::ReadOnly));
    // The keys are read as tenths: 120 becomes [00:12.00] and 360 becomes [00:36.00].
    EXPECT_EQ(lrc.readAll(), "[00:12.00]one\r\n[00:24.00]\r\n[00:36.00]three\r\n");
}

TEST_F(GeneratorTest, ExportWritesTheTimesOfTheTrackTheLinesBelongTo)
{
    const QString cd = makeDiscImage(media.filePath("disc"), {440}, 78) + "/Track01.cda";
    form->Playback.CurrentIndex = form->PlaylistView.AddPlaylistEntry(cd);
    // Playing and stopping the disc track makes it the track the recording belongs to.
    form->Playback.PlayItem();
    form->Playback.Stop();
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    answer = "disc";
    click(gen->SetOutputBtn);
    gen->LyricsBox->setPlainText("one fifteen\nnever placed");
    click(gen->RecordBtn);
    ASSERT_EQ(enabled(), "01011");
    // The CD's report of its second 75.
    form->Playback.PositionMs = 75000;
    form->Playback.PositionChanged();
    click(gen->SetTimedLineBtn);
    ASSERT_EQ(ProfileFile(gen->LyricOutputPath()).entries("Timers"),
              (QList<std::pair<QString, QString>>{{"75", "one fifteen"}}));
    int exports = 0;
    // A fresh name for each export, counted by exports.
    const auto exported = [&] {
        exportTo =
            media.filePath(QString("out%1.lrc").arg(++exports)); // no question about replacing
        click(gen->ExportBtn);
        QFile lrc(exportTo);
        return lrc.open(QIODevice::ReadOnly) ? lrc.readAll() : QByteArray("unreadable");
    };
    // Recorded on the CD track: its positions count seconds, also once a
    // file the decoder plays has started (and stopped the recording).
    EXPECT_EQ(exported(), "[01:15.00]one fifteen\r\n");
    const QString wav = makeToneWav(media.filePath("tone.wav"), 1, {440});
    // Playing the WAV ends the recording, but the export still uses the unit of the CD track.
    form->Playback.PlayFile(wav);
    form->Playback.Stop();
    EXPECT_EQ(enabled(), "01100") << "the recording stopped";
    EXPECT_EQ(exported(), "[01:15.00]one fifteen\r\n");
    // Attached to a track the decoder plays: tenths, whatever plays now.
    ASSERT_TRUE(ProfileFile(gen->LyricOutputPath()).writeString("Settings", "AttachedTo", wav));
    // With AttachedTo on the WAV, the same key 75 is read as tenths, that is 7.5 s or [00:07.50].
    EXPECT_EQ(exported(), "[00:07.50]one fifteen\r\n");
    ASSERT_TRUE(ProfileFile(gen->LyricOutputPath()).writeString("Settings", "AttachedTo", cd));
    form->Playback.PlayFile(wav);
    form->Playback.Stop();
    // Pointed back at the CD, the key is read as seconds again, even though the WAV played last.
    EXPECT_EQ(exported(), "[01:15.00]one fifteen\r\n");
}

TEST_F(GeneratorTest, BadNamesUnwritableFilesAndReleaseWhileRecording)
{
    form->PlaylistView.AddPlaylistEntry(makeToneWav(media.filePath("tone.wav"), 30, {440}));
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    // A name with a slash, "..", an empty name and one with an embedded NUL each bring one
    // Critical box. Each leaves only Set Output enabled.
    for (const QString& bad :
         {QString("a/b"), QString(".."), QString(), QString("x") + QChar(0) + "y"}) {
        SCOPED_TRACE(bad.toStdString());
        pilot.seen.clear();
        answer = bad;
        click(gen->SetOutputBtn);
        ASSERT_EQ(pilot.seen.size(), 1u);
        EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Critical);
        EXPECT_EQ(enabled(), "10000");
    }
    // No rejected name leaves any entry in the lyric folder.
    EXPECT_EQ(
        QDir(lyricsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{});

    // A file that cannot be written ends the recording with a message.
    QDir().mkpath(lyricsFolder() + "blocked.sly");
    answer = "blocked";
    click(gen->SetOutputBtn);
    gen->LyricsBox->setPlainText("one\ntwo");
    click(gen->RecordBtn);
    pilot.seen.clear();
    click(gen->SetTimedLineBtn);
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains("blocked.sly")) << pilot.seen[0].text.toStdString();
    EXPECT_TRUE(pilot.seen[0].text.contains("directory"))
        << "says why: " << pilot.seen[0].text.toStdString();
    EXPECT_EQ(enabled(), "01100");
    // The line that could not be written stays in the box.
    EXPECT_EQ(gen->LyricsBox->toPlainText(), "one\ntwo") << "no line was used up";

    // Release while recording stops the recording first.
    click(gen->RecordBtn);
    EXPECT_EQ(enabled(), "01011");
    // Release while recording stops the recording, clears the output, unlocks the box and stops
    // playback.
    click(gen->ReleaseBtn);
    EXPECT_EQ(enabled(), "10000");
    EXPECT_EQ(gen->FileLabel->text(), "None");
    EXPECT_FALSE(gen->LyricsBox->isReadOnly());
    EXPECT_FALSE(form->Playback.IsPlaying);
}

// A paused track reports no new position: two presses there keep both lines,
// the second on the next position, and the window counts what the file holds.
TEST_F(GeneratorTest, PressesAtAnUnchangedPositionKeepEveryLine)
{
    form->PlaylistView.AddPlaylistEntry(makeToneWav(media.filePath("tone.wav"), 30, {440}));
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    answer = "paused";
    click(gen->SetOutputBtn);
    gen->LyricsBox->setPlainText("one\ntwo\nthree");
    click(gen->RecordBtn);
    // Playback runs at least 300 ms before the pause.
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 300; }));
    form->Playback.Pause();
    QString at;
    // Polls in 300 ms steps until PosLabel stays the same for a whole step, so no late report
    // moves the position between the two presses.
    ASSERT_TRUE(waitFor([&] { // until the reports in flight have arrived
        const QString before = gen->PosLabel->text();
        QTest::qWait(300);
        at = gen->PosLabel->text();
        return at == before;
    }));
    click(gen->SetTimedLineBtn);
    click(gen->SetTimedLineBtn);
    const qint32 position = at.toInt();
    EXPECT_EQ(
        ProfileFile(gen->LyricOutputPath()).entries("Timers"),
        (QList<std::pair<QString, QString>>{{at, "one"}, {QString::number(position + 1), "two"}}));
    EXPECT_EQ(gen->AddedLabel->text(), "2");
    EXPECT_EQ(gen->DoneLinesBox->count(), 2);
    // Only the unplaced "three" is left in the box.
    EXPECT_EQ(gen->LyricsBox->toPlainText(), "three");
    // Stopping ends the recording before the fixture tears down.
    click(gen->StopBtn);
}

// The recording belongs to the track it started with: when the player moves
// on to the next file, the recording stops and says so, and that file's
// positions never reach the lyric file.
TEST_F(GeneratorTest, AnotherFileStartingStopsTheRecording)
{
    form->PlaylistView.AddPlaylistEntry(makeToneWav(media.filePath("short.wav"), 1, {440}));
    form->PlaylistView.AddPlaylistEntry(makeToneWav(media.filePath("next.wav"), 30, {660}));
    // A 10 ms delay lets the player move on soon after the 1 s "short.wav" ends.
    form->Playback.EndOfTrackDelayMs = 10;
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    answer = "short";
    click(gen->SetOutputBtn);
    gen->LyricsBox->setPlainText("one\ntwo\nthree");
    click(gen->RecordBtn);
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 200; }));
    // One line is placed on short.wav, so "two" and "three" remain.
    click(gen->SetTimedLineBtn);
    form->Playback.PlayItem(); // the same file again (as repeat does) goes on recording
    EXPECT_EQ(enabled(), "01011");

    // Allows up to 15 s for the player to reach "next.wav" and for the Information box naming it.
    ASSERT_TRUE(waitFor([&] { return !pilot.seen.empty(); }, 15000))
        << "the next file starts by itself";
    EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Information);
    EXPECT_TRUE(pilot.seen[0].text.contains("next.wav")) << pilot.seen[0].text.toStdString();
    EXPECT_EQ(enabled(), "01100");
    EXPECT_FALSE(gen->LyricsBox->isReadOnly());
    EXPECT_EQ(gen->PlayingLabel->text(), "next");
    EXPECT_TRUE(form->Playback.IsPlaying) << "the file the player started plays on";
    ASSERT_TRUE(waitFor([&] { return form->Playback.PositionMs >= 300; }));
    // Though "next.wav" has played past 300 ms, the file still holds only the one line from
    // "short.wav".
    EXPECT_EQ(ProfileFile(gen->LyricOutputPath()).keys("Timers").size(), 1);
    EXPECT_EQ(gen->LyricsBox->toPlainText(), "two\nthree");
    form->Playback.Stop();
}

// A file that holds lines already (the same name used for another song, a
// CD's "Track02" of another disc) is written into only once the user has
// said to add to it or to replace it.
TEST_F(GeneratorTest, EarlierLinesAreAddedToOrReplacedOnlyWhenTheUserSays)
{
    const QString wav = makeToneWav(media.filePath("tone.wav"), 30, {440});
    const QString otherDisc = "/discs/other.cue/Track02.cda";
    // A non-ASCII line to be placed in each row.
    const QString lodz = QString::fromUtf8("\xC5\x81\xC3\xB3"
                                           "d\xC5\xBA");
    using Lines = QList<std::pair<QString, QString>>;
    const struct
    {
        const char* button;
        QString state;         // the buttons enabled once answered
        Lines written;         // the file after a press at 20
        QString attached;      // before
        QString attachedAfter; // after that press
    } rows[] = {
        {"Cancel",
         "01100",
         {{"10", QString::fromUtf8("caf\xC3\xA9")}, {"20", "old"}},
         otherDisc,
         otherDisc},
        {"&Add",
         "01011",
         {{"10", QString::fromUtf8("caf\xC3\xA9")}, {"20", "old"}, {"21", lodz}},
         otherDisc,
         otherDisc},
        // Replaced: an attachment to another track goes with the old lines,
        // one to the track recorded stays.
        {"&Replace", "01011", {{"20", lodz}}, otherDisc, ""},
        {"&Replace", "01011", {{"20", lodz}}, wav, wav},
    };
    form->PlaylistView.AddPlaylistEntry(wav);
    part<QAction>(*form, "LyricsGenerator1")->trigger();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button + (" " + row.attached).toStdString());
        // Each row rewrites "Track02.sly" with two earlier lines, one of them 8-bit, and the row's
        // attachment.
        const QByteArray earlier = "[Timers]\r\n10=caf\xE9\r\n20=old\r\n[Settings]\r\nAttachedTo=" +
                                   row.attached.toUtf8() + "\r\n";
        const QString file = lyric("Track02.sly", earlier);
        QStringList buttons;
        // The handler clicks the row's button in the question box and passes every other dialog,
        // such as the input dialog, on to the saved handler. It is put back once Record has been
        // pressed.
        const auto previous = pilot.other;
        pilot.other = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return previous(modal);
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == row.button)
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        };
        pilot.seen.clear();
        answer = "Track02";
        // The name chosen is an existing file. The question comes up at Record, not at Set Output.
        click(gen->SetOutputBtn);
        gen->LyricsBox->setPlainText(lodz);
        click(gen->RecordBtn);
        pilot.other = previous;
        ASSERT_EQ(pilot.seen.size(), 1u);
        // The question counts the two earlier lines and names their attachment.
        EXPECT_TRUE(pilot.seen[0].text.contains("2 timed line"))
            << pilot.seen[0].text.toStdString();
        EXPECT_TRUE(pilot.seen[0].text.contains(row.attached));
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"&Add", "&Replace", "Cancel"}));
        EXPECT_EQ(enabled(), row.state);
        QFile unchanged(file);
        ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
        EXPECT_EQ(unchanged.readAll(), earlier) << "nothing is written before a line is placed";
        // Only rows that left recording on place a line. With Add, key 20 is taken, so the new
        // line goes to 21. With Replace the earlier lines go.
        if (gen->SetTimedLineBtn->isEnabled()) {
            positionReport(form->Player, 20, 300);
            click(gen->SetTimedLineBtn);
        }
        EXPECT_EQ(ProfileFile(file).entries("Timers"), row.written);
        // Replace keeps an attachment to the track being recorded and drops one to another track.
        EXPECT_EQ(ProfileFile(file).readString("Settings", "AttachedTo"), row.attachedAfter);
        // Release is enabled in both "01100" and "01011", so each row ends back at "10000".
        click(gen->ReleaseBtn);
    }
}

} // namespace
