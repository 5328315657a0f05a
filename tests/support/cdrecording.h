// What the CD tests share: the three tones of their discs, SDL's disk driver
// recording what is played, and waiting in the event loop.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>

inline const QList<int> kTones = {440, 1000, 2500};

// Sound goes to `file` from now on, in real time.
inline QString diskAudio(const QString& file)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    qunsetenv("SDL_DISKAUDIODELAY"); // in real time
    return file;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}
