// Filling the playlist from files and folder trees, and the playlist view's
// commands: delete, clear, export (checked in a real browser), scrolling and
// the track pop-up.
#include "app/vimboform.h"
#include "app/vimboformprobe.h"
#include "playlist/directoryscan.h"
#include "playlist/playlistfile.h"
#include "support/formparts.h"
#include "support/pictureclient.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/skincontrols.h"
#include "ui/trackinfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace vimbo;

namespace {

// Answers the next modal file dialog: `fill` picks what the user would,
// then the dialog is accepted (or, with no `fill`, cancelled).
void answerFileDialog(std::function<void(QFileDialog*)> fill)
{
    // The caller sets this up before opening the dialog, whose modal loop blocks; the timer keeps
    // firing inside that loop every 10 ms until the dialog is up.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fill] {
        // Ticks that come before the dialog shows do nothing and wait for the next one.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer is stopped and freed on the first tick that finds the dialog, so one call
        // answers exactly one dialog.
        timer->stop();
        timer->deleteLater();
        if (!fill)
            return dialog->reject();
        fill(dialog);
        // The dialog's own checks, as its Open button runs them.
        QMetaObject::invokeMethod(dialog, "accept");
        // A dialog still open is recorded as a failure and rejected, so its modal loop ends and
        // the test does not hang.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog did not take "
                          << dialog->selectedFiles().join(", ").toStdString();
            dialog->reject();
        }
    });
    timer->start(10);
}

// The search as an ordinary user sees the disk: run as "nobody" in a child
// process when the test runs as root, who may enter any folder.
QStringList scanAsAUser(const QString& root)
{
    // Not root: this user already sees the disk as an ordinary user, so the scan runs in this
    // process.
    if (::geteuid() != 0) {
        SortedPathList list;
        ScanDirectory(root, list);
        return list.Paths();
    }
    int out[2];
    if (::pipe(out) != 0)
        return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // Supplementary groups go first, then the group, then the user; setgid needs the rights
        // that setuid gives up. Any failure exits with 2, so the scan never runs with root's
        // rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        SortedPathList list;
        ScanDirectory(root, list);
        // Paths go back joined by newlines in a single write, and a short write exits with 3.
        // _exit ends the child without running exit handlers or static destructors inherited from
        // the parent.
        const QByteArray found = list.Paths().join('\n').toUtf8();
        const bool sent = ::write(out[1], found.constData(), size_t(found.size())) == found.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(out[1]);
    // The parent closed its write end, so read returns 0 once the child has exited, which ends the
    // loop.
    QByteArray found;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        found.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any failure in the child comes back as a one-item list that no expected set matches.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the search as nobody failed"};
    return QString::fromUtf8(found).split('\n', Qt::SkipEmptyParts);
}

TEST(DirectoryScan, FindsAudioFilesOfATreeOnce)
{
    QTemporaryDir dir;
    // Qt permission bits: owner and user get full access, group and others read and enter, so the
    // dropped user can walk the tree.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)); // open to "nobody"
    const QString root = dir.filePath("music/");
    for (const char* name : {"b.mp3", "A.wav", "SONG.MP3", "disc/Track01.cda", ".hidden.mp3",
                             "notes.txt", "mp3.m4a", "deep/er/still/x.Wav", ".secret/skip.mp3",
                             "Song.mp3", "listed/z.mp3", "listed/inner/w.mp3"})
        makeFile(dir, QString("music/") + name);
    QDir().mkpath(root + "locked");
    makeFile(dir, "music/locked/y.mp3");
    // The link to the parent makes a loop in the tree; the scan must still come to an end.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "deep/up").constData()), 0)
        << "a link back to an ancestor";
    ASSERT_EQ(::symlink(QFile::encodeName(root + "disc").constData(),
                        QFile::encodeName(root + "alias").constData()),
              0);
    ASSERT_EQ(::symlink("b.mp3", QFile::encodeName(root + "linked.mp3").constData()), 0)
        << "a link to a file";
    ASSERT_EQ(::symlink("gone", QFile::encodeName(root + "broken.mp3").constData()), 0)
        << "a link to nothing";
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "fifo.mp3").constData(), 0644), 0) << "not a file";
    makeFile(dir, "music/album.mp3/.keep"); // a folder, not a file
    // Names the paths' encoding cannot hold (Windows-1252 bytes): a path made
    // of them would lead nowhere.
    ASSERT_EQ(::mkdir((QFile::encodeName(root) + "old\xe9").constData(), 0755), 0);
    for (const QByteArray& raw : {QByteArray("caf\xe9.mp3"), QByteArray("old\xe9/z.mp3")}) {
        const int fd =
            ::open((QFile::encodeName(root) + raw).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << raw.constData();
        ::close(fd);
    }
    // Unreadable; and listed but not entered (its names show, its files cannot be opened).
    QFile::setPermissions(root + "locked", QFileDevice::Permissions{});
    // listed can be read but not entered, so its names are visible but z.mp3 and inner/w.mp3
    // cannot be reached and must not be counted.
    QFile::setPermissions(root + "listed", QFileDevice::ReadOwner | QFileDevice::ReadOther);

    QStringList found = scanAsAUser(root);
    // Full access is given back before any assertion can stop the test, so the temporary tree can
    // be removed at its end.
    QFile::setPermissions(root + "locked", QFileDevice::Permissions(0x7700));
    QFile::setPermissions(root + "listed", QFileDevice::Permissions(0x7700));
    found.replaceInStrings(root, "");
    // "disc/Track01.cda" is reached through "alias" or "disc": once either way.
    const qsizetype cdaAt = found.indexOf(QRegularExpression("^(disc|alias)/Track01\\.cda$"));
    ASSERT_GE(cdaAt, 0) << found.join(" ").toStdString();
    found[cdaAt] = "disc/Track01.cda";
    // Found: the hidden file (only the hidden folder is skipped), the link to a file, and both
    // case spellings of song. Not found: the .m4a, the broken link, the pipe, the folder named
    // album.mp3, the locked and listed trees, and the undecodable names.
    const QStringList expected{".hidden.mp3",      "A.wav",      "b.mp3",    "deep/er/still/x.Wav",
                               "disc/Track01.cda", "linked.mp3", "SONG.MP3", "Song.mp3"};
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()),
              QSet<QString>(expected.begin(), expected.end()))
        << found.join(" ").toStdString();
    // Case-insensitive order of the full paths; names differing in case only are both kept.
    const auto song = found.indexOf("SONG.MP3");
    // SONG.MP3 and Song.mp3 compare equal when case is ignored, so they sit next to each other in
    // either order.
    EXPECT_EQ(std::abs(song - found.indexOf("Song.mp3")), 1);
    EXPECT_LT(found.indexOf("A.wav"), found.indexOf("b.mp3"));
    EXPECT_LT(found.indexOf("b.mp3"), found.indexOf("deep/er/still/x.Wav"));

    SortedPathList twice;
    // Add returns true for a new path and false for a repeat, and a repeat leaves the list
    // unchanged.
    EXPECT_TRUE(twice.Add("/m/b.mp3"));
    EXPECT_TRUE(twice.Add("/m/A.mp3"));
    EXPECT_FALSE(twice.Add("/m/b.mp3")) << "the same path once";
    EXPECT_EQ(twice.Paths(), (QStringList{"/m/A.mp3", "/m/b.mp3"}));
}

