#pragma once
// The rule of the members of a settings group whose device may be missing
// (audio output, USB redirection): without the device the member's widget is
// disabled; with it, nothing happens while the group lock is off (the group
// handler has disabled the whole group), else the widget follows its own lock.
#include "app/PropertyAccessors.h"

#include <optional>

namespace Receiver {

// The value to pass to the member's enabler, or none when it is left alone.
inline std::optional<bool> availableGroupEnable(bool available, const char* groupLock, bool enabled)
{
    if (!available)
        return false;
    if (!getBoolProperty(groupLock))
        return std::nullopt;
    return enabled;
}

} // namespace Receiver
