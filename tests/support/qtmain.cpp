// Test entry for tests that need an application object. Windows run on the
// offscreen platform unless the environment chose another. Built three times:
// with the player's own application class (which routes uncaught errors to
// the main window) for the tests of the main window, with a plain widget
// application for other windows, and with a widget-free one for the core,
// whose tests thus cannot reach a widget.
#if defined(VIMBO_TEST_PLAYER_APPLICATION)
#include "app/application.h"
using TestApplication = TApplication;
#elif defined(VIMBO_TEST_CORE)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

#include <QDir>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Qt's painting spreads large images over a thread pool that the application's
// destructor joins; each of those threads lets go of its per-thread data only
// as it leaves, after the join has returned. A test that ends right after a
// paint would otherwise exit while they leave, and the leak checker, which no
// longer sees a thread that is leaving, reports that data as lost.
void waitForOtherThreadsToLeave()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size() > 1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        TestApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    waitForOtherThreadsToLeave();
    return result;
}
