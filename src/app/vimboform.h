// The main window: owns every long-lived object of the player and runs its
// start-up, first show and shutdown. Its public methods are the player's commands.
#pragma once

#include "imageserver/nowplayingsnapshot.h"
#include "imageserver/npimageserver.h"
#include "lyrics/lyrics.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "playback/cdtransport.h"
#include "playback/mp3decplayer.h"
#include "playback/playbackcontrol.h"
#include "playback/tonelevels.h"
#include "playlist/playliststore.h"
#include "settings/registry.h"
#include "shell/coverart.h"
#include "shell/embeddedfiles.h"
#include "shell/mpris.h"
#include "shell/mprisnowplaying.h"
#include "shell/notifications.h"
#include "skins/skincolours.h"
#include "skins/skinformat.h"
#include "ui/playlistview.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What a run of the player is started with.
struct StartupOptions
{
    vimbo::PlayerFolders folders;
    QStringList arguments;         // the files named on the command line, in order
    quint16 imageServerPort = 120; // the now-playing server's port
};

class QAction;
class QLabel;
class TBrowseForFolder;
class TSkinButton;
class TTrackInfo;
class TSkinSlider;
class QMenu;
class QTreeView;
class TAboutForm;
class TCoolForm;
class TLyricsForm;
class TNewSkinForm;
class TSkinGenForm;
class TTrayIcon;
namespace vimbo {
class SkinApplier;
class TSearchBox;
} // namespace vimbo

class TVimboForm : public QWidget, public vimbo::PlaybackView
{
    Q_OBJECT
    // First, so that everything below can be built on them.
    StartupOptions m_options;
    vimbo::RegistryKey m_settingsKey;
    vimbo::RegistryKey m_playlistKey;
    vimbo::PlaylistStore m_playlist;
    vimbo::SkinColours m_skinColours;
    vimbo::NowPlayingSnapshots m_nowPlaying{m_settingsKey, m_playlistKey, m_skinColours};

    // What tests read of the window's state that no control shows.
    friend struct TVimboFormProbe;

    // Start-up state.
    bool FirstRun = false;
    bool FirstShow = false;
    bool OpenOnShow = false;
    QString DecoderPath;
    // Timed lyrics: the lyric file of the playing track and the generator
    // window that records them (made with the main window, shown by the menu).
    vimbo::LyricLibrary Lyrics;
    TLyricsForm* LyricsForm = nullptr;
    TNpImageServer ImageServer{60000}; // a quiet client is let go after a minute
    // The skin elements, at the built-in layout's places until a skin moves
    // and styles them. Buttons are click areas over the skin's artwork.
    QLabel* TimeLabel;
    QLabel* FileLabel;
    QLabel* ComingUpLabel;
    QLabel* BitrateLabel;
    QLabel* DurationLabel;
    TSkinButton *PrevBtn, *PlayBtn, *PauseBtn, *StopBtn, *NextBtn, *OpenBtn;
    TSkinButton *TrayBtn, *Image2, *PlUpBtn, *PlDownBtn, *ShuffleBtn, *RepeatBtn;
    QTimer Timer; // 100 ms: title ticker, CD poll
    // The main menu (right click on the window or on the main tray icon).
    QMenu* MainMenu;
    QMenu* Add1;
    QAction* Directory2;
    QAction* Files1;
    QMenu* SkinsMenu;
    QAction* SkinGenerator1;
    QAction* LyricsGenerator1;
    QAction* TogglePlaylist;
    QAction* OnTop;
    QAction* AssociateExtensions1;
    QAction* About1;
    QAction* Exit1;
    // Made at the end of start-up, once its fonts are there.
    TAboutForm* AboutForm = nullptr;
    // The skin's picture over the whole window, and the window's outline.
    TCoolForm* MaskedForm;
    // The built-in skin's picture.
    QImage DefaultSkin;
    // The notification-area icons.
    TTrayIcon* TrayIcon;
    TTrayIcon* PrevTray;
    TTrayIcon* NextTray;
    // The skin generator and its new-skin wizard, made with the main window.
    TNewSkinForm* NewSkinForm = nullptr;
    TSkinGenForm* SkinGenForm = nullptr;
    // Adding files and folders: the Open button's menu.
    QMenu* AddMenu;
    QAction* Directory1;
    QAction* File1;
    QAction* AudioCd1; // "Audio &CD...", here and in the main menu's Add (AudioCd2)
    QAction* AudioCd2;
    TBrowseForFolder* BrowseFolder;
    // The playlist, the sliders, the playlist's menu and the track pop-up.
    QTreeView* Playlist;
    TSkinSlider *BassSlider, *Bass2Slider, *MidSlider, *Mid2Slider, *TrebleSlider, *Treble2Slider;
    TSkinSlider *VolumeSlider, *TrackSlider;
    QMenu* PlaylistMenu;
    QAction *Search1, *DeleteItem1, *ClearList1, *RefreshList1, *ExportList1, *ExpandAll1,
        *CollapseAll1;
    QMenu* SearchMenu;
    QAction* ExportM3u1; // "Export as &M3U...", beside "&Export List"
    QTimer ScrollTimer;  // 500 ms to the first repeat, then 10 ms
    bool ScrollDown = false;
    TTrackInfo* TrackInfo;
    QString LastInfoText;
    // Opens a document in the user's program for it (the exported page).
    std::function<bool(const QUrl&)> m_openDocument;
    // The search over the playlist and "Scroll to Current" (Ctrl+J).
    vimbo::TSearchBox* SearchBox = nullptr;
    QAction* ReturnToPlaylist1; // SearchMenu's item
    QAction *ScrollToCurrent1, *ScrollToCurrent2;

public:
    TVimboForm(StartupOptions options, std::shared_ptr<vimbo::RegistryDatabase> store,
               QWidget* parent = nullptr);
    ~TVimboForm() override;

