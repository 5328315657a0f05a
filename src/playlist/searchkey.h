// The form in which the playlist's search compares texts: a query matches
// where its key lies within an entry's key.
#pragma once

#include <QString>
#include <QStringView>

namespace vimbo {

// `text` without case and accents ("É" and "e" alike), with '_' as the
// space the display names show for it.
QString searchKey(QStringView text);

} // namespace vimbo
