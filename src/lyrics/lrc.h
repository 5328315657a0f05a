// LRC files, the timed lyrics most people already have beside their tracks:
// "[mm:ss.xx]text" lines, read into the player's position keys and written
// back from them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace vimbo {

// How long one lyric key lasts, in milliseconds: keys are the position values
// the player reports for the track, tenths of a second from the decoder and
// whole seconds from the CD player.
constexpr qint64 kTenthKeyMs = 100;
constexpr qint64 kSecondKeyMs = 1000;
// The key length of the lyrics of `track`, by its kind.
qint64 lyricKeyMs(const QString& track);

// The timed lines of an LRC file by key, each key `keyMs` milliseconds long
// (a time falls on the key it lies in). Time tags [mm:ss], [mm:ss.x],
// [mm:ss.xx], [mm:ss.xxx], [mm:ss:xx] and [hh:mm:ss.xx], blanks allowed inside
// them and between them, several before one text; [offset:+/-ms] moves every
// line (a positive offset shows them earlier); header tags and untimed lines
// are skipped; the word tags of enhanced LRC, "<mm:ss.xx>" or "[mm:ss.xx]"
// inside the text, are taken out of it. Lines that fall on one key are joined
// with " / " in file order. The bytes may carry a byte-order mark; UTF-8 is
// read as such, anything else as Windows-1252.
QMap<qint32, QString> readLrc(const QByteArray& bytes, qint64 keyMs);

// An LRC file of `lines` (key of `keyMs` milliseconds, text), in the order
// given, with [mm:ss.xx] tags and CRLF breaks, in UTF-8.
QByteArray writeLrc(const QList<std::pair<qint32, QString>>& lines, qint64 keyMs);

} // namespace vimbo