    // The start-up sequence. Afterwards TerminateRequested() tells whether
    // the player could not start and must end without showing its window.
    void FormCreate();
    bool TerminateRequested() const { return m_terminateRequested; }

    // Takes in the file named by the setting "Opened".
    void OpenPassedFile(bool Reindex, bool PlayNow);
    // Runs when a second instance has handed over its files: all are taken
    // in, in order, and the first is the one played.
    void OpenFileMessage(const QStringList& paths);
    void OpenFileMessage(const QString& path) { OpenFileMessage(QStringList{path}); }
    // Brings the window to the front (asked by a second instance).
    void BringToFront();
    // Runs as the window starts to close, before the long work still
    // running (a folder add) has stopped.
    std::function<void()> OnClosing;
    void CloseProgram();

    vimbo::RegistryKey& SettingsKey() { return m_settingsKey; }
    vimbo::RegistryKey& PlaylistKey() { return m_playlistKey; }

    // Program-wide state; playback's own lives in Playback.
    // Tone levels read at start-up (the volume is Playback.VolumeLevel).
    vimbo::ToneLevels Tones{m_settingsKey};

    TMp3DecPlayer Player;
    // Audio CD tracks: the device and its disc session.
    vimbo::CdTransport Cd;
    // Adds one entry per audio track of the disc in a drive, or of a disc
    // image the user picks when no drive holds one.
    void AddAudioCd();
    // Timed lyrics: "AttachedTo" of a lyric file, asking the user through the attach
    // dialog (and storing the answer) when it is empty.
    QString ReadLyricAttachment(const QString& path);
    // What the now-playing picture shows, taken at once; any thread may ask.
    vimbo::NowPlaying NowPlayingSnapshot() const;
    // The seven skin colours, read and put on together (the sliders are
    // drawn in them, the picture server reads them).
    vimbo::SkinColors currentSkinColors() const;
    void setSkinColors(const vimbo::SkinColors& colors);
    vimbo::PlaybackControl Playback;
    vimbo::TPlaylist PlaylistView;

    // Skins. Both return false when the skin was not put on whole: another
    // skin chosen while this one's mask was made replaced it.
    bool ApplySkin(const QString& name);
    bool ApplyDefaultSkin();
    void ChangeSkin(QAction* entry);
    // The last control carrying `tag`, or none.
    QWidget* FindComponentByTag(int tag) const;

