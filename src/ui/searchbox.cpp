#include "searchbox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

namespace vimbo {

TSearchBox::TSearchBox(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
}

void TSearchBox::keyPressEvent(QKeyEvent* event)
{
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
