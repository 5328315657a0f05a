/*
 * Builds the exported playlist as an old-style HTML page: a fixed heading coloured from
 * PageColours, then one "folder :: name" line per entry, with names from MakeDisplayNames fitted
 * to the given metrics and width. Each entry text passes through htmlText, the lines are joined
 * with CRLF, and the result is encoded with the system codec.
 */
#include "playlistpage.h"

#include "playlist/displaynames.h"

#include <QStringEncoder>
#include <QStringList>

namespace vimbo {

namespace {

QString htmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Walking UCS-4 code points keeps a surrogate pair as one reference, so U+1F600 becomes
    // "&#128512;" rather than two halves.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            if (c < 0x80)
                out += QChar(char16_t(c));
            else
                out += QStringLiteral("&#%1;").arg(quint32(c));
        }
    }
    return out;
}

QString htmlColour(const QColor& c)
{
    // HexRgb gives "#rrggbb" without alpha, and uppercasing turns "#ff8000" into "#FF8000".
    return c.name(QColor::HexRgb).toUpper();
}

} // namespace

QByteArray playlistPage(const QList<std::pair<qint32, QString>>& entries,
                        const PageColours& colours, const QFontMetrics& metrics, int width)
{
    QStringList lines{
        QStringLiteral("<html><head><title>Vimbo - Exported Playlist</title></head>"),
        QStringLiteral("<body bgcolor=\"%1\" text=\"%2\">")
            .arg(htmlColour(colours.background), htmlColour(colours.text)),
        QStringLiteral("<font face=Verdana size=5><b>Vimbo Playlist</font>"),
        QStringLiteral("<p><hr size=1 color=\"%1\"></p><font face=Verdana size=1>")
            .arg(htmlColour(colours.rule)),
    };
    for (const auto& [index, path] : entries) {
        const DisplayNames names = MakeDisplayNames(path, metrics, width);
        lines << htmlText(names.folder) + QStringLiteral(" :: ") + htmlText(names.name) +
                     QStringLiteral("<br>");
    }
    lines << QStringLiteral("</b></font><br>") << QStringLiteral("</body></html>");
    QStringEncoder encode(QStringConverter::System);
    // A CRLF also ends the last line, so the page ends with "</body></html>\r\n".
    return encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace vimbo
