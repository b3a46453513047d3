/*
 * Guards the switching hooks with one flag, so a repeated activate or deactivate does nothing; the
 * default hooks are empty.
 */
#include "core/ActiveObj.h"

namespace Utilities {

void ActiveObj::activate()
{
    if (m_active)
        return;
    onActivate();
    m_active = true;
}

void ActiveObj::deactivate()
{
    if (!m_active)
        return;
    onDeactivate();
    m_active = false;
}

bool ActiveObj::isActive()
{
    return m_active;
}

void ActiveObj::process()
{
    onProcess();
}

void ActiveObj::onActivate() {}

void ActiveObj::onDeactivate() {}

void ActiveObj::onProcess() {}

} // namespace Utilities
