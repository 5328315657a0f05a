// The main window's controls, menus, actions and windows, found by their
// object names as a script or an accessibility tool finds them, and used
// through the events the user's mouse makes.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

template <class T> T* part(const QObject& form, const char* name)
{
    T* found = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "the window has no " << name;
    return found;
}

// A left click in the middle of `control`: a press and a release there.
inline void clickPart(QWidget* control)
{
    const QPointF at = QRectF(control->rect()).center();
    const QPointF global = control->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &release);
}

// The user opens the window's main menu and closes it again: the menu is
// filled as it opens (the skins found then).
inline void openAndCloseMainMenu(const QObject& form)
{
    QMenu* menu = part<QMenu>(form, "MainMenu");
    menu->popup(QPoint(0, 0));
    menu->hide();
}
