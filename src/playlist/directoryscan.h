// Finding the audio files of a folder tree, and the sorted list they are
// gathered in before they join the playlist.
#pragma once

#include <QCollator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace vimbo {

// Full paths in case-insensitive, locale-aware order; a path already there
// is not added again.
class SortedPathList
{
public:
    SortedPathList();
    // False when an equal path is already in the list.
    bool Add(const QString& path);
    const QStringList& Paths() const;
    qsizetype Count() const { return m_seen.size(); }

private:
    QCollator m_collator;
    QSet<QString> m_seen;
    mutable QStringList m_paths;    // sorted
    mutable QStringList m_unsorted; // added since, to be sorted in
};

// Adds every playable file (isPlayable(kindOf(name)): ".mp3", ".flac", ".cda"
// and the rest, extensions in any case, hidden files included) of `folder` and of all folders below
// it to `list`. `folder` ends with a "/". Only regular files (or links to them) count. Hidden (dot)
// folders are not searched, folders that cannot be read or entered are passed over, and each real
// folder is searched once however many links lead to it, so a link back to an ancestor ends.
// `goOn`, when given, runs before each folder; when it says false the search stops there and
// returns false (what was found so far stays in `list`).
bool ScanDirectory(const QString& folder, SortedPathList& list,
                   const std::function<bool()>& goOn = {});

// What a folder add asks of its caller: `searching` runs during the search
// (see ScanDirectory's `goOn`); `found` once, with the number of files
// found; `beforeEach` before file `i` of them is added, and says whether to
// go on. Each may let window events run.
struct FolderAddSteps
{
    std::function<bool()> searching;
    std::function<void(qsizetype count)> found;
    std::function<bool(qsizetype i)> beforeEach;
};

// Searches the tree under `root` (ending with a "/") and hands every file
// found to `add`, in path order, one at a time: stopped between two, the
// files before stay added. A search cut short adds nothing. Returns the
// number of files handed to `add`.
qsizetype addFolderTree(const QString& root, const std::function<void(const QString&)>& add,
                        const FolderAddSteps& steps);

// Whether `fileName` is one the player takes in by a folder search.
bool isAudioFileName(const QString& fileName);

} // namespace vimbo
