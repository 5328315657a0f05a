// A display of the test program's own: Xvfb on a free number of its
// choosing, started before Qt connects.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

// Starts `program` and waits (up to ten seconds) until `ready` holds.
inline bool startAndWait(QProcess& process, const QString& program, const QStringList& args,
                         const std::function<bool()>& ready)
{
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return false;
    for (int i = 0; i < 200; ++i) {
        if (ready())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Starts Xvfb in `xvfb`: the number of its display, -1 when it did not come up.
inline int startXvfb(QProcess& xvfb)
{
    // Xvfb takes a free number itself and writes it once it accepts
    // connections: tests started at the same moment cannot both pick one.
    // It never resets: a client that connects as the last one leaves would
    // meet the reset and be refused.
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br",
                        "-noreset"});
    if (!xvfb.waitForStarted(5000))
        return -1;
    QByteArray written;
    for (int i = 0; i < 200 && !written.contains('\n'); ++i) {
        xvfb.waitForReadyRead(50);
        written += xvfb.readAllStandardOutput();
    }
    bool ok = false;
    const int display = written.trimmed().toInt(&ok);
    return ok ? display : -1;
}

// Starts Xvfb in `xvfb` and points DISPLAY and Qt at it. False when it did not come up.
inline bool startOwnDisplay(QProcess& xvfb)
{
    const int display = startXvfb(xvfb);
    if (display < 0)
        return false;
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Also a tray host (trayer) on it, for tests of hiding in the tray; says on
// stderr what did not start.
inline bool startOwnDisplayWithTray(QProcess& xvfb, QProcess& trayer)
{
    if (!startOwnDisplay(xvfb)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    trayer.start("trayer",
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120"});
    return true;
}

// Runs the program's tests under an application of type `App` on an Xvfb of
// their own, which ends with them.
template <typename App> int runTestsOnOwnDisplay(int argc, char** argv)
{
    QProcess xvfb;
    if (!startOwnDisplay(xvfb)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    int rc = 1;
    {
        App app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    return rc;
}
