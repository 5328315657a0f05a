#include "showwindow.h"

#include <QWidget>

namespace vimbo {

void showRaiseActivate(QWidget& window)
{
    // Brought back from the taskbar too; a window the user maximised stays so.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

} // namespace vimbo