class PlaylistViewTest : public ReadyPlayerFixture
{
protected:
    // Reads the stored entries back as "index=path" up to LastPlItem, so a test sees what is kept
    // in the registry, not what the view shows.
    QStringList entries()
    {
        QStringList out;
        for (const auto& [index, path] :
             PlaylistStore(settings(), RegistryKey(store(), kPlaylistKeyPath))
                 .ReadEntries(settings().readInteger("LastPlItem")))
            out << QString::number(index) + "=" + path;
        return out;
    }
    // The view's two levels flattened: each folder row, followed by its file rows indented by two
    // spaces.
    QStringList tree()
    {
        QStringList out;
        const QAbstractItemModel* model = part<QTreeView>(*form, "Playlist")->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex folder = model->index(i, 0);
            out << folder.data().toString();
            for (int j = 0; j < model->rowCount(folder); ++j)
                out << "  " + model->index(j, 0, folder).data().toString();
        }
        return out;
    }
    // Node `file` of folder node `folder`, or the folder node for -1.
    QModelIndex node(int folder, int file = -1) const
    {
        const QAbstractItemModel* model = part<QTreeView>(*form, "Playlist")->model();
        const QModelIndex top = model->index(folder, 0);
        return file < 0 ? top : model->index(file, 0, top);
    }
    // The key goes straight to the tree view, as if it had focus, and acts on the view's current
    // index.
    void pressDelete()
    {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(part<QTreeView>(*form, "Playlist"), &key);
    }
};

TEST_F(PlaylistViewTest, AddingAFolderTreeAndFiles)
{
    const QString music = dir.filePath("Music");
    makeFile(dir, "Music/b.mp3");
    makeFile(dir, "Music/A.wav");
    makeFile(dir, "Music/.hidden/c.mp3");
    makeFile(dir, "Music/empty/readme.txt");

    // Cancelled: nothing changes, not even LastDir.
    answerFileDialog({});
    // The dialog answer was set up just before this call; with no fill it is rejected.
    form->AddDirectory();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(settings().readString("LastDir"), "");

    // The same folder is added twice, and each round appends its sorted files again, so entries 3
    // and 4 repeat 1 and 2.
    for (int round = 1; round <= 2; ++round) {
        answerFileDialog(
            [&](QFileDialog* d) { d->findChild<QLineEdit*>("fileNameEdit")->setText(music); });
        form->AddDirectory();
    }
    // LastDir keeps the chosen folder with a trailing slash.
    EXPECT_EQ(settings().readString("LastDir"), music + "/");
    EXPECT_EQ(entries(), (QStringList{"1=" + music + "/A.wav", "2=" + music + "/b.mp3",
                                      "3=" + music + "/A.wav", "4=" + music + "/b.mp3"}))
        << "sorted, hidden folder left out, the second add doubles";
    // Expected names come from the view's own MakeDisplayNames, so this check does not depend on
    // how names are cut or tidied.
    const QString a = "  " + form->PlaylistView.MakeDisplayNames(music + "/A.wav").name;
    const QString b = "  " + form->PlaylistView.MakeDisplayNames(music + "/b.mp3").name;
    EXPECT_EQ(tree(), (QStringList{"Music", a, b, a, b}));
    EXPECT_TRUE(part<QTreeView>(*form, "Playlist")->isVisibleTo(form.get()));
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), PlaybackControl::kFirstFileText)
        << "nothing is played";

    // Files: in the order picked; the first starts at once; LastDir follows.
    const QString other = dir.filePath("Other");
    for (const char* name : {"z.mp3", "y.mp3", "x.wav"})
        makeFile(dir, QString("Other/") + name);
    // CurrentIndex is saved before the add, to show that starting the first added file leaves it
    // alone.
    const qint32 current = form->Playback.CurrentIndex;
    answerFileDialog([&](QFileDialog* d) {
        d->setDirectory(other);
        // Three files are typed as quoted names in the order they should be added, z, y then x,
        // which is not sorted order.
        d->findChild<QLineEdit*>("fileNameEdit")->setText("\"z.mp3\" \"y.mp3\" \"x.wav\"");
    });
    form->AddFiles();
    EXPECT_EQ(entries().mid(4), (QStringList{"5=" + other + "/z.mp3", "6=" + other + "/y.mp3",
                                             "7=" + other + "/x.wav"}));
    EXPECT_EQ(settings().readString("LastDir"), other + "/");
    EXPECT_EQ(form->Playback.CurrentIndex, current) << "starting the file leaves CurrentIndex";
    EXPECT_EQ(form->Playback.MediaKind, mkMp3) << "z.mp3 was started";
}

