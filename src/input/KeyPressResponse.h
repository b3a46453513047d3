#pragma once
// Presses the key of its first message (a virtual-key code) through the
// facade's message entry; a key outside 1-254 is not sent.
#include "input/GestureResponse.h"

namespace Receiver {

class KeyPressResponse : public GestureResponse
{
public:
    KeyPressResponse() : GestureResponse("KeyPressResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
