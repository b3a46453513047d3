/*
 * Callers that fill a gesture table ask here for response objects by behaviour and get them as
 * shared pointers to IGestureResponse, so they need no concrete response class. A response does
 * nothing when it is made; its work happens later, when execute is called with the gesture and the
 * response context. An implementation may answer null, as the inert factory does, so a null result
 * must be expected.
 */
#pragma once
// Makes the responses of the gesture states' direct-touch and virtual-mouse
// tables. Each call gives a new response.
#include "input/IGestureResponse.h"

#include <memory>

namespace Receiver {

// A maker added here must also be written in GestureResponseFactory and
// InertGestureResponseFactory, or those two become abstract and can no longer be instantiated.
class IGestureResponseFactory
{
public:
    using Response = std::shared_ptr<IGestureResponse>;

    virtual ~IGestureResponseFactory() = default;

    virtual Response createLeftClickResponse() = 0;
    virtual Response createRightClickResponse() = 0;
    virtual Response createToggleVirtualMouseResponse() = 0;
    virtual Response createMoveLeftButtonDownResponse() = 0;
    virtual Response createMouseMoveResponse() = 0;
    virtual Response createLeftButtonUpResponse() = 0;
    virtual Response createMoveRightButtonDownResponse() = 0;
    virtual Response createRightButtonUpResponse() = 0;
    virtual Response createMoveMiddleButtonDownResponse() = 0;
    virtual Response createMiddleButtonUpResponse() = 0;
    virtual Response createPanResponse() = 0;
    // One zoom is split over three responses, which have to be stored separately for the gesture's
    // phases.
    virtual Response createZoomBeginResponse() = 0;
    virtual Response createZoomResponse() = 0;
    virtual Response createZoomFinishedResponse() = 0;
    virtual Response createCursorRelativeLeftClickResponse() = 0;
    virtual Response createCursorRelativeRightClickResponse() = 0;
    virtual Response createRecordedMoveResponse() = 0;
    virtual Response createCursorRelativeMoveResponse() = 0;
    virtual Response createRecordedMiddleButtonDownResponse() = 0;
    virtual Response createCursorRelativeMiddleButtonUpResponse() = 0;
    virtual Response createRecordedLeftButtonDownResponse() = 0;
    virtual Response createCursorRelativeLeftButtonUpResponse() = 0;
    virtual Response createRecordedRightButtonDownResponse() = 0;
    virtual Response createCursorRelativeRightButtonUpResponse() = 0;
    // Turns the wheel by step units per pixel of vertical finger movement.
    virtual Response createGestureRelativeWheelEventResponse(short step) = 0;
};

} // namespace Receiver
