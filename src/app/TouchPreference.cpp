#include "app/TouchPreference.h"

#include "app/PropertyAccessors.h"
#include "core/WinSystemHardwareInfo.h"

#include <memory>

namespace Receiver {

TouchPreference::TouchPreference() : TouchPreference(&TouchPreference::isMachineTouchEnabled) {}

TouchPreference::TouchPreference(const TouchQuery& touchQuery) : m_isTouchEnabled(false)
{
    const bool forceDesktop = getBoolProperty("ForceDesktopUI");
    bool touch = false;
    try {
        touch = touchQuery ? touchQuery() : false;
    } catch (...) {
        // The hardware facts report their own failure; touch counts as off.
        touch = false;
    }
    m_isTouchEnabled = !forceDesktop && touch;
}

TouchPreference::~TouchPreference() = default;

bool TouchPreference::isTouchEnabled() const
{
    return m_isTouchEnabled;
}

bool TouchPreference::isMachineTouchEnabled()
{
    try {
        std::unique_ptr<Utilities::SystemHardwareInfo> hardware(new Utilities::WinSystemHardwareInfo());
        return hardware->isTouchEnabled();
    } catch (...) {
        return false;
    }
}

} // namespace Receiver