TEST_F(PlaylistViewTest, TheFilesDialogOffersEveryPlayableKindInAnyCase)
{
    const QString kinds = dir.filePath("Kinds");
    for (const char* name : {"Song.flac", "X.OPUS", "a.Ogg", "b.oga", "c.mp3", "d.WAV", "notes.txt",
                             "song.flac.txt", "e.fla"})
        makeFile(dir, QString("Kinds/") + name);
    // Only the names whose last extension is one the player plays, in any letter case;
    // song.flac.txt, e.fla and notes.txt are not.
    QStringList playable{"Song.flac", "X.OPUS", "a.Ogg", "b.oga", "c.mp3", "d.WAV"};
    playable.sort();

    QStringList shown;
    answerFileDialog([&](QFileDialog* d) {
        d->setDirectory(kinds);
        // What the dialog lists under its first filter, once it has read the folder.
        const auto* list = d->findChild<QListView*>("listView");
        // The dialog fills its list view asynchronously, so names are read from the view's model
        // under its current root.
        const auto listed = [&] {
            QStringList names;
            for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
                names << list->model()->index(i, 0, list->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        (void)QTest::qWaitFor([&] { return listed() == playable; }); // checked below
        // Whatever was listed when the wait ended; the wait's own result is ignored and this list
        // is compared after AddFiles.
        shown = listed();
        d->findChild<QLineEdit*>("fileNameEdit")->setText("\"Song.flac\" \"X.OPUS\" \"b.oga\"");
    });
    form->AddFiles();
    EXPECT_EQ(shown, playable);
    EXPECT_EQ(entries(), (QStringList{"1=" + kinds + "/Song.flac", "2=" + kinds + "/X.OPUS",
                                      "3=" + kinds + "/b.oga"}));
}

TEST_F(PlaylistViewTest, DeletingAndClearing)
{
    // Two files in Rock and two in Jazz give two folder rows and four file rows, six in all.
    for (const char* name : {"Rock/a.mp3", "Rock/b.mp3", "Jazz/c.mp3", "Jazz/d.mp3"})
        form->PlaylistView.AddPlaylistEntry(makeFile(dir, name));
    ASSERT_EQ(tree().size(), 6);

    // A file node: its entry only; the folder stays even when it empties.
    part<QTreeView>(*form, "Playlist")->setCurrentIndex(node(0, 1));
    // b is deleted with the key and a with the menu command; Rock stays as an empty folder row.
    pressDelete();
    part<QTreeView>(*form, "Playlist")->setCurrentIndex(node(0, 0));
    form->DeleteItem();
    EXPECT_EQ(tree(), (QStringList{"Rock", "Jazz", "  c", "  d"}));
    EXPECT_EQ(entries().size(), 2);
    // A folder node: every entry under it; then a new file of that folder gets a node again.
    part<QTreeView>(*form, "Playlist")->setCurrentIndex(node(1));
    pressDelete();
    EXPECT_EQ(tree(), QStringList{"Rock"});
    EXPECT_TRUE(entries().isEmpty());
    // Jazz/c.mp3 is added again; its old node went with Jazz, so a new Jazz row appears after
    // Rock.
    form->PlaylistView.AddPlaylistEntry(dir.filePath("Jazz/c.mp3"));
    EXPECT_EQ(tree(), (QStringList{"Rock", "Jazz", "  c"}));

    // No selection: nothing.
    part<QTreeView>(*form, "Playlist")->clearSelection();
    // With no current index the Delete key does nothing.
    part<QTreeView>(*form, "Playlist")->setCurrentIndex({});
    pressDelete();
    EXPECT_EQ(entries().size(), 1);

    // The scripted message-box answers are used in order: the first clear is refused and the
    // second confirmed, and both times the same question is asked.
    pilot.answers = {QMessageBox::No, QMessageBox::Yes};
    form->ClearList1Click();
    EXPECT_EQ(entries().size(), 1) << "answered No";
    form->ClearList1Click();
    EXPECT_EQ(pilot.texts(),
              QStringList(2, "Are you sure you want to delete every entry in the playlist?"));
    EXPECT_TRUE(entries().isEmpty());
    // Clearing empties the playlist key itself and sets LastPlItem to 0, not only the view.
    EXPECT_TRUE(RegistryKey(store(), kPlaylistKeyPath).valueNames().isEmpty());
    EXPECT_EQ(settings().readInteger("LastPlItem"), 0);
    EXPECT_EQ(part<QTreeView>(*form, "Playlist")->model()->rowCount(), 0);
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->text(), "No files added to the playlist...");
    pressDelete(); // empty tree: nothing
}

TEST_F(PlaylistViewTest, FolderDialogOffersTheLastFolderItself)
{
    const QString music = dir.filePath("x/Music");
    makeFile(dir, "x/Music/a.mp3");
    makeFile(dir, "x/Music/Music/b.mp3"); // a folder inside of the same name
    // LastDir is the folder itself, with a slash. The dialog must open on it and its Open button
    // choose it, rather than enter the inner folder of the same name.
    settings().writeString("LastDir", music + "/");
    answerFileDialog([](QFileDialog* d) {
        // Choose at once.
        d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
    });
    form->AddDirectory();
    // No message box was shown, so the choice went through without complaint.
    EXPECT_TRUE(pilot.texts().isEmpty()) << pilot.texts().join(" | ").toStdString();
    EXPECT_EQ(settings().readString("LastDir"), music + "/");
    // Both files come in, the inner folder's too, because the whole tree is added.
    EXPECT_EQ(entries(), (QStringList{"1=" + music + "/a.mp3", "2=" + music + "/Music/b.mp3"}));
}

TEST_F(PlaylistViewTest, HiddenPlaylistStaysHiddenAndStaleFolderNodesDeleteNothing)
{
    form->show();
    // Visibility is turned off here; the folder add, the rebuild and the skin after it must not
    // show the view again.
    part<QAction>(*form, "TogglePlaylist")->trigger(); // "Playlist Visible" off
    ASSERT_TRUE(part<QTreeView>(*form, "Playlist")->isHidden());
    makeFile(dir, "Music/a.mp3");
    answerFileDialog([&](QFileDialog* d) {
        d->findChild<QLineEdit*>("fileNameEdit")->setText(dir.filePath("Music"));
    });
    form->AddDirectory();
    form->RefreshList();
    form->ApplyDefaultSkin();
    EXPECT_TRUE(part<QTreeView>(*form, "Playlist")->isHidden())
        << "a folder add, a rebuild and a skin leave the list hidden";
    part<QAction>(*form, "TogglePlaylist")->trigger();
    EXPECT_FALSE(part<QTreeView>(*form, "Playlist")->isHidden());
    // Once shown again, the viewport must be visible too, not only the view.
    EXPECT_TRUE(part<QTreeView>(*form, "Playlist")->viewport()->isVisible());

    // A folder node whose first file was deleted on its own, that number
    // then taken by a file of another folder: the folder node goes alone.
    form->ClearList1Click();
    form->PlaylistView.AddPlaylistEntry(makeFile(dir, "Rock/a.mp3")); // 1
    form->PlaylistView.AddPlaylistEntry(
        makeFile(dir, "Jazz/c.mp3")); // 2, and the folder node's number
    part<QTreeView>(*form, "Playlist")->setCurrentIndex(node(1, 0));
    pressDelete();                                                    // c: LastPlItem back to 1
    form->PlaylistView.AddPlaylistEntry(makeFile(dir, "Rock/b.mp3")); // 2 again
    ASSERT_EQ(tree(), (QStringList{"Rock", "  a", "  b", "Jazz"}));
    // After the clear, a got 1 and c got 2, which is also the Jazz row's number. Deleting c
    // lowered LastPlItem to 1, so b was given 2 again. Deleting the Jazz row must now remove only
    // that row, not Rock/b.
    part<QTreeView>(*form, "Playlist")->setCurrentIndex(node(1));
    pressDelete();
    EXPECT_EQ(tree(), (QStringList{"Rock", "  a", "  b"}));
    EXPECT_EQ(entries(),
              (QStringList{"1=" + dir.filePath("Rock/a.mp3"), "2=" + dir.filePath("Rock/b.mp3")}));
}

// One raw request to the picture server; true when a whole answer (JPEG,
// then a BMP as long as its header says) came back within 30 s.
bool fetchPicture(quint16 port)
{
    // The raw answer is read with a limit of 30000 ms, and only a whole answer counts.
    return hasWholeRawAnswer(fetchRawAnswer(port, 30000));
}

TEST_F(PlaylistViewTest, PicturesAndSkinChangesGoOnDuringARebuild)
{
    form->show();
    const QString song = makeFile(dir, "Music/song.mp3");
    constexpr int kCount = 20000;
    // All 20000 entries point at one file and are written in one transaction; LastPlItem is set to
    // the count so the rebuild reads them all.
    store()->transaction([&] {
        RegistryKey entries(store(), kPlaylistKeyPath);
        for (int i = 0; i < kCount; ++i)
            entries.writeString(QString::number(i + 1), song);
        settings().writeInteger("LastPlItem", kCount);
    });
    form->Playback.CurrentIndex = 1;

    // Two waits for each other would hang here for good: give up loudly.
    std::atomic<bool> finished{false};
    // Polls every 100 ms for up to 1200 rounds, about 120 s. If RefreshList has not returned by
    // then, the whole process aborts, so a deadlock fails loudly.
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !finished; ++i)
            QThread::msleep(100);
        if (!finished) {
            std::fprintf(stderr,
                         "the rebuild, a picture request and a skin change wait for each other\n");
            std::abort();
        }
    });
    std::thread client;
    std::atomic<bool> served{false};
    bool skinAsked = false;
    // Only the Looking stage is used. At 1000 entries a client thread asks for a picture, and at
    // 5000 a skin change is queued, both while the rebuild is still running.
    form->PlaylistView.OnRebuildProgress = [&](TPlaylist::RebuildStage stage, qsizetype done,
                                               qsizetype) {
        if (stage != TPlaylist::RebuildStage::Looking)
            return;
        if (done == 1000 && !client.joinable()) {
            const quint16 port = TVimboFormProbe::ImageServer(*form).Port();
            // The picture is fetched on another thread because this one is inside the rebuild; the
            // outcome is stored in served.
            client = std::thread([&served, port] { served = fetchPicture(port); });
        }
        if (done == 5000 && !skinAsked) {
            skinAsked = true;
            // By now the picture's worker is inside its request; a skin
            // chosen from the menu comes in as the next event.
            QThread::msleep(300);
            // Queued with zero delay, so it runs as the next event the rebuild lets through rather
            // than from inside this callback.
            QTimer::singleShot(0, form.get(), [&] { form->ApplyDefaultSkin(); });
        }
    };
    // Returns only when the rebuild is done; the picture and the skin change must both finish in
    // the meantime for the watchdog not to fire.
    form->RefreshList();
    finished = true;
    watchdog.join();
    // The client may still be reading its answer; joining it before the checks makes served final.
    if (client.joinable())
        client.join();
    EXPECT_TRUE(skinAsked);
    EXPECT_TRUE(served) << "the picture is served while the list is rebuilt";
    EXPECT_EQ(settings().readInteger("LastPlItem"), kCount);
    // All entries share one folder, so folder node 0 holds every file.
    EXPECT_EQ(part<QTreeView>(*form, "Playlist")->model()->rowCount(node(0)), kCount);
}

