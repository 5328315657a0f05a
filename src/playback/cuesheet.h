// Reading cue sheets as people write them: the data file a sheet's FILE
// line names, sheets in other spellings and encodings, and the folder where
// the copies libcdio reads them through are kept.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace vimbo {

// A sheet's bytes, or nothing when it is no ordinary file; never waits on a
// pipe given a sheet's name.
std::optional<QByteArray> readSheet(const QString& path);
// The lines of a sheet as text, whatever its encoding.
QStringList sheetLines(const QByteArray& bytes);
// `path` when it is a file, else the one file beside it whose name differs
// only in case, else empty.
QString fileIgnoringCase(const QString& path);
// The data file the sheet's FILE lines name; empty with `error` set when it
// cannot be used, empty alone when the sheet names none.
QString cueDataFile(const QString& cue, QString& error);
// The sheet in the one spelling libcdio reads (UTF-8, keywords in capitals).
QByteArray normalisedSheet(const QByteArray& bytes);
// A new folder for the copies a sheet is read through.
std::unique_ptr<QTemporaryDir> copyFolder();

} // namespace vimbo
