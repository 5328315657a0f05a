// What the CD tests share: the three tones of their discs, SDL's disk driver
// recording what is played (useDiskAudio, readAll), and waiting in the event loop.
#pragma once

#include "support/decoderharness.h"

#include <QList>
#include <QString>
#include <QTest>

#include <functional>

inline const QList<int> kTones = {440, 1000, 2500};

inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}
