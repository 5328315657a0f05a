#include "windowplacement.h"

#include <algorithm>

namespace vimbo {

QPoint placeMainWindow(int savedTop, int savedLeft, QRect screen, QSize window)
{
    int top = savedTop;
    int left = savedLeft;
    // Each half is truncated toward zero on its own, as integer division does.
    if (top == 0)
        top = screen.y() + screen.height() / 2 - window.height() / 2;
    if (left == 0)
        left = screen.x() + screen.width() / 2 - window.width() / 2;
    const int bottom = screen.y() + screen.height();
    const int right = screen.x() + screen.width();
    if (top >= bottom)
        top = bottom - window.height();
    if (left >= right)
        left = right - window.width();
    return {left, top};
}

QPoint keepInside(QRect window, QRect area)
{
    // The far edges first, so that a window too large for the area ends
    // with its title and close button at the area's near edges.
    const int left =
        std::max(std::min(window.x(), area.x() + area.width() - window.width()), area.x());
    const int top =
        std::max(std::min(window.y(), area.y() + area.height() - window.height()), area.y());
    return {left, top};
}

} // namespace vimbo
