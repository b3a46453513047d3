#pragma once
#include "platform/WinMessage.h"

#include <cstdint>

namespace Receiver {

// Tells real mouse input from mouse input made from touch contacts.
class IViewInputSourceFilter
{
public:
    virtual ~IViewInputSourceFilter() = default;
    // True when the native message is swallowed (result 0).
    virtual bool winEvent(MSG* message, intptr_t* result) = 0;
    // Whether a Qt mouse press, release or move is taken now.
    virtual bool acceptMouseEvent() = 0;
};

} // namespace Receiver
