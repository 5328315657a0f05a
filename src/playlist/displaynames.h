// The texts under which a stored path is shown: its folder and file names,
// cut to fit the playlist's width, and the shared text tidier.
#pragma once

#include <QFontMetrics>
#include <QString>

namespace vimbo {

// Cuts text longer than `limit - 1` characters to `limit` + "...", upper-cases
// the first letter and every letter after a space, '_', '\', '/' or '-', and
// turns '_' (past the first character) into spaces.
QString CapitalizeName(QString text, int limit);
// Only the cut of CapitalizeName: for a title that is shown as it was written.
QString CutName(QString text, int limit);
// The first `n` UTF-16 units of `text`, one fewer where the n-th would split
// a surrogate pair: texts are cut between characters.
QString leftChars(const QString& text, qsizetype n);

struct DisplayNames
{
    QString folderPath; // the folder holding the file, without a trailing separator
    QString folder;     // its last part, "Drive (C)" for a drive root; cut to fit
    QString name;       // the file name less its extension; cut to fit
};

// The room the playlist leaves beside a folder's and a file's text.
constexpr int kFolderMargin = 70;
constexpr int kNameMargin = 90;

// `text` as a view `width` pixels wide shows it beside `margin` pixels:
// whole when it fits, else cut and ended with "...".
QString fitDisplayName(const QString& text, const QFontMetrics& metrics, int width, int margin);
// The same cut for a title shown as it was written: nothing of it is tidied.
QString fitTitle(const QString& title, const QFontMetrics& metrics, int width, int margin);

// The names before any cut.
DisplayNames uncutDisplayNames(const QString& path);

// The title of an entry: a CD track's CD-Text title where its disc has one,
// else the file name less its extension, tidied by CapitalizeName when asked.
QString entryTitle(const QString& path, const QString& cdTextTitle, bool tidy);

// Display names of `path` for a view `width` pixels wide whose text is
// measured with `metrics`. Works on Windows paths (drive letters,
// "\\server\share") and POSIX paths alike.
DisplayNames MakeDisplayNames(const QString& path, const QFontMetrics& metrics, int width);

} // namespace vimbo
