#include "playlistfile.h"

#include "platform/codepage.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace vimbo {

namespace {

// Lines ended by CRLF, LF or a lone CR, as editors on any system leave them.
QStringList linesOf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\r', '\n');
    return text.split('\n');
}

// A line that names a file by URL rather than by path.
bool isUrl(const QString& line)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    return line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
           scheme.match(line).hasMatch();
}

// The local path of a file URL; nothing for other schemes and other hosts.
std::optional<QString> localPathOf(const QString& line)
{
    QUrl url(line);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    if (!url.host().isEmpty())
        return std::nullopt;
    url.setScheme(QStringLiteral("file"));
    return url.toLocalFile();
}

// The file one entry's text names, or nothing.
std::optional<QString> entryPath(const QString& text, const QString& folder)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    if (isUrl(path)) {
        const auto local = localPathOf(path);
        if (!local || local->isEmpty())
            return std::nullopt;
        path = *local;
    } else {
        // A drive or a share of a Windows machine names nothing here; a
        // relative Windows path names the same files beside the list.
        static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
        if (drive.match(path).hasMatch() || path.startsWith(QLatin1String("\\\\")))
            return std::nullopt;
        if (path.contains('\\') && !path.contains('/'))
            path.replace('\\', '/');
    }
    if (QDir::isRelativePath(path))
        path = folder + '/' + path;
    path = QDir::cleanPath(path);
    if (!isPlayable(kindOf(path)))
        return std::nullopt;
    return path;
}

QStringList m3uEntries(const QStringList& lines, const QString& folder)
{
    QStringList paths;
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith('#'))
            continue; // #EXTM3U, #EXTINF and comments
        if (const auto path = entryPath(text, folder))
            paths << *path;
        if (paths.size() == kMostPlaylistEntries)
            break;
    }
    return paths;
}

// FileN keys of the [playlist] section (or of a file without sections), in
// N order whatever order the lines are in; NumberOfEntries is not trusted.
QStringList plsEntries(const QStringList& lines, const QString& folder)
{
    struct Numbered
    {
        qint64 number;
        QString path;
    };
    QList<Numbered> found;
    bool inPlaylist = true;
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith('[')) {
            inPlaylist = text.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = text.indexOf('=');
        if (!inPlaylist || equals < 0)
            continue;
        const QString key = text.left(equals).trimmed();
        if (!key.startsWith(QLatin1String("file"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint64 number = key.mid(4).toLongLong(&ok);
        if (!ok || key.size() == 4 || !key.at(4).isDigit())
            continue;
        if (const auto path = entryPath(text.mid(equals + 1), folder))
            found.append({number, *path});
        if (found.size() == kMostPlaylistEntries)
            break;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    QStringList paths;
    for (const Numbered& n : found)
        paths << n.path;
    return paths;
}

} // namespace

QStringList playlistEntries(const QByteArray& bytes, FileKind kind, const QString& folder)
{
    if (!isPlaylistFile(kind))
        return {};
    // UTF-8 when the bytes read as UTF-8 (an ".m3u8" should), the Windows
    // code page otherwise: an ".m3u8" some program wrote in it loses no names.
    const QStringList lines = linesOf(decodeText(bytes));
    return kind == FileKind::Pls ? plsEntries(lines, folder) : m3uEntries(lines, folder);
}

PlaylistFileEntries readPlaylistFile(const QString& path)
{
    QFile file;
    // A pipe or a device is refused before it is opened: no error of the
    // file's own to tell then.
    if (!openRegularFile(file, path))
        return {{},
                file.error() == QFileDevice::NoError ? QStringLiteral("it is no readable file")
                                                     : file.errorString()};
    QByteArray bytes = file.read(kPlaylistReadLimit);
    if (bytes.isNull() && file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    // The line cut at the limit is left out rather than read as a shorter name.
    if (!file.atEnd())
        bytes.truncate(std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r')) + 1);
    const QFileInfo info(path);
    return {playlistEntries(bytes, kindOf(path), info.absolutePath()), {}};
}

QByteArray m3uText(const QList<M3uEntry>& entries, const QString& folder)
{
    const QString base = QDir::cleanPath(folder);
    const QString prefix = base.endsWith('/') ? base : base + '/';
    QString text = QStringLiteral("#EXTM3U\n");
    for (const M3uEntry& e : entries) {
        QString title = e.title;
        title.replace('\r', ' ').replace('\n', ' ');
        text += QStringLiteral("#EXTINF:-1,") + title + '\n';
        const QString path = QDir::cleanPath(e.path);
        QString line = path.startsWith(prefix) ? path.mid(prefix.size()) : path;
        // A name that would read as a comment, a URL, a Windows path or
        // another file (a line break in it, blanks around it) goes as a URL.
        if (line.startsWith('#') || line.contains('\n') || line.contains('\r') ||
            entryPath(line, base) != path)
            line = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
        text += line + '\n';
    }
    return text.toUtf8();
}

} // namespace vimbo