    // Sliders and the time displays. A slider is redrawn at the value its
    // owner holds now (the track's position, the volume, a tone level):
    // "Volume", "Track", "Bass", "Bass2", "Mid", "Mid2", "Treble" or "Treble2"; other names paint
    // nothing.
    void RedrawSlider(const QString& name);
    void RedrawAllSliders();
    void ApplyEqualizer();
    void SetTime(quint8 Hours, quint8 Minutes, quint8 Seconds, quint8 Fractions);
    void StreamDuration(quint32 Duration);
    void StreamParams(quint32 Frequency, qint16 Bitrate, quint8 NbChannels);

    // Adding files and folders (the Open button's menu and the main menu's "Add").
    void AddFiles();
    void AddDirectory();
    // Adds the files in order, each playlist file replaced by its entries,
    // and plays the first (a selection of the Files dialog, a drop).
    void AddFileSelection(const QStringList& files);
    // Adds every playable file of the tree under `folder`, in order of the
    // full paths, with the status window up; plays nothing.
    void AddFolder(const QString& folder);

    // The playlist view's commands and the track pop-up.
    void DeleteItem();
    void DeleteSelectedNode();
    void ClearList1Click();
    void RefreshList() { RebuildPlaylist(); }
    void ExportPlaylist();
    // The playlist as an M3U8 file the user names (paths relative to its folder).
    void ExportPlaylistM3u();
    // The export page of the current playlist, written to `fileName`.
    // False (with the file system's reason in `error`) when it cannot be written.
    bool WritePlaylistPage(const QString& fileName, QString* error = nullptr);
    void BeginScroll(TSkinButton* Sender);
    void EndScroll();
    void Scroll(bool byTimer);
    void ListMouseMove(int x, int y);
    void FilenamesOver(QObject* Sender);
    // x or y of -1: beside the pointer.
    void ShowTrackInfo(const QString& text, int x, int y);
    // The search box over the list: opening, closing (the whole tree again,
    // the selection kept), Enter's play; and the playing entry brought into view.
    void StartSearch();
    void EndSearch();
    void PlayFirstMatch();
    void ScrollToCurrent();

    // Window behaviours.
    void Exit() { close(); }
    void FormOver();
    void RebuildPlaylist();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Files and folders dropped from a file manager, anywhere on the window.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // `object` under the name scripts and tests find it by (the member's own).
    template <class T> static T* named(T* object, const char* name)
    {
        object->setObjectName(QLatin1String(name));
        return object;
    }
    // During the first run only: an information box addressed to the new user.
    void FirstRunMessage(const QString& text);
    // Shows an error no command caught and offers to mail a report.
    void AppException(const std::exception& e);

    QString ReadSetting(const QString& name) const;
    qint32 ReadSettingInt(const QString& name) const;
    QString WindowsFolder() const { return m_options.folders.data; }
    QString ProgramFolder() const { return m_options.folders.program; }
    // The lyric line of the playing track for a position report, on the
    // screen; the generator's position display follows every report.
    void ShowLyricLine(qint32 position);
    // Where the playing track is, in microseconds.
    qint64 PositionMicroseconds() const;
    // Handlers the window's own controls, menu items and tray icons run.
    void MainMenuPopup();
    void TrayClick();
    void TrayIconDblClick();
    void ShowLyricsGen();
    void ShowSkinGen();
    void AssociateFiles();
    void ShowAddPopup();
    void SetOnTop();
    void TrayControlClick(TTrayIcon* Sender);
    void CloseClick() { close(); }
    void ShowAbout();
    // What playback control shows.
    QString FileLabelText() const override;
    void SetFileLabel(const QString& text) override;
    void SetComingUpLabel(const QString& text) override;
    void SetApplicationTitle(const QString& text) override;
    void SetPlayingLabel(const QString& text) override;
    void FormShow();
    void FormClose();
    void runCreateSteps();
    void startImageServer();
    void initSoundPlayer();
    void writeAndRegisterFont(TIncludeData vimbo::EmbeddedFiles::*font, const QString& fileName);
    void readLevels();
    void readSwitches();
    // A choice of this player's own beyond the design's settings ("DoubleSize",
    // "Notify"): on only for the text "on"; any other value, of any type, is off.
    bool ownChoiceOn(const QString& name) const;
    void placeWindow();
    void writeIncludedFile(TIncludeData vimbo::EmbeddedFiles::*component, const QString& path);
    void writeDecoderLibrary();
    // How a file passed from outside is taken in: played at once, played at
    // the first show, or only added (the further files of a start).
    enum class PassedUse { PlayNow, PlayAtShow, AddOnly };
    void takeInPassedFile(const QString& passed, PassedUse use);
    // A list passed: its entries in order, the first taken as a passed file.
    void takeInPassedList(const QString& passed, PassedUse use);

