#pragma once
// A status-line text and its busy flag, posted to the status receivers from
// any thread.
#include "core/CustomEvent.h"

#include <string>

namespace Receiver {

class TzStatusEvent : public Utilities::CustomEvent<TzStatusEvent>
{
public:
    TzStatusEvent(const std::string& text, int busy) : text(text), busy(busy) {}
    const std::string text; // UTF-8
    const int busy;
};

} // namespace Receiver
