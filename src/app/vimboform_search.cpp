// The search over the playlist, the playing entry's mark and "Scroll to
// Current".
#include "vimboform.h"

#include "ui/searchbox.h"
#include "ui/skincontrols.h"

#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <cmath>

using namespace vimbo;

namespace {

// WCAG's contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The playing entry's colour: the skin's "Active" colour where it stands out
// from the list's background, else the first of its other colours that
// does, else the list's own text colour (bold marks it all the same).
QColor markColour(const SkinColors& skin, const QColor& background, const QColor& text)
{
    for (const SkinRgb rgb : {skin.Active, skin.Over, skin.Clicked, skin.Text}) {
        const QColor c = toQColor(rgb);
        if (contrast(c, background) >= 3.0)
            return c;
    }
    return text;
}

} // namespace

void TVimboForm::createSearchCommands()
{
    SearchBox = named(new TSearchBox(this), "SearchBox");
    SearchBox->hide();
    ReturnToPlaylist1 = SearchMenu->actions().constFirst();
    ReturnToPlaylist1->setObjectName(QStringLiteral("ReturnToPlaylist1"));
    connect(ReturnToPlaylist1, &QAction::triggered, this, &TVimboForm::EndSearch);
    connect(SearchBox, &TSearchBox::Escaped, this, &TVimboForm::EndSearch);
    connect(SearchBox, &TSearchBox::MenuRequested, this,
            [this](const QPoint& at) { SearchMenu->popup(at); });
    connect(SearchBox, &QLineEdit::textChanged, this,
            [this](const QString& text) { PlaylistView.SetFilter(text); });
    connect(SearchBox, &QLineEdit::returnPressed, this, &TVimboForm::PlayFirstMatch);
    connect(SearchBox, &TSearchBox::IntoMatches, this, [this] {
        const QModelIndex first = Playlist->model()->index(0, 0, Playlist->model()->index(0, 0));
        if (!Playlist->currentIndex().isValid() && first.isValid())
            Playlist->setCurrentIndex(first);
        Playlist->setFocus();
    });
    Search1->setEnabled(true);
    connect(Search1, &QAction::triggered, this, &TVimboForm::StartSearch);

    // A filtered tree shows its matches open, after each keystroke and
    // after a rebuild alike.
    PlaylistModel* model = PlaylistView.Model();
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        if (model->IsFiltered())
            PlaylistView.OpenFolders();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex& parent, int first) {
                if (model->IsFiltered() && !parent.isValid())
                    Playlist->expand(model->index(first, 0));
            });

    ScrollToCurrent1 =
        named(new QAction(QStringLiteral("Scroll to C&urrent"), this), "ScrollToCurrent1");
    PlaylistMenu->insertAction(PlaylistMenu->actions().value(1), ScrollToCurrent1);
    ScrollToCurrent2 =
        named(new QAction(QStringLiteral("Scroll to C&urrent"), this), "ScrollToCurrent2");
    ScrollToCurrent2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    ScrollToCurrent2->setShortcutContext(Qt::WindowShortcut);
    MainMenu->insertAction(TogglePlaylist, ScrollToCurrent2);
    addAction(ScrollToCurrent2); // its key works with the menu closed
    for (QAction* a : {ScrollToCurrent1, ScrollToCurrent2})
        connect(a, &QAction::triggered, this, &TVimboForm::ScrollToCurrent);

    model->PlayingIndex = [this] { return qint32(Playback.CurrentIndex); };
    model->MarkColour = [this] { return m_markColour; };
    refreshPlayingMark();
}

void TVimboForm::StartSearch()
{
    // The matches are shown in the list: a hidden one is shown first.
    if (!Playlist->isVisible())
        TogglePlaylist->setChecked(true);
    // What was selected and open, given back when the search ends unless a
    // match was picked.
    if (!PlaylistView.Model()->IsFiltered())
        m_beforeSearch = listPlace();
    placeSearchBox();
    SearchBox->show();
    SearchBox->raise();
    SearchBox->setFocus();
    SearchBox->selectAll();
    PlaylistView.SetFilter(SearchBox->text());
}

void TVimboForm::placeSearchBox()
{
    // Over the foot of the list, in the skin's colours.
    const SkinColors c = currentSkinColors();
    SearchBox->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; "
                       "border: 1px solid %3; }")
            .arg(toQColor(c.Active).name(), toQColor(c.Text).name(), toQColor(c.Border).name()));
    SearchBox->setFont(Playlist->font());
    const int height = SearchBox->sizeHint().height();
    const QRect list = Playlist->geometry();
    SearchBox->setGeometry(list.x(), list.bottom() + 1 - height, list.width(), height);
}

void TVimboForm::EndSearch()
{
    // The entry selected in the matches stays selected in the whole tree.
    PlaylistModel* model = PlaylistView.Model();
    const QModelIndex selected = Playlist->currentIndex();
    ListPlace place = m_beforeSearch;
    const QList<qint32> picked = model->FileIndices(selected);
    if (!picked.isEmpty()) {
        place.selected = picked;
        place.wasFolder = model->IsFolder(selected);
    }
    const bool hadFocus = SearchBox->hasFocus();
    SearchBox->hide();
    SearchBox->clear(); // shows the whole tree again
    model->SetFilter({});
    restoreListPlace(place, !picked.isEmpty());
    if (hadFocus)
        Playlist->setFocus();
}

void TVimboForm::PlayFirstMatch()
{
    const PlaylistModel* model = PlaylistView.Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex first = model->index(0, 0, model->index(row, 0));
        if (first.isValid()) {
            Playlist->setCurrentIndex(first);
            if (PlaylistView.OnPlayIndex)
                PlaylistView.OnPlayIndex(PlaylistModel::IndexOf(first));
            return;
        }
    }
}

void TVimboForm::ScrollToCurrent()
{
    PlaylistModel* model = PlaylistView.Model();
    QModelIndex node = model->NodeOf(Playback.CurrentIndex);
    if (!node.isValid() && model->IsFiltered()) {
        EndSearch(); // the playing entry is not among the matches
        node = model->NodeOf(Playback.CurrentIndex);
    }
    if (!node.isValid())
        return;
    Playlist->expand(node.parent());
    Playlist->setCurrentIndex(node);
    Playlist->scrollTo(node, QAbstractItemView::PositionAtCenter);
}

void TVimboForm::refreshPlayingMark()
{
    // Polled with the window's timer: the playing entry changes in many
    // places (steps, a double click, a rebuild's new numbers, a hand-over).
    const QColor colour = markColour(currentSkinColors(), Playlist->palette().color(QPalette::Base),
                                     Playlist->palette().color(QPalette::Text));
    if (Playback.CurrentIndex == m_markedIndex && colour == m_markColour)
        return;
    m_markedIndex = Playback.CurrentIndex;
    m_markColour = colour;
    Playlist->viewport()->update();
}
