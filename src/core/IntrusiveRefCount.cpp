/*
 * Changes the count in single atomic steps, so a release that returns 1 dropped the last
 * reference.
 */
#include "core/IntrusiveRefCount.h"

namespace Utilities {

int IntrusiveRefCount::getRefCount()
{
    return m_count.load();
}

int IntrusiveRefCount::addRef()
{
    return m_count.fetch_add(1);
}

int IntrusiveRefCount::release()
{
    return m_count.fetch_sub(1);
}

} // namespace Utilities
