#pragma once
// What a gesture state keeps per gesture id and gesture state: run when the
// gesture reaches that state, with the controller's response context.
class QGesture;

namespace Receiver {

struct GestureResponseContext;

class IGestureResponse
{
public:
    virtual ~IGestureResponse() = default;
    // True when everything the response sent was taken.
    virtual bool execute(QGesture* gesture, GestureResponseContext* context) = 0;
};

} // namespace Receiver
