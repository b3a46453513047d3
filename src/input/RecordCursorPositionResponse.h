#pragma once
// Makes the remote cursor position of the current gesture event the
// virtual cursor's.
#include "input/GestureResponse.h"

namespace Receiver {

class RecordCursorPositionResponse : public GestureResponse
{
public:
    RecordCursorPositionResponse() : GestureResponse("RecordCursorPositionResponse") {}

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;
};

} // namespace Receiver
