/*
 * Decides once, in the constructor, whether the touch interface is used, and keeps the answer for
 * isTouchEnabled(). The default constructor passes isMachineTouchEnabled() as the query, which
 * lets QX_TOUCHSCREEN override the hardware before asking it.
 */
#include "app/TouchPreference.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/WinSystemHardwareInfo.h"
#include "platform/TouchDetector.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Receiver {

TouchPreference::TouchPreference() : TouchPreference(&TouchPreference::isMachineTouchEnabled) {}

TouchPreference::TouchPreference(const TouchQuery& touchQuery) : m_isTouchEnabled(false)
{
    const bool forceDesktop = getBoolProperty("ForceDesktopUI");
    bool touch = false;
    try {
        // The query runs even when the desktop interface is forced, so the machine query still
        // hands QX_TOUCHSCREEN to the touch detector. An empty function counts as no touch;
        // calling it would throw.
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

int TouchPreference::touchScreenFromEnvironment(const char* value)
{
    if (value == nullptr)
        return -1;
    if (std::strcmp(value, "1") == 0)
        return 1;
    if (std::strcmp(value, "0") == 0)
        return 0;
    return -1;
}

bool TouchPreference::isMachineTouchEnabled()
{
    // The environment's answer becomes the touch detector's, so every
    // question to the hardware agrees with it.
    const char* value = std::getenv("QX_TOUCHSCREEN");
    const int answer = touchScreenFromEnvironment(value);
    // Must come before the hardware object is asked below. Only an exact "1" or "0" sets the
    // override; an empty or other value, such as "yes", gives -1 and is only warned about.
    if (answer >= 0) {
        QX_LOG_INFO("TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=" << value);
        Platform::setTouchScreenOverride(answer);
    } else if (value != nullptr) {
        QX_LOG_WARN("TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=\""
                    << value << "\" ignored: 1 or 0 expected");
    }
    try {
        std::unique_ptr<Utilities::SystemHardwareInfo> hardware(new Utilities::WinSystemHardwareInfo());
        return hardware->isTouchEnabled();
    } catch (...) {
        return false;
    }
}

} // namespace Receiver
