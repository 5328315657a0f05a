// Double Size: the whole skin shown at twice its size, for screens whose
// pixels are too small for it. The skin applier owns the scale; the window
// keeps the choice and tells the picture server the skin's own sizes.
#include "vimboform.h"

#include "app/windowplacement.h"

#include "platform/errors.h"
#include "ui/searchbox.h"
#include "ui/skinapplier.h"
#include "ui/trackinfo.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QTreeView>

using namespace vimbo;

namespace {

const QString kDoubleSize = QStringLiteral("DoubleSize");

// Where Qt scales windows for the screen, a device pixel ratio of 2 already
// shows each skin pixel as a 2x2 block or larger.
bool screenDoubles(const QWidget& window)
{
    return window.screen() && window.screen()->devicePixelRatio() >= 2;
}

} // namespace

void TVimboForm::createDoubleSize()
{
    DoubleSize1 = named(new QAction(QStringLiteral("&Double Size"), this), "DoubleSize1");
    DoubleSize1->setCheckable(true);
    DoubleSize1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Under "Always On Top", with the other items about the window.
    const QList<QAction*> items = MainMenu->actions();
    MainMenu->insertAction(items.value(items.indexOf(OnTop) + 1), DoubleSize1);
    addAction(DoubleSize1); // the key works with the menu closed
    connect(DoubleSize1, &QAction::triggered, this, [this](bool on) {
        m_settingsKey.writeString(kDoubleSize, on ? QStringLiteral("on") : QStringLiteral("off"));
        setDoubleSize(on);
    });
}

void TVimboForm::readDoubleSize()
{
    if (!m_settingsKey.valueExists(kDoubleSize) && screenDoubles(*this)) {
        // A screen of small pixels, met for the first time: the skin is
        // shown doubled, and that is remembered as if chosen.
        m_settingsKey.writeString(kDoubleSize, QStringLiteral("on"));
    }
    setDoubleSize(ownChoiceOn(kDoubleSize));
}

void TVimboForm::setDoubleSize(bool on)
{
    m_doubleSizeChosen = on;
    followScreenRatio();
}

void TVimboForm::followScreenRatio()
{
    // Doubling on top of the screen's own doubling would show the skin four
    // times as large: there the item shows what the screen does and cannot
    // be changed, and the choice waits for a screen of large pixels.
    const bool screenDoubled = screenDoubles(*this);
    DoubleSize1->setEnabled(!screenDoubled);
    DoubleSize1->setChecked(m_doubleSizeChosen || screenDoubled);
    const int scale = m_doubleSizeChosen && !screenDoubled ? 2 : 1;
    if (scale == m_skinApplier->Scale())
        return;
    // Taken while the list still shows it at the old size.
    const ListPlace place = listPlace();
    m_skinApplier->SetScale(scale);
    TrackInfo->SetScale(scale);
    copyPlaylistLook();
    // The playlist's names were cut for the old font and width; entries
    // added later would be cut for the new ones, and a folder's next entry
    // would open a second node under a differently cut name. The first
    // show builds the list anyway.
    if (!FirstShow)
        rebuildKeepingPlace(place);
    if (SearchBox && SearchBox->isVisible())
        placeSearchBox();
    keepOnScreen();
    update();
}

void TVimboForm::rebuildKeepingPlace(ListPlace place)
{
    // Only the look changed: the list is left as the person left it.
    // A rebuild asked for during another one is only noted: it tells no
    // numbers, and the place stays as it is.
    if (const QHash<qint32, qint32> renumbered = PlaylistView.RebuildPlaylist();
        !renumbered.isEmpty())
        place.follow(renumbered);
    restoreListPlace(place, false);
}

void TVimboForm::keepOnScreen()
{
    // A window doubled, by this player or by the screen, grows right and
    // down from its corner, past the screen's edge; at the skin's own size a
    // place stays as the user left it.
    const QScreen* screen = this->screen();
    if (!screen || !DoubleSize1->isChecked())
        return;
    const QPoint to = keepInside(frameGeometry(), screen->availableGeometry());
    if (to != pos())
        move(to);
}

bool TVimboForm::event(QEvent* event)
{
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        || event->type() == QEvent::DevicePixelRatioChange
#endif
    )
        followScreenRatio();
    return done;
}
