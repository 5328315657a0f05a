// LRC files: the timed lines, and the look-up built from them.
#include "lyrics/lrc.h"
#include "fuzzfiles.h"
#include "lyrics/lyrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzing::BytesOf(data, size);
    // Tenths for most tracks, seconds for CD tracks: the input's length picks.
    const qint64 keyMs = size % 2 ? vimbo::kSecondKeyMs : vimbo::kTenthKeyMs;
    const QMap<qint32, QString> lines = vimbo::readLrc(bytes, keyMs);
    const vimbo::LyricLines lookUp = vimbo::LyricLines::FromLrc(bytes, keyMs);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (lookUp.LineAt(it.key()) != it.value())
            std::abort();
    }
    // Writing the lines back gives a file that reads without fault.
    QList<std::pair<qint32, QString>> list;
    for (auto it = lines.begin(); it != lines.end(); ++it)
        list.append({it.key(), it.value()});
    (void)vimbo::readLrc(vimbo::writeLrc(list, keyMs), keyMs);
    return 0;
}
