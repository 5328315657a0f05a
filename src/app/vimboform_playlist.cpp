// Filling the playlist (files, folder trees) and the playlist view's
// commands: delete, clear, refresh, export, scrolling, and the track pop-up.
#include "vimboform.h"

#include "platform/filekinds.h"
#include "platform/savefile.h"
#include "playback/cdplayer.h"
#include "playlist/directoryscan.h"
#include "playlist/playlistfile.h"
#include "playlist/playlistpage.h"
#include "ui/browseforfolder.h"
#include "ui/coolform.h"
#include "ui/messages.h"
#include "ui/skinapplier.h"
#include "ui/skincontrols.h"
#include "ui/startupscherm.h"
#include "ui/trackinfo.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QTreeView>
#include <QUrl>

using namespace vimbo;

void TVimboForm::createPlaylistCommands()
{
    AddMenu = named(new QMenu(this), "AddMenu");
    Directory1 = named(AddMenu->addAction(QStringLiteral("Directory...")), "Directory1");
    File1 = named(AddMenu->addAction(QStringLiteral("File(s)...")), "File1");
    AudioCd1 = named(AddMenu->addAction(QStringLiteral("Audio &CD...")), "AudioCd1");
    for (QAction* a : {AudioCd1, AudioCd2})
        connect(a, &QAction::triggered, this, &TVimboForm::AddAudioCd);
    for (QAction* a : {Directory1, Directory2})
        connect(a, &QAction::triggered, this, &TVimboForm::AddDirectory);
    for (QAction* a : {File1, Files1})
        connect(a, &QAction::triggered, this, &TVimboForm::AddFiles);
    OpenBtn->OnClick = [this] { ShowAddPopup(); };

    BrowseFolder = named(new TBrowseForFolder(this), "BrowseFolder");
    BrowseFolder->Caption = QStringLiteral("Select Folder");
    BrowseFolder->StatusText = QStringLiteral("Plase select folder");
    BrowseFolder->FolderName = QStringLiteral("C:\\");
    BrowseFolder->Root = bl_CUSTOM;

    PlaylistMenu = named(new QMenu(this), "PlaylistMenu");
    Search1 = named(PlaylistMenu->addAction(QStringLiteral("&Search")), "Search1");
    PlaylistMenu->addSeparator();
    DeleteItem1 = named(PlaylistMenu->addAction(QStringLiteral("&Delete Item")), "DeleteItem1");
    PlaylistMenu->addSeparator();
    ClearList1 = named(PlaylistMenu->addAction(QStringLiteral("&Clear List")), "ClearList1");
    RefreshList1 = named(PlaylistMenu->addAction(QStringLiteral("&Refresh List")), "RefreshList1");
    ExportList1 = named(PlaylistMenu->addAction(QStringLiteral("&Export List")), "ExportList1");
    PlaylistMenu->addSeparator();
    ExpandAll1 = named(PlaylistMenu->addAction(QStringLiteral("Expand &All")), "ExpandAll1");
    CollapseAll1 = named(PlaylistMenu->addAction(QStringLiteral("C&ollapse All")), "CollapseAll1");
    connect(DeleteItem1, &QAction::triggered, this, &TVimboForm::DeleteItem);
    connect(ClearList1, &QAction::triggered, this, &TVimboForm::ClearList1Click);
    connect(RefreshList1, &QAction::triggered, this, &TVimboForm::RefreshList);
    connect(ExportList1, &QAction::triggered, this, &TVimboForm::ExportPlaylist);
    ExportM3u1 =
        named(new QAction(QStringLiteral("Export as &M3U..."), PlaylistMenu), "ExportM3u1");
    // Beside the page export, before the separator that follows it.
    const QList<QAction*> items = PlaylistMenu->actions();
    PlaylistMenu->insertAction(items.value(items.indexOf(ExportList1) + 1), ExportM3u1);
    connect(ExportM3u1, &QAction::triggered, this, &TVimboForm::ExportPlaylistM3u);
    // The tree has two levels: opening the folders is opening all, without
    // the view remembering each of a long list's files as opened.
    connect(ExpandAll1, &QAction::triggered, Playlist, [this] { Playlist->expandToDepth(0); });
    connect(CollapseAll1, &QAction::triggered, Playlist, &QTreeView::collapseAll);
    SearchMenu = named(new QMenu(this), "SearchMenu");
    SearchMenu->addAction(QStringLiteral("Return to playlist..."));

    Playlist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Playlist, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PlaylistMenu->popup(Playlist->viewport()->mapToGlobal(at));
    });
    // Scrolled with the skin's buttons, the keys and the wheel only.
    Playlist->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Playlist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Playlist->installEventFilter(this);
    Playlist->viewport()->setMouseTracking(true);
    Playlist->viewport()->installEventFilter(this);

    ScrollTimer.setInterval(500);
    connect(&ScrollTimer, &QTimer::timeout, this, [this] { Scroll(true); });
    for (TSkinButton* b : {PlUpBtn, PlDownBtn}) {
        b->OnMouseDown = [this, b] { BeginScroll(b); };
        b->OnMouseUp = [this] { EndScroll(); };
    }

    TrackInfo = named(new TTrackInfo(this), "TrackInfo");
    // Once gone, the pop-up shows any text again, the one it showed last too
    // (a lyric line sung again later).
    connect(TrackInfo, &TTrackInfo::Hidden, this, [this] { LastInfoText.clear(); });
    TrackInfo->CurrentColors = [this] {
        const SkinColors c = currentSkinColors();
        return TTrackInfo::Colors{toQColor(c.Active), toQColor(c.Border), toQColor(c.Text)};
    };
    for (QWidget* w : {static_cast<QWidget*>(FileLabel), static_cast<QWidget*>(ComingUpLabel),
                       static_cast<QWidget*>(BitrateLabel), static_cast<QWidget*>(DurationLabel),
                       static_cast<QWidget*>(TimeLabel), static_cast<QWidget*>(MaskedForm)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    m_openDocument = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // A disc's CD-Text names its tracks better than their numbers do.
    PlaylistView.Model()->CdTextTitle = [this](const QString& path) { return ownTitle(path); };
}

bool TVimboForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (watched == ComingUpLabel &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Playback.ResetComingUp();
        break;
    case QEvent::MouseMove:
        if (watched == Playlist->viewport()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            ListMouseMove(at.x(), at.y());
        } else if (watched == MaskedForm || watched == TimeLabel) {
            FormOver();
        } else if (watched == FileLabel || watched == ComingUpLabel || watched == BitrateLabel ||
                   watched == DurationLabel) {
            FilenamesOver(watched);
        }
        break;
    case QEvent::KeyPress:
        // The tree's own Delete key, for a key the window's shortcut did not
        // take first (one sent to the tree itself).
        if (watched == Playlist && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteItem();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TVimboForm::FormOver()
{
    TrackInfo->HideForm();
}

// ---- adding ----

namespace {

// What the Add Files dialog calls the files of a playable kind.
QString playableKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Mp3:
        return QStringLiteral("Mp3 Files");
    case FileKind::Wav:
        return QStringLiteral("Wav Files");
    case FileKind::CdTrack:
        return QStringLiteral("Audio CD Track");
    case FileKind::Flac:
        return QStringLiteral("FLAC Files");
    case FileKind::Vorbis:
        return QStringLiteral("Ogg Vorbis Files");
    case FileKind::Opus:
        return QStringLiteral("Opus Files");
    case FileKind::Unknown:
    case FileKind::Skin:
    case FileKind::Lyrics:
    case FileKind::Lrc:
    case FileKind::M3u:
    case FileKind::M3u8:
    case FileKind::Pls:
        break;
    }
    return {};
}

// "All Files" with every playable and list extension, then one filter per
// playable kind, in the order of the table of kinds, and one for the lists.
QStringList playableNameFilters()
{
    QStringList all;
    QStringList lists;
    QList<FileKind> kinds;
    QMap<FileKind, QStringList> patterns;
    for (const FileKindInfo& k : fileKinds()) {
        const QString pattern = '*' + QLatin1String(k.extension);
        if (isPlaylistFile(k.kind)) {
            all << pattern;
            lists << pattern;
        }
        if (!isPlayable(k.kind))
            continue;
        all << pattern;
        if (!kinds.contains(k.kind))
            kinds << k.kind;
        patterns[k.kind] << pattern;
    }
    QStringList filters{QStringLiteral("All Files (%1)").arg(all.join(' '))};
    for (const FileKind kind : kinds)
        filters << QStringLiteral("%1 (%2)").arg(playableKindName(kind), patterns[kind].join(' '));
    filters << QStringLiteral("Playlist Files (%1)").arg(lists.join(' '));
    return filters;
}

} // namespace

void TVimboForm::ShowAddPopup()
{
    // Under the button's lower-left corner.
    AddMenu->popup(mapToGlobal(QPoint(OpenBtn->x(), OpenBtn->y() + OpenBtn->height())));
}

void TVimboForm::AddFiles()
{
    QFileDialog dialog(this, QStringLiteral("Add Files"), ReadSetting(QStringLiteral("LastDir")));
    dialog.setNameFilters(playableNameFilters());
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Extensions in any case ("SONG.MP3") are offered too.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return;
    m_settingsKey.writeString(QStringLiteral("LastDir"), extractFilePath(files.constFirst()));
    AddFileSelection(files);
}

void TVimboForm::AddFileSelection(const QStringList& files)
{
    const bool wasEmpty = m_playlist.LastPlItem() == 0;
    playFirstAdded(addSelectionEntries(files), wasEmpty);
}

void TVimboForm::playFirstAdded(qint32 first, bool wasEmpty)
{
    if (!first)
        return;
    // Into an empty list the first entry added is where continuous play
    // stands: from nowhere (or a number a cleared list left) it would go to
    // entry 1 and play that entry again, or skip entries.
    if (wasEmpty)
        Playback.CurrentIndex = first;
    Playback.PlayFile(m_playlist.ReadPlaylistEntry(first));
}

QString TVimboForm::addFileEntries(const QStringList& files)
{
    const qint32 first = addSelectionEntries(files);
    return first ? m_playlist.ReadPlaylistEntry(first) : QString();
}

qint32 TVimboForm::addSelectionEntries(const QStringList& files)
{
    QStringList paths;
    for (const QString& file : files) {
        const FileKind kind = kindOf(file);
        if (isPlayable(kind)) {
            paths << file;
        } else if (isPlaylistFile(kind)) {
            // Entries naming lists are not followed: a list naming itself, or
            // two naming each other, adds its files once and ends.
            const PlaylistFileEntries list = readPlaylistFile(file);
            if (!list.error.isEmpty()) {
                // Shown without waiting for the answer: a second start that
                // passed the list is answered at once.
                postErrorMessage(this, QStringLiteral("The playlist \"%1\" cannot be read: %2.")
                                           .arg(QDir::toNativeSeparators(file), list.error));
            }
            // A list names files that are gone as often as not; the first
            // that is there is the one played.
            for (const QString& path : list.paths) {
                if (kindOf(path) == FileKind::CdTrack ? cdTrackFileExists(path)
                                                      : QFileInfo(path).isFile())
                    paths << path;
            }
        }
    }
    // A long list is shown once, at its end, as a folder's files are.
    const bool bulk = paths.size() > 100;
    if (bulk)
        PlaylistView.BeginBulkChange();
    const auto shown = qScopeGuard([&] {
        if (bulk)
            PlaylistView.EndBulkChange();
    });
    qint32 first = 0;
    for (const QString& path : paths) {
        const qint32 index = PlaylistView.AddPlaylistEntry(path);
        if (!first)
            first = index;
    }
    return first;
}

void TVimboForm::AddDirectory()
{
    BrowseFolder->FolderName = ReadSetting(QStringLiteral("LastDir"));
    if (!BrowseFolder->Execute())
        return;
    QString root = BrowseFolder->FolderName;
    if (!root.endsWith('/'))
        root += '/';
    m_settingsKey.writeString(QStringLiteral("LastDir"), root);
    AddFolder(root);
}

void TVimboForm::AddFolder(const QString& folder)
{
    QString root = folder;
    if (!root.endsWith('/'))
        root += '/';
    // Drops wait for the end of the scan, so their entries follow the folder's.
    const QScopedValueRollback scanning(m_scanningFolder, true);
    TStartupScherm status;
    status.Status->setText(QStringLiteral("Adding files to playlist..."));
    status.ShowAtOnce();
    // A large tree on a slow disk takes a while: the windows stay alive, and
    // closing the player ends the search.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    bool bulk = false;
    const auto shown = qScopeGuard([&] {
        if (bulk)
            PlaylistView.EndBulkChange();
    });
    // Each entry is committed on its own, so closing the player between two
    // of them leaves the store whole with the entries added so far.
    addFolderTree(root, [this](const QString& path) { PlaylistView.AddPlaylistEntry(path); },
                  {[&] {
                       if (sinceEvents.elapsed() >= 20) {
                           QCoreApplication::processEvents();
                           sinceEvents.restart();
                       }
                       return !m_closing;
                   },
                   [&](qsizetype count) {
                       PlaylistView.BeginBulkChange();
                       bulk = true;
                       status.Progress->setRange(0, int(std::min<qsizetype>(count, INT_MAX)));
                   },
                   [&](qsizetype i) {
                       if (m_closing)
                           return false;
                       QCoreApplication::processEvents();
                       status.Progress->setValue(int(i + 1));
                       return true;
                   }});
    status.hide();
}

// ---- the playlist view ----

void TVimboForm::DeleteItem()
{
    if (PlaylistView.Model()->rowCount() > 0)
        DeleteSelectedNode();
}

void TVimboForm::DeleteSelectedNode()
{
    PlaylistView.DeleteSelectedNode();
}

void TVimboForm::ClearList1Click()
{
    if (!askConfirmation(
            this, QStringLiteral("Are you sure you want to delete every entry in the playlist?")))
        return;
    PlaylistView.ClearPlaylist();
    Player.Stop();
    SetFileLabel(PlaybackControl::kNoFiles);
}

void TVimboForm::BeginScroll(TSkinButton* Sender)
{
    ScrollTimer.setInterval(500);
    ScrollTimer.start();
    ScrollDown = Sender == PlDownBtn;
    Scroll(false);
}

void TVimboForm::EndScroll()
{
    ScrollTimer.stop();
}

void TVimboForm::Scroll(bool byTimer)
{
    if (byTimer)
        ScrollTimer.setInterval(10);
    QScrollBar* bar = Playlist->verticalScrollBar();
    if (bar->value() >= bar->minimum() && bar->value() <= bar->maximum())
        bar->triggerAction(ScrollDown ? QAbstractSlider::SliderPageStepAdd
                                      : QAbstractSlider::SliderPageStepSub);
}

bool TVimboForm::WritePlaylistPage(const QString& fileName, QString* error)
{
    const SkinColors colours = currentSkinColors();
    const QByteArray page = playlistPage(
        m_playlist.ReadEntries(m_playlist.LastPlItem()),
        {toQColor(colours.Unactive), toQColor(colours.Active), toQColor(colours.Border)},
        // Names cut at the skin's own size, as the picture server cuts them.
        QFontMetrics(m_skinApplier->NaturalFont(Playlist->font())),
        m_skinApplier->NaturalLength(Playlist->width()));
    // Written whole or not at all: a failed export leaves any earlier page as it was.
    if (const auto failed = saveWhole(fileName, page)) {
        if (error)
            *error = *failed;
        return false;
    }
    return true;
}

namespace {

// The file the user names in a save dialog (which asks before overwriting
// one), or "" when cancelled.
QString askFileToSave(QWidget* parent, const QString& title, const QString& filter,
                      const QString& suffix, const QString& proposed)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

void TVimboForm::ExportPlaylist()
{
    const QString fileName =
        askFileToSave(this, QStringLiteral("Export Playlist"), QStringLiteral("HTML File (*.htm)"),
                      QStringLiteral("htm"), QStringLiteral("Playlist.htm"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!WritePlaylistPage(fileName, &error)) {
        showErrorMessage(this, QStringLiteral("The playlist could not be exported to \"%1\": %2")
                                   .arg(fileName, error));
        return;
    }
    if (m_openDocument)
        m_openDocument(QUrl::fromLocalFile(fileName));
}

void TVimboForm::ExportPlaylistM3u()
{
    const QString fileName = askFileToSave(this, QStringLiteral("Export as M3U"),
                                           QStringLiteral("M3U Playlist (*.m3u8 *.m3u)"),
                                           QStringLiteral("m3u8"), QStringLiteral("Playlist.m3u8"));
    if (fileName.isEmpty())
        return;
    // The titles from the paths read here, not one store read per entry.
    const auto& cdTitle = PlaylistView.Model()->CdTextTitle;
    QList<M3uEntry> entries;
    for (const auto& [index, path] : m_playlist.ReadEntries(m_playlist.LastPlItem()))
        entries.append({path, vimbo::entryTitle(path, cdTitle ? cdTitle(path) : QString(), true)});
    // Written whole or not at all: a failed export leaves any earlier list as it was.
    const QByteArray text = m3uText(entries, QFileInfo(fileName).absolutePath());
    if (const auto failed = saveWhole(fileName, text))
        showErrorMessage(this, QStringLiteral("The playlist could not be exported to \"%1\": %2")
                                   .arg(fileName, *failed));
}

QString TVimboForm::entryTitle(qint32 index, bool tidy)
{
    return PlaylistView.EntryTitle(index, tidy);
}

void TVimboForm::ListMouseMove(int x, int y)
{
    const QModelIndex node = Playlist->indexAt(QPoint(x, y));
    // One read of the entry for its title, as the pop-up of a scroll has it.
    // A folder node: the first file it shows (a filtered folder hides some).
    if (node.isValid())
        ShowTrackInfo(entryTitle(PlaylistView.Model()->FileIndices(node).value(0), true), -1, -1);
}

void TVimboForm::FilenamesOver(QObject* Sender)
{
    qint32 index = 0;
    if (Sender == FileLabel)
        index = Playback.CurrentIndex;
    else if (Sender == ComingUpLabel)
        index = Playback.ComingUpIndex;
    if (index > 0)
        ShowTrackInfo(entryTitle(index, false), -1, -1);
}

void TVimboForm::ShowTrackInfo(const QString& text, int x, int y)
{
    if (text == LastInfoText)
        return;
    TrackInfo->hide();
    LastInfoText = text;
    TrackInfo->ShowText(text, x, y, QCursor::pos());
}

void TVimboForm::ListPlace::follow(const QHash<qint32, qint32>& renumbered)
{
    const auto followed = [&](const QList<qint32>& entries) {
        QList<qint32> out;
        for (const qint32 entry : entries)
            if (const qint32 now = renumbered.value(entry, 0))
                out << now;
        return out;
    };
    selected = followed(selected);
    open = followed(open);
    top = renumbered.value(top, 0);
}

TVimboForm::ListPlace TVimboForm::listPlace() const
{
    const PlaylistModel* model = PlaylistView.Model();
    ListPlace place;
    place.selected = model->FileIndices(Playlist->currentIndex());
    place.wasFolder = model->IsFolder(Playlist->currentIndex());
    const QModelIndex top = Playlist->indexAt(QPoint(1, 1));
    place.top = model->FileIndices(top).value(0);
    place.topIsFolder = model->IsFolder(top);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex folder = model->index(row, 0);
        if (Playlist->isExpanded(folder))
            place.open << PlaylistModel::IndexOf(model->index(0, 0, folder));
    }
    return place;
}

void TVimboForm::restoreListPlace(const ListPlace& place, bool showSelected)
{
    PlaylistModel* model = PlaylistView.Model();
    // One walk of the entries: a list of thousands open must not be
    // searched once for each of them. A folder is told by any of its
    // entries: a rebuild may sort another one first.
    const QSet<qint32> open(place.open.cbegin(), place.open.cend());
    for (int row = 0; !open.isEmpty() && row < model->rowCount(); ++row) {
        const QModelIndex folder = model->index(row, 0);
        for (int file = 0; file < model->rowCount(folder); ++file) {
            if (open.contains(PlaylistModel::IndexOf(model->index(file, 0, folder)))) {
                Playlist->expand(folder);
                break;
            }
        }
    }
    if (place.top > 0) {
        const QModelIndex file = model->NodeOf(place.top);
        const QModelIndex top = place.topIsFolder ? file.parent() : file;
        if (top.isValid() && (place.topIsFolder || Playlist->isExpanded(top.parent())))
            Playlist->scrollTo(top, QAbstractItemView::PositionAtTop);
    }
    if (place.selected.isEmpty())
        return;
    const QModelIndex file = model->NodeOf(place.selected.constFirst());
    const QModelIndex node = place.wasFolder ? file.parent() : file;
    if (!node.isValid())
        return;
    // A tree view scrolls to a new current node, opening its folder: only
    // wanted when the selection is to be shown.
    const bool autoScroll = Playlist->hasAutoScroll();
    Playlist->setAutoScroll(showSelected);
    Playlist->setCurrentIndex(node);
    Playlist->setAutoScroll(autoScroll);
    if (showSelected)
        Playlist->scrollTo(node);
}
