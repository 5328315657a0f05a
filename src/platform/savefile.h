// Files written whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vimbo {

// Writes `content` beside `path` and renames it over the file, so that a
// reader sees the old file or the new one, never half of one. Nothing, once
// written; else why not (the file at `path` is then left as it was).
std::optional<QString> saveWhole(const QString& path, const QByteArray& content);

} // namespace vimbo
