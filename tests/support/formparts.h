// The main window's controls, menus, actions and windows, found by their
// object names as a script or an accessibility tool finds them.
#pragma once

#include <QObject>

#include <gtest/gtest.h>

template <class T> T* part(const QObject& form, const char* name)
{
    T* found = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "the window has no " << name;
    return found;
}