// A failed open is recorded without stopping the test; the text is then empty and the comparisons
// that use it fail.
QString readText(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

TEST_F(PlaylistViewTest, ExportWritesAPageThatReadsRightInABrowser)
{
    const QString head = "<html><head><title>Vimbo - Exported Playlist</title></head>\r\n"
                         "<body bgcolor=\"#475158\" text=\"#5C6770\">\r\n"
                         "<font face=Verdana size=5><b>Vimbo Playlist</font>\r\n"
                         "<p><hr size=1 color=\"#2C3136\"></p><font face=Verdana size=1>\r\n";
    const QString tail = "</b></font><br>\r\n</body></html>\r\n";
    // The colours in head come from the skin that showing the window applies.
    form->show(); // the built-in skin's colours
    const QString page = dir.filePath("out/Playlist.htm");
    QDir().mkpath(dir.filePath("out"));
    ASSERT_TRUE(form->WritePlaylistPage(page));
    // With no entries, the page is only the fixed head and tail.
    EXPECT_EQ(readText(page), head + tail) << "an empty playlist";

    // Entries in index order, whatever the tree shows; names as the view cuts them.
    auto entriesKey = RegistryKey(store(), kPlaylistKeyPath);
    // Entries are written out of order and with gaps. Entry 2 is empty, 6 holds a number and Order
    // is not numbered, so only 1, 3, 4 and 5 are exported, in number order.
    entriesKey.writeString("3", dir.filePath("x.wav"));
    entriesKey.writeString("1", dir.filePath("Music/a.mp3"));
    entriesKey.writeString("2", "");
    entriesKey.writeInteger("6", 9);     // not a path: no entry
    entriesKey.writeInteger("Order", 1); // not an entry's name at all
    const QString hostile = dir.filePath("Bad/<script>alert(1)<\\script> & 'x'.mp3");
    const QString accented = dir.filePath("Éire/Beyoncé.mp3");
    entriesKey.writeString("4", hostile);
    entriesKey.writeString("5", accented);
    // LastPlItem of 6 puts entry 6 inside the range that is read, so its non-string value is met
    // and skipped.
    settings().writeInteger("LastPlItem", 6);
    // Expected folder and name for each path, as the view makes them, used in the browser checks
    // below.
    const DisplayNames hostileNames = form->PlaylistView.MakeDisplayNames(hostile);
    const DisplayNames accentedNames = form->PlaylistView.MakeDisplayNames(accented);
    const QString folderOfX = form->PlaylistView.MakeDisplayNames(dir.filePath("x.wav")).folder;
    ASSERT_TRUE(form->WritePlaylistPage(page));
    const QString written = readText(page);
    EXPECT_TRUE(written.startsWith(head));
    EXPECT_TRUE(written.endsWith(tail));
    const QStringList lines =
        written.mid(head.size(), written.size() - head.size() - tail.size()).split("\r\n");
    // The body ends in "\r\n", so splitting gives the four entry lines plus an empty last string.
    ASSERT_EQ(lines.size(), 5) << written.toStdString(); // four entries and the empty rest
    EXPECT_EQ(lines[0], "Music :: a<br>");
    EXPECT_EQ(lines[1], folderOfX + " :: x<br>");
    EXPECT_FALSE(lines[2].contains("<script>")) << "reserved characters are escaped";
    EXPECT_TRUE(lines[2].contains("&lt;script&gt;"));
    // Latin-1 and UTF-8 give the same bytes only when every character is ASCII, so the accented
    // letters must have been written as character references.
    EXPECT_TRUE(lines[3].toLatin1() == lines[3].toUtf8())
        << "plain ASCII, readable in any encoding";

    // Exported through the menu command: the dialog's file, then the user's program for it.
    QUrl opened;
    // OpenDocument is swapped for a stub that records the URL instead of handing the file to
    // another program.
    TVimboFormProbe::OpenDocument(*form) = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    answerFileDialog([&](QFileDialog* d) {
        d->setDirectory(dir.filePath("out"));
        d->findChild<QLineEdit*>("fileNameEdit")->setText("Mine"); // typed without the extension
    });
    form->ExportPlaylist();
    // ".htm" was added to the typed name, and the page matches the one written directly above.
    EXPECT_EQ(opened, QUrl::fromLocalFile(dir.filePath("out/Mine.htm")))
        << opened.toString().toStdString();
    EXPECT_EQ(readText(dir.filePath("out/Mine.htm")), written);

    // A real browser shows the names as text, non-ASCII letters included.
    const QString chromium = QStandardPaths::findExecutable("chromium");
    // A missing browser fails the test rather than skipping it.
    if (chromium.isEmpty())
        GTEST_FAIL() << "chromium is not installed (scripts/deps.sh installs it)";
    QProcess browser;
    // The headless browser prints the DOM it parsed to standard output and then exits.
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                             QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(browser.waitForFinished(60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    ASSERT_TRUE(dom.contains("<body")) << dom.toStdString();
    QString text = dom;
    // Tags are stripped and the entities left in text are turned back, which gives the text a
    // reader sees.
    text.remove(QRegularExpression("<[^>]*>"));
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&").replace("&quot;", "\"");
    // No script element may appear in the parsed DOM: the names arrived as text, not as markup.
    EXPECT_FALSE(dom.contains("<script")) << "no markup came from a name";
    EXPECT_TRUE(text.contains("Vimbo Playlist"));
    EXPECT_TRUE(text.contains("Music :: a")) << text.toStdString();
    EXPECT_TRUE(text.contains(hostileNames.folder + " :: " + hostileNames.name))
        << text.toStdString();
    EXPECT_TRUE(text.contains(accentedNames.folder + " :: " + accentedNames.name))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Beyoncé")) << text.toStdString();
}

TEST_F(PlaylistViewTest, AListPickedInTheFilesDialogAddsItsEntriesAndExportReadsBackTheSame)
{
    const QString music = dir.filePath("Music");
    for (const char* name : {"b.mp3", "a.wav", "sub/c.mp3"})
        makeFile(dir, QString("Music/") + name);
    // The M3U lists itself and uses a Windows separator; its own line is not followed, and
    // sub\c.mp3 becomes sub/c.mp3.
    makeFile(dir, "Music/mix.M3U", "#EXTM3U\r\nb.mp3\r\nmix.M3U\r\nsub\\c.mp3\r\n");
    // File1 comes before File2 whatever their order in the text.
    makeFile(dir, "Music/radio.pls", "[playlist]\nFile2=b.mp3\nFile1=a.wav\n");

    QStringList shown;
    answerFileDialog([&](QFileDialog* d) {
        d->setDirectory(music);
        const auto* list = d->findChild<QListView*>("listView");
        (void)QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 5; });
        // Five rows: the two music files, the sub folder and both lists, so the filter offers
        // lists beside the music.
        for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
            shown << list->model()->index(i, 0, list->rootIndex()).data().toString();
        d->findChild<QLineEdit*>("fileNameEdit")->setText("\"mix.M3U\" \"a.wav\" \"radio.pls\"");
    });
    form->AddFiles();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"a.wav", "b.mp3", "mix.M3U", "radio.pls", "sub"}))
        << "the lists are offered beside the music";
    // The picked order mix.M3U, a.wav, radio.pls gives b and sub/c from mix, then a.wav, then
    // a.wav and b.mp3 from radio in File number order, as entries 1 to 5.
    const QStringList added{music + "/b.mp3", music + "/sub/c.mp3", music + "/a.wav",
                            music + "/a.wav", music + "/b.mp3"};
    QStringList want;
    for (int i = 0; i < added.size(); ++i)
        want << QString::number(i + 1) + "=" + added[i];
    EXPECT_EQ(entries(), want) << "each list in its place, by its own order, itself not followed";
    EXPECT_EQ(form->Playback.MediaKind, mkMp3)
        << "b.mp3, the first list's first entry, was started";

    // Exported beside the music and read back: the same files, in index order.
    answerFileDialog([&](QFileDialog* d) {
        d->setDirectory(music);
        d->findChild<QLineEdit*>("fileNameEdit")->setText("Mine"); // typed without the extension
    });
    form->ExportPlaylistM3u();
    const QByteArray text = readText(music + "/Mine.m3u8").toUtf8();
    // Titles are the tidied names B and C, and files beneath the list's folder are written
    // relative to it, as in sub/c.mp3.
    EXPECT_TRUE(text.startsWith("#EXTM3U\n#EXTINF:-1,B\nb.mp3\n#EXTINF:-1,C\nsub/c.mp3\n"))
        << text.toStdString();
    // Reading the exported list back yields the same five paths, in entry order.
    EXPECT_EQ(readPlaylistFile(music + "/Mine.m3u8").paths, added);

    // A list that cannot be written leaves the one there as it was.
    const QByteArray before = text;
    // The folder loses write access. Root ignores file permissions, so the check runs only for
    // other users.
    QFile::setPermissions(music, QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        answerFileDialog([&](QFileDialog* d) {
            d->setDirectory(music);
            d->findChild<QLineEdit*>("fileNameEdit")->setText("Mine.m3u8");
        });
        form->ExportPlaylistM3u();
        EXPECT_EQ(readText(music + "/Mine.m3u8").toUtf8(), before);
    }
    // Write access is given back so the temporary tree can be removed.
    QFile::setPermissions(music, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PlaylistViewTest, ScrollButtonsPageThroughTheList)
{
    form->show();
    // 120 entries, each in its own folder F000 to F119, give 240 rows, many pages' worth.
    for (int i = 0; i < 120; ++i)
        form->PlaylistView.AddPlaylistEntry(
            makeFile(dir, QString("F%1/t.mp3").arg(i, 3, 10, QChar('0'))));
    // Lets layout finish so the scroll bar has its range and page step.
    runEventsFor(50);
    QScrollBar* bar = part<QTreeView>(*form, "Playlist")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3 * bar->pageStep());
    EXPECT_FALSE(bar->isVisible()) << "no scroll bars: the skin's buttons scroll";

    QElapsedTimer held;
    held.start();
    // Pressing scrolls one page at once and starts the repeat timer.
    part<TSkinButton>(*form, "PlDownBtn")->OnMouseDown();
    EXPECT_EQ(bar->value(), bar->pageStep()) << "a page at once";
    EXPECT_TRUE(TVimboFormProbe::ScrollTimer(*form).isActive());
    runEventsFor(300);
    // The first repeat comes 500 ms after the press. At about 300 ms the bar must still be one
    // page down, unless the clock shows 480 ms or more have already passed.
    if (held.elapsed() < 480) { // a stalled machine may have slept past the first repeat
        EXPECT_EQ(bar->value(), bar->pageStep()) << "the first repeat waits 500 ms";
    }
    runEventsFor(400);
    // After the first repeat the timer runs every 10 ms, and the list has moved past the first
    // page.
    EXPECT_EQ(TVimboFormProbe::ScrollTimer(*form).interval(), 10);
    EXPECT_GT(bar->value(), bar->pageStep());
    part<TSkinButton>(*form, "PlDownBtn")->OnMouseUp();
    EXPECT_FALSE(TVimboFormProbe::ScrollTimer(*form).isActive());
    const int stopped = bar->value();
    part<TSkinButton>(*form, "PlUpBtn")->OnMouseDown();
    part<TSkinButton>(*form, "PlUpBtn")->OnMouseUp();
    // A click on Up moves one page back, never below 0.
    EXPECT_EQ(bar->value(), std::max(0, stopped - bar->pageStep()));
}

