// Files and folders dropped from a file manager: taken in as the Add menu's
// commands take them, once the drop itself has ended.
#include "vimboform.h"

#include "platform/filekinds.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

using namespace vimbo;

namespace {

// The local path a URL names, or "" when it names none: a file manager may
// give the machine's name, or "localhost", as the URL's host.
QString localPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString host = url.host();
    if (host.isEmpty())
        return url.toLocalFile();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0)
        return url.path();
    return {}; // a file of another machine
}

// The dropped folders, local files of a kind the player plays and playlist
// files, in the drop's order, at most `atMost` of them. Other files, and URLs of any
// other scheme or machine, are left out.
QStringList takenPaths(const QMimeData* data, qsizetype atMost = -1)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (paths.size() == atMost)
            break;
        const QString path = localPath(url);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        const FileKind kind = kindOf(path);
        if (info.isDir() || (info.isFile() && (isPlayable(kind) || isPlaylistFile(kind))))
            paths << path;
    }
    return paths;
}

} // namespace

void TVimboForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Refused at once when nothing in it would be added, so the pointer says
    // so; one file found is enough to know (a drag may hold thousands).
    if (!takenPaths(event->mimeData(), 1).isEmpty())
        event->acceptProposedAction();
}

void TVimboForm::dropEvent(QDropEvent* event)
{
    QStringList paths = takenPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Added after the drop has ended: a folder's scan takes a while, and
    // the file manager waits until the drop is answered.
    m_drops << std::move(paths);
    QTimer::singleShot(0, this, &TVimboForm::addDropped);
}

void TVimboForm::addDropped()
{
    // A drop made while a folder of an earlier one is scanned is taken by
    // the loop below once that one is done.
    if (m_addingDropped)
        return;
    // A folder chosen in the menu is being added: the drop is added after it.
    if (m_scanningFolder) {
        QTimer::singleShot(100, this, &TVimboForm::addDropped);
        return;
    }
    m_addingDropped = true;
    const auto done = qScopeGuard([this] { m_addingDropped = false; });
    while (!m_drops.isEmpty() && !m_closing) {
        QStringList drop = m_drops.takeFirst();
        // The drop's first file plays, as the first of a selection of files does;
        // folders play nothing, as "Directory..." plays nothing.
        bool played = false;
        while (!drop.isEmpty() && !m_closing) {
            QStringList files;
            while (!drop.isEmpty() && !QFileInfo(drop.constFirst()).isDir())
                files << drop.takeFirst();
            if (!played && !files.isEmpty()) {
                AddFileSelection(files);
                played = true;
            } else {
                addFileEntries(files);
            }
            if (!drop.isEmpty())
                AddFolder(drop.takeFirst());
        }
    }
}
