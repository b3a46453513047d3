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
    // Built on the hook's thread and posted to the GUI thread.
    explicit KeyMessageEvent(const MSG& msg) : message(msg) { handOverRelease(this); }

    const MSG message;
};

} // namespace Utilities
