// Ordinary files only. A pipe, socket or device given the name of a file we
// read would hold a plain open until some other program wrote to it, or
// hand us endless bytes; folders of our own files are read for regular
// files alone.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vimbo {

// Opens `path` for reading when it is a regular file (or a link to one),
// without waiting on anything else that carries the name. False, with
// `file` closed, when it cannot be opened or is no regular file.
bool openRegularFile(QFile& file, const QString& path);

// The names of the regular files (and links to them) in `folder` that match
// one of `patterns` (as QDir matches them), hidden ones included, in the
// order `sort` gives.
QStringList regularFilesIn(const QString& folder, const QStringList& patterns = {},
                           QDir::SortFlags sort = QDir::Unsorted);

} // namespace vimbo
