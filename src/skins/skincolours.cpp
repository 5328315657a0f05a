#include "skincolours.h"

namespace vimbo {

SkinColors SkinColours::Get() const
{
    // One lock over the whole set: a reader never sees half of a change.
    QMutexLocker lock(&m_lock);
    return m_colours;
}

void SkinColours::Set(const SkinColors& colours)
{
    QMutexLocker lock(&m_lock);
    m_colours = colours;
}

} // namespace vimbo
