// An Xvfb of the tests' own with a tray host on it, for tests of the tray icon.
#pragma once

#include "support/xdisplay.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

// Runs the program's tests under an application of type `App` on an Xvfb of
// their own with a tray host (trayer), once the host has announced itself.
template <typename App> int runTestsOnOwnDisplayWithTray(int argc, char** argv)
{
    QProcess xvfb, trayer;
    if (!startOwnDisplayWithTray(xvfb, trayer))
        return 1;
    int rc = 1;
    {
        App app(argc, argv);
        // The tray host announces itself through an X selection; wait for it.
        for (int i = 0; i < 200 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(30);
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            std::fprintf(stderr, "no tray host appeared\n");
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            rc = RUN_ALL_TESTS();
        }
    }
    trayer.kill();
    trayer.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
    return rc;
}
