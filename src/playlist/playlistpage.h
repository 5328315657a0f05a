// The playlist exported as a web page.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QString>

#include <utility>

namespace vimbo {

struct PageColours
{
    QColor background;
    QColor text;
    QColor rule; // the line under the heading
};

// The page listing `entries` (index, path) as "folder :: name" lines, the
// names as a view `width` pixels wide and measured with `metrics` shows
// them, in the system's encoding with CRLF line ends. Reserved characters
// and everything beyond ASCII are written as character references, so any
// encoding a browser assumes reads the same.
QByteArray playlistPage(const QList<std::pair<qint32, QString>>& entries,
                        const PageColours& colours, const QFontMetrics& metrics, int width);

} // namespace vimbo
