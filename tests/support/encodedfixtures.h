// Short FLAC, Ogg Vorbis and Opus files made for a test from a WAV by the
// reference encoders, as the files people keep are made.
#pragma once

#include "support/audiofixtures.h"

#include <QFile>

enum class Encoded { Flac, Vorbis, Opus };

inline const char* suffixOf(Encoded kind)
{
    return kind == Encoded::Flac ? ".flac" : kind == Encoded::Vorbis ? ".ogg" : ".opus";
}

// Encodes `wav` into `out`; `extra` goes to the encoder as it is (a tag, a quality).
inline QString encode(Encoded kind, const QString& wav, const QString& out,
                      const QStringList& extra = {})
{
    switch (kind) {
    case Encoded::Flac:
        runTool("flac", QStringList{"--silent", "--force"} + extra + QStringList{"-o", out, wav});
        break;
    case Encoded::Vorbis:
        runTool("oggenc", QStringList{"--quiet"} + extra + QStringList{"-o", out, wav});
        break;
    case Encoded::Opus:
        runTool("opusenc", QStringList{"--quiet"} + extra + QStringList{wav, out});
        break;
    }
    return out;
}

inline QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}
