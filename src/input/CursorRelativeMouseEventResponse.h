#pragma once
// The virtual mouse: moves the virtual cursor by the gesture's displacement
// divided by the session's zoom, in whole remote pixels (fractions add up
// over calls), never below (0, 0), and sends its mouse messages there, each
// only while every earlier one was taken. A left button down or up of the
// list sets or clears the left-button flag of the context's button state,
// also when it was not sent.
#include "input/GestureResponse.h"

#include <memory>

namespace Receiver {

class ZoomCalculator;

class CursorRelativeMouseEventResponse : public GestureResponse
{
public:
    CursorRelativeMouseEventResponse();
    ~CursorRelativeMouseEventResponse() override;

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;

private:
    // Kept from the first call: the session's zoom calculator of the registry.
    std::shared_ptr<ZoomCalculator> m_zoomCalculator;
    double m_remainderX = 0;
    double m_remainderY = 0;
};

} // namespace Receiver
