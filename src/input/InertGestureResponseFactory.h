/*
 * Stands in wherever an IGestureResponseFactory is required, so that table-filling code can run
 * unchanged without producing anything to execute. It keeps no state, so calls may come in any
 * order and number. Its empty results fit InertGestureMappingController, whose setResponse
 * discards what it is given.
 */
#pragma once
// The response factory while the program has no gesture responses: every
// response is null.
#include "input/IGestureResponseFactory.h"

namespace Receiver {

// The class has to override each pure maker of the interface, since one left out would make it
// abstract. Code that runs a response from this factory directly must test it first, because
// calling execute through an empty pointer is undefined.
class InertGestureResponseFactory : public IGestureResponseFactory
{
public:
    // The nullptr converts to an empty shared_ptr, so nothing is allocated and the result tests
    // false.
    Response createLeftClickResponse() override { return nullptr; }
    Response createRightClickResponse() override { return nullptr; }
    Response createToggleVirtualMouseResponse() override { return nullptr; }
    Response createMoveLeftButtonDownResponse() override { return nullptr; }
    Response createMouseMoveResponse() override { return nullptr; }
    Response createLeftButtonUpResponse() override { return nullptr; }
    Response createMoveRightButtonDownResponse() override { return nullptr; }
    Response createRightButtonUpResponse() override { return nullptr; }
    Response createMoveMiddleButtonDownResponse() override { return nullptr; }
    Response createMiddleButtonUpResponse() override { return nullptr; }
    Response createPanResponse() override { return nullptr; }
    Response createZoomBeginResponse() override { return nullptr; }
    Response createZoomResponse() override { return nullptr; }
    Response createZoomFinishedResponse() override { return nullptr; }
    Response createCursorRelativeLeftClickResponse() override { return nullptr; }
    Response createCursorRelativeRightClickResponse() override { return nullptr; }
    Response createRecordedMoveResponse() override { return nullptr; }
    Response createCursorRelativeMoveResponse() override { return nullptr; }
    Response createRecordedMiddleButtonDownResponse() override { return nullptr; }
    Response createCursorRelativeMiddleButtonUpResponse() override { return nullptr; }
    Response createRecordedLeftButtonDownResponse() override { return nullptr; }
    Response createCursorRelativeLeftButtonUpResponse() override { return nullptr; }
    Response createRecordedRightButtonDownResponse() override { return nullptr; }
    Response createCursorRelativeRightButtonUpResponse() override { return nullptr; }
    // The step is left unnamed because no wheel response is built from it; 1 and -120 give the
    // same empty result.
    Response createGestureRelativeWheelEventResponse(short) override { return nullptr; }
};

} // namespace Receiver
