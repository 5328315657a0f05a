// The seven colours of the skin worn: set by the GUI thread as a skin or a
// live edit puts them on, read whole by any thread (the picture server's).
#pragma once

#include "skins/skinformat.h"

#include <QMutex>

namespace vimbo {

class SkinColours
{
public:
    SkinColors Get() const;
    void Set(const SkinColors& colours);

private:
    mutable QMutex m_lock;
    SkinColors m_colours;
};

} // namespace vimbo
