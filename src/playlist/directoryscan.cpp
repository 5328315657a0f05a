#include "directoryscan.h"

#include "platform/filekinds.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <utility>

namespace vimbo {

SortedPathList::SortedPathList()
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

bool SortedPathList::Add(const QString& path)
{
    if (m_seen.contains(path))
        return false;
    m_seen.insert(path);
    m_unsorted.append(path);
    return true;
}

const QStringList& SortedPathList::Paths() const
{
    if (m_unsorted.isEmpty())
        return m_paths;
    // Sorted once, when asked for: a search adds thousands of paths, and
    // placing each as it comes would move the whole list every time.
    m_paths += m_unsorted;
    m_unsorted.clear();
    // Sort keys ignore the collator's case setting on some back ends, so
    // the key is made of the case-folded path (as the playlist's rebuild
    // does). Paths that differ in case only sit next to each other, in a
    // fixed order.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(m_paths.size()));
    for (const QString& path : m_paths)
        keys.push_back(m_collator.sortKey(path.toCaseFolded()));
    std::vector<qsizetype> order(size_t(m_paths.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
        return byKey != 0 ? byKey < 0 : m_paths[a].compare(m_paths[b]) < 0;
    });
    QStringList sorted;
    sorted.reserve(m_paths.size());
    for (const qsizetype i : order)
        sorted.append(m_paths[i]);
    m_paths = std::move(sorted);
    return m_paths;
}

bool isAudioFileName(const QString& fileName)
{
    return isPlayable(kindOf(fileName));
}

namespace {

// What a folder entry is, from the folder's own listing when it says so;
// links and file systems that do not say are asked with stat (a link counts
// as what it leads to; a broken one as neither).
enum class EntryKind { Folder, File, Other };

EntryKind entryKindOf(int folderFd, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::Other;
    }
    struct stat st;
    if (::fstatat(folderFd, entry.d_name, &st, 0) != 0)
        return EntryKind::Other;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// A name that may carry one of the player's extensions; the cheap test
// spares decoding the names of every other file.
bool mayBeAudioName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot && std::strlen(dot) <= size_t(kLongestExtension);
}

} // namespace

bool ScanDirectory(const QString& folder, SortedPathList& list, const std::function<bool()>& goOn)
{
    // Depth first with a stack of our own: a deep tree cannot exhaust the
    // call stack; folders are told apart by device and inode, so a link
    // back to an ancestor ends.
    std::set<std::pair<dev_t, ino_t>> visited;
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        if (goOn && !goOn())
            return false;
        const QString current = pending.takeLast();
        const QByteArray encoded = QFile::encodeName(current);
        // A folder that can be listed but not entered holds names only:
        // nothing in it can be opened, so it is passed over like an
        // unreadable one.
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        DIR* dir = nullptr;
        if (::fstat(fd, &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second ||
            ::faccessat(fd, ".", X_OK, AT_EACCESS) != 0 || !(dir = ::fdopendir(fd))) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const bool hidden = name[0] == '.';
            if (entry->d_type == DT_REG && !mayBeAudioName(name))
                continue;
            // A name the paths' encoding cannot hold (bytes that are not
            // UTF-8) would be stored as a path that leads nowhere: such a
            // file could not play, and the next rebuild would drop it.
            const QString decoded = QFile::decodeName(name);
            if (QFile::encodeName(decoded) != name)
                continue;
            switch (entryKindOf(fd, *entry)) {
            case EntryKind::Folder:
                if (!hidden)
                    pending.append(current + decoded + '/');
                break;
            case EntryKind::File:
                if (isAudioFileName(decoded))
                    list.Add(current + decoded);
                break;
            case EntryKind::Other:
                break;
            }
        }
        ::closedir(dir); // closes fd
    }
    return true;
}

qsizetype addFolderTree(const QString& root, const std::function<void(const QString&)>& add,
                        const FolderAddSteps& steps)
{
    SortedPathList work;
    const bool searched = ScanDirectory(root, work, steps.searching);
    if (steps.found)
        steps.found(work.Count());
    const QStringList& paths = searched ? work.Paths() : QStringList();
    qsizetype i = 0;
    for (; i < paths.size(); ++i) {
        if (steps.beforeEach && !steps.beforeEach(i))
            break;
        add(paths[i]);
    }
    return i;
}

} // namespace vimbo
