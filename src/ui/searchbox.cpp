#include "searchbox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

namespace vimbo {

TSearchBox::TSearchBox(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
}

bool TSearchBox::event(QEvent* event)
{
    // The arrows up and down are the box's while it has the keyboard, not
    // the window's (which turns the volume with them).
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TSearchBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down) {
        emit IntoMatches();
        return;
    }
    if (event->key() == Qt::Key_Up)
        return;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit Escaped();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSearchBox::contextMenuEvent(QContextMenuEvent* event)
{
    emit MenuRequested(event->globalPos());
}

} // namespace vimbo