    // Work of other subsystems that start-up and hand-over call into.
    // ApplySkin, its errors reported; true when the skin was put on.
    bool applySkinReporting(const QString& name);
    void finishSkin();
    void createLyricsGenerator();
    void createSkinGenerator();
    // Live editing: a change to the skin the window wears is put on the
    // window, coalesced to at most one application per timer period.
    QTimer m_liveSkinTimer;
    // What a pending live application must put on: a bit per kind of change
    // (TSkinGenForm::SkinChange).
    unsigned m_liveChanges = 0;
    void skinFileWritten(const QString& file, int change);
    void applyLiveSkin();
    bool applyLiveOutline(const QString& name);
    // An ".lrc" opened from outside, made a lyric file of the folder.
    void importLrc(const QString& path);
    // The attach dialog about `subject`; its answer ("" for Cancel).
    QString askAttachment(const QString& subject);
    // Lyric files the attach dialog asked about since the start (canonical
    // paths): the start-up round does not ask about them a second time.
    QSet<QString> m_askedLyrics;
    // The position whose lyric line was looked up last, for the track
    // playing; the CD poll reports each second many times.
    std::optional<qint32> m_lyricPosition;
    // How long a lyric key of the playing track is (a tenth of a second, or
    // a second for a CD track).
    qint64 m_lyricKeyMs = 100;
    void wireCdPlayer();
    void addCdTracks(const vimbo::CdDisc& disc);
    // A track's own title (a CD track's CD-Text), "" for none.
    QString ownTitle(const QString& path);
    // Tells the picture server the started track's own title.
    void showOwnTitle(const QString& path);
    // Shows a new place of the playing track.
    void positionShown();
    // What the track pop-up shows for an entry: its CD-Text title, or its
    // file name without the extension (tidied when `tidy`).
    QString entryTitle(qint32 index, bool tidy);
    void createControls();
    void createMainMenu();
    void CreateAboutForm();
    void createTrayIcons();
    bool m_hiddenInTray = false; // TrayClick hid the window behind the tray icon
    // The window's place is written when a move ends: a drag moves it many
    // times a second, and only where it comes to rest matters.
    QTimer m_placeTimer;
    void watchPlace();
    void rememberPlace();
    void wireSliders();
    // The six tone sliders with the tone each one sets.
    std::array<std::pair<TSkinSlider*, vimbo::Tone>, 6> toneSliders() const;
    void createPlaylistCommands();
    // The track slider's press and release: a drag pauses the track, the
    // release seeks to `position` and plays.
    void trackDragStarted();
    void trackDragFinished(qint32 position);
    // Each slider with the value its owner holds, by the slider's name.
    void showSliderValue(const QString& name);

