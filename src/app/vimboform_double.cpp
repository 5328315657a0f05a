// Double Size: the whole skin shown at twice its size, for screens whose
// pixels are too small for it. The skin applier owns the scale; the window
// keeps the choice and tells the picture server the skin's own sizes.
#include "vimboform.h"

#include "ui/searchbox.h"
#include "ui/skinapplier.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QTreeView>

using namespace vimbo;

namespace {

const QString kDoubleSize = QStringLiteral("DoubleSize");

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
    // Where Qt scales the window for the screen, a device pixel ratio of 2
    // already shows each skin pixel as a 2x2 block.
    const qreal ratio = screen() ? screen()->devicePixelRatio() : 1.0;
    bool on = false;
    if (!m_settingsKey.valueExists(kDoubleSize) && ratio >= 2) {
        // A screen of small pixels, met for the first time: the skin is
        // shown doubled, and that is remembered as if chosen.
        m_settingsKey.writeString(kDoubleSize, QStringLiteral("on"));
        on = true;
    } else {
        on = ReadSetting(kDoubleSize) == QLatin1String("on");
    }
    DoubleSize1->setChecked(on);
    setDoubleSize(on);
}

void TVimboForm::setDoubleSize(bool on)
{
    // Double Size asks for skin pixels twice as large as the screen's
    // pixels; where Qt already draws each of the window's pixels as a 2x2
    // block or larger, doubling again would show the skin four times as
    // large, so the window keeps the skin's own size there.
    const qreal ratio = screen() ? screen()->devicePixelRatio() : 1.0;
    m_skinApplier->SetScale(on && ratio < 2 ? 2 : 1);
    copyPlaylistLook();
    if (SearchBox && SearchBox->isVisible())
        placeSearchBox();
    update();
}
