#pragma once
// Turns the touch virtual mouse on or off; handled by the display view, which
// hands it to its gesture controller.
#include "core/CustomEvent.h"

namespace Receiver {

class VirtualMouseEvent : public Utilities::CustomEvent<VirtualMouseEvent>
{
public:
    explicit VirtualMouseEvent(bool on) : m_on(on) {}
    bool on() const { return m_on; }

private:
    bool m_on;
};

} // namespace Receiver