TEST_F(PlaylistViewTest, TrackPopUpShowsWholeNamesOnce)
{
    form->show();
    const qint32 index =
        form->PlaylistView.AddPlaylistEntry(makeFile(dir, "Music/a very long title of a song.mp3"));
    form->PlaylistView.AddPlaylistEntry(makeFile(dir, "Music/other.mp3"));
    TTrackInfo* info = part<TTrackInfo>(*form, "TrackInfo");

    // The pop-up is centred horizontally on x with its top at y, hides itself after 6000 ms, and
    // takes the skin's text colour.
    form->ShowTrackInfo("Hello", 300, 40);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->NameLabel->text(), "Hello");
    EXPECT_EQ(info->x(), 300 - info->width() / 2);
    EXPECT_EQ(info->y(), 40);
    EXPECT_TRUE(info->HideTimer.isActive());
    EXPECT_EQ(info->HideTimer.interval(), 6000);
    EXPECT_EQ(info->NameLabel->palette().color(QPalette::WindowText),
              toQColor(form->currentSkinColors().Text));

    // The same text again: nothing while it is up, not even a new place; once
    // it was hidden, shown again where asked.
    form->ShowTrackInfo("Hello", 10, 10);
    // The same text while the pop-up is up is ignored, so y is still 40, not 10.
    EXPECT_EQ(info->y(), 40);
    info->HideForm();
    form->ShowTrackInfo("Hello", 300, 60);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->y(), 60);

    // Over a playlist node: the whole name of its entry, capitalised.
    part<QTreeView>(*form, "Playlist")->expandAll();
    // Lets the expanded rows lay out before their rectangles are read.
    runEventsFor(20);
    const QPoint at = part<QTreeView>(*form, "Playlist")->visualRect(node(0, 0)).center();
    // Over a node, the entry's whole name is shown in capitalised words, not the cut name the row
    // shows.
    form->ListMouseMove(at.x(), at.y());
    EXPECT_EQ(info->NameLabel->text(), "A Very Long Title Of A Song");
    EXPECT_TRUE(info->isVisible());
    form->ListMouseMove(-5, -5); // no node: nothing
    EXPECT_EQ(info->NameLabel->text(), "A Very Long Title Of A Song");

    // Over the now-playing label: entry CurrentIndex, as it is named.
    form->Playback.CurrentIndex = index;
    // The pop-up is hidden first, so the same-text rule cannot keep the old text up.
    info->HideForm();
    form->FilenamesOver(part<QLabel>(*form, "FileLabel"));
    // Over either label, the name is shown as the file is named, untidied, and both labels give
    // the same entry.
    EXPECT_EQ(info->NameLabel->text(), "a very long title of a song");
    form->FilenamesOver(part<QLabel>(*form, "BitrateLabel"));
    EXPECT_EQ(info->NameLabel->text(), "a very long title of a song");

    // Moving over the window's picture hides it.
    form->FormOver();
    EXPECT_FALSE(info->isVisible());
}

