#pragma once
// A user-defined action: the key events replayed when a mapped gesture is
// made, as a key sequence or, when toggleable, as keys that stay latched
// until the same gesture comes again.
#include "gestures/ActionEvent.h"

#include <string>
#include <vector>

namespace Receiver {

struct Action
{
    std::string name;
    bool isToggleable = false;
    std::vector<ActionEvent> eventSequence;

    // Same name, same flag and the same events in the same order.
    bool operator==(const Action& other) const
    {
        return name == other.name && isToggleable == other.isToggleable && eventSequence == other.eventSequence;
    }
    bool operator!=(const Action& other) const { return !(*this == other); }
};

} // namespace Receiver
