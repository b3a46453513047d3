#pragma once
// Latches the key of its first message (a virtual-key code) in the sticky-key
// filter, and unlatches it the next time, through the facade's sticky-key
// entry. A key outside 1-254 is not sent.
#include "input/GestureResponse.h"

namespace Receiver {

class StickyKeyResponse : public GestureResponse
{
public:
    StickyKeyResponse() : GestureResponse("StickyKeyResponse") {}
    bool pressed() const { return m_pressed; }

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;

private:
    bool m_pressed = false;
};

} // namespace Receiver
