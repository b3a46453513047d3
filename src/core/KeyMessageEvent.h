#pragma once
// A key message handed to a widget from another thread, as the keyboard hook
// re-posts the keys it takes: the receiving widget runs the message through its
// own native-message handling.
#include "core/CustomEvent.h"
#include "platform/WinMessage.h"

namespace Utilities {

class KeyMessageEvent : public CustomEvent<KeyMessageEvent>
{
public:
    explicit KeyMessageEvent(const MSG& msg) : message(msg) {}

    const MSG message;
};

} // namespace Utilities