TEST_F(PlaylistViewTest, TrackPopUpStaysOnItsScreenAndShowsTextAsText)
{
    form->show();
    TTrackInfo* info = part<TTrackInfo>(*form, "TrackInfo");
    // The available area of the primary screen, which every placement must stay inside.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QFontMetrics metrics(info->NameLabel->font());
    QString lyric;
    // A 41-character phrase repeated until there are at least 300 characters, which takes eight
    // rounds: 328 characters.
    while (lyric.size() < 300)
        lyric += "all the words of a long line sung slowly ";
    const QString word(400, 'W'); // no place to break it
    // Cases with x and y of -1 give a pointer position instead, and the pop-up must not cover it;
    // the others give an anchor point.
    const struct
    {
        const char* name;
        QString text;
        int x, y;
        QPoint pointer;
    } cases[] = {
        {"a long lyric line, centred at the top", lyric, area.center().x(), area.top() + 10, {}},
        {"a long name at the bottom-right corner", lyric.left(120), -1, -1,
         area.bottomRight() - QPoint(3, 3)},
        {"a short name at the right edge", "Short Name", -1, -1,
         QPoint(area.right() - 2, area.center().y())},
        {"centred on the left edge", "Centred Name", area.left(), area.top() + 10, {}},
        {"one word wider than the screen", word, area.center().x(), area.top() + 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        info->ShowText(c.text, c.x, c.y, c.pointer);
        const QRect shown = info->geometry();
        EXPECT_TRUE(area.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        if (c.x == -1) {
            EXPECT_FALSE(shown.contains(c.pointer)) << "never under the pointer";
        }
        const QStringList lines = info->NameLabel->text().split('\n');
        EXPECT_LE(lines.size(), TTrackInfo::kMaxLines);
        // Each line's width plus 16 must fit the pop-up, with one pixel allowed for rounding.
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line) + 16, shown.width() + 1)
                << line.toStdString();
        // Every line is seen: the pop-up is as tall as its lines.
        EXPECT_GE(info->NameLabel->height(), lines.size() * metrics.height());
        // A text that fits the area with 16 added stays whole on one line; one that does not is
        // wrapped, or ends in "..." when it cannot be broken.
        if (metrics.horizontalAdvance(c.text) + 16 <= area.width()) {
            EXPECT_EQ(lines, QStringList{c.text}) << "a text that fits is shown whole on one line";
        } else {
            EXPECT_TRUE(lines.size() > 1 || lines.front().endsWith("..."))
                << lines.join('|').toStdString();
        }
    }
    // Wrapped, a line that fits in four lines keeps every word.
    info->ShowText(lyric.left(150), area.center().x(), 10, {});
    // Turning the line breaks back into spaces gives the original text, so wrapping only replaced
    // spaces and dropped no word.
    EXPECT_EQ(info->NameLabel->text().replace('\n', ' '), lyric.left(150));

    // Names and lines with markup in them are shown as they are written.
    for (const QString& text :
         {QString("Live <font size=6 color=red>LOUD"), QString("<img src=x>")}) {
        info->ShowText(text, 300, 40, {});
        // A label that read this as rich text would draw the tags as formatting or a picture,
        // narrower than the text; a size hint as wide as the plain text shows it is drawn as
        // written.
        EXPECT_GE(info->NameLabel->sizeHint().width(), metrics.horizontalAdvance(text))
            << text.toStdString();
    }
    const QString marked = makeFile(dir, "Music/<img src=x> & <b>Bold.mp3");
    // The now-playing label, given a file named with markup, must also show that name literally.
    form->Playback.PlayFile(marked);
    const QLabel* label = part<QLabel>(*form, "FileLabel");
    EXPECT_TRUE(label->text().contains("<img", Qt::CaseInsensitive)) << label->text().toStdString();
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << "drawn as text";
    form->Playback.Stop();
}

} // namespace
