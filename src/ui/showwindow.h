// Bringing a window to the user.
#pragma once

class QWidget;

namespace vimbo {

// Shows `window` (restored when it was minimised), puts it above the others
// and gives it the keyboard.
void showRaiseActivate(QWidget& window);

} // namespace vimbo