    std::optional<vimbo::EmbeddedFiles> m_embedded;
    bool m_terminateRequested = false;
    qint32 m_passedIndex = 0; // the entry a command-line file was stored as
    bool m_closing = false;   // the window was closed: long work still running stops
    // Hands the playlist view's font and width to the picture server's
    // threads (names there are cut as the view cuts them).
    void copyPlaylistLook();
    // Every control of the window, in creation order (the order a skin is applied in).
    QList<QWidget*> m_components;
    std::unique_ptr<vimbo::SkinApplier> m_skinApplier;
    // The service is ended before the host it calls into.
    class BusHost;
    std::unique_ptr<vimbo::MprisHost> m_mprisHost;
    std::unique_ptr<vimbo::MprisService> m_mpris;
    // What the bus is told of the track started last and the decoder's state.
    vimbo::MprisNowPlaying m_busTrack;
    void startMpris();
    void describePlayingTrack(const QString& path);
    void createSearchCommands();
    // Places the search box over the foot of the list in the skin's colours.
    void placeSearchBox();
    // What the person sees of the whole tree: the selection, the open
    // folders (each by its first entry) and the entry at the top.
    struct ListPlace
    {
        QList<qint32> selected;
        bool wasFolder = false;
        QList<qint32> open;
        qint32 top = 0;
        bool topIsFolder = false;
        // In a rebuild's new numbers; what the rebuild dropped goes.
        void follow(const QHash<qint32, qint32>& renumbered);
    };
    ListPlace listPlace() const;
    // Opens, selects and scrolls as `place` was. A file selected in a
    // closed folder is not opened unless `showSelected`.
    void restoreListPlace(const ListPlace& place, bool showSelected);
    // The tree as the search began.
    ListPlace m_beforeSearch;
    // The playing entry's mark follows the track and the skin.
    void refreshPlayingMark();
    qint32 m_markedIndex = 0;
    QColor m_markColour;
    // Adds the playable files of `files` and the entries of its lists, in
    // order; the index of the first entry added, 0 when none was.
    qint32 addSelectionEntries(const QStringList& files);
    // Drops not yet added (each its files and folders in order), and whether
    // drops are being added: a folder scan lets window events, so new drops, run.
    QList<QStringList> m_drops;
    bool m_addingDropped = false;
    bool m_scanningFolder = false; // AddFolder runs, letting window events run
    void addDropped();
    // As AddFileSelection, playing none; the first path added, or "".
    QString addFileEntries(const QStringList& files);
    // Plays entry `first` (0: none was added), where continuous play then
    // stands when the list `wasEmpty` before the add.
    void playFirstAdded(qint32 first, bool wasEmpty);

    // Keys and the wheel: the main menu's Playback items, the keys of the
    // menus' items, and the wheel over the sliders.
    QMenu* PlaybackMenu = nullptr;
    void createKeys();
    void addPlaybackMenu();
    void wireWheel();
    // Space: pauses what plays, resumes what is paused, else plays as Play does.
    void playOrPause();
    // Moves a playing or paused track by `ms`, kept inside the track.
    void seekBy(qint64 ms);

    // Double Size (Ctrl+D): the main menu's item, the setting "DoubleSize"
    // read at start-up, and the skin shown at the size chosen.
    QAction* DoubleSize1 = nullptr;
    void createDoubleSize();
    void readDoubleSize();
    void setDoubleSize(bool on);
    // The choice read or made, which a screen that doubles by itself overrides.
    bool m_doubleSizeChosen = false;
    // The skin's scale for the choice and the window's screen; the item is
    // checked and disabled where the screen doubles every window.
    void followScreenRatio();
    // The doubled window moved left and up into its screen's free area.
    void keepOnScreen();
    // The playlist built again for a new look, left as `place` (taken before
    // the look changed) says.
    void rebuildKeepingPlace(ListPlace place);
    // A move to a screen of another pixel ratio.
    bool event(QEvent* event) override;

    // Desktop presence: the notification of a new track (main menu "Notify
    // on Track Change") and the main tray icon's hint, middle click and wheel.
    QAction* NotifyOnTrackChange1 = nullptr;
    std::unique_ptr<vimbo::DesktopNotifier> m_notifier; // made at its first bubble
    QTimer m_trayHintTimer;
    void createDesktopPresence();
    // A new track has started (not the same entry again): told to the
    // desktop when the option is on and the window is out of sight.
    void notifyTrackChange();
    void showTrayHint();

    // The playing track's picture, looked for off the window's thread.
    std::unique_ptr<vimbo::CoverArtFinder> m_coverArt;
    // The track started last is described whole (its picture known, or
    // known to be none): every part of the bus's track is final from here
    // until the next start: a new track, told to the desktop.
    void trackDescribed();
};
