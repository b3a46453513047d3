#pragma once
// Makes the gesture responses: mouse responses at the hot spot, the virtual
// mouse's cursor-relative ones, wheel, pan and zoom responses, sticky keys,
// and the key sequences of user-defined actions, which are built in the
// factory's composite under construction:
//
//   GestureResponseFactory factory;
//   factory.beginCompositeResponse();
//   factory.addKeyPressResponse(0x11);
//   factory.addKeyReleaseResponse(0x11);
//   std::shared_ptr<IGestureResponse> sequence = factory.endCompositeResponse();
//
// Keys outside 1-254 make no response: they are left out with an ERROR line.
#include "input/IGestureResponseFactory.h"
#include "input/IKeyResponseFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Receiver {

class CompositeGestureResponse;

class GestureResponseFactory : public IGestureResponseFactory, public IKeyResponseFactory
{
public:
    using Response = IGestureResponseFactory::Response;

    GestureResponseFactory();
    ~GestureResponseFactory() override;

    Response createLeftClickResponse() override;
    Response createRightClickResponse() override;
    Response createMouseMoveResponse() override;
    Response createLeftButtonDownResponse();
    Response createLeftButtonUpResponse() override;
    Response createRightButtonDownResponse();
    Response createRightButtonUpResponse() override;
    Response createMiddleButtonUpResponse() override;
    Response createMoveLeftButtonDownResponse() override;
    Response createMoveMiddleButtonDownResponse() override;
    Response createMoveRightButtonDownResponse() override;
    Response createMouseEventResponse(unsigned message);

    Response createCursorRelativeMouseEventResponse(unsigned message);
    Response createCursorRelativeMoveResponse() override;
    Response createCursorRelativeLeftClickResponse() override;
    Response createCursorRelativeRightClickResponse() override;
    Response createCursorRelativeLeftButtonUpResponse() override;
    Response createCursorRelativeMiddleButtonUpResponse() override;
    Response createCursorRelativeRightButtonUpResponse() override;
    Response createRecordedMoveResponse() override;
    Response createRecordedLeftButtonDownResponse() override;
    Response createRecordedMiddleButtonDownResponse() override;
    Response createRecordedRightButtonDownResponse() override;

    Response createGestureRelativeWheelEventResponse(short step) override;
    Response createWheelEventResponse(short delta);
    Response createReversedWheelEventResponse(short delta);
    Response createPanResponse() override;
    Response createRecordCursorPositionResponse();
    Response createToggleVirtualMouseResponse() override;
    Response createZoomBeginResponse() override;
    Response createZoomResponse() override;
    Response createZoomFinishedResponse() override;

    // Null for a key outside 1-254.
    Response createStickyKeyResponse(unsigned virtualKey);
    // One sticky-key response per key of the list, in order.
    Response createStickyKeyResponses(const std::vector<unsigned>& virtualKeys) override;

    // Starts a new composite under construction (an earlier one is dropped).
    void beginCompositeResponse() override;
    void addKeyPressResponse(unsigned virtualKey) override;
    void addKeyReleaseResponse(unsigned virtualKey) override;
    // The composite under construction, which the factory then forgets; null
    // without a begin.
    Response endCompositeResponse() override;

private:
    Response mouse(std::initializer_list<uint32_t> messages);
    Response cursor(std::initializer_list<uint32_t> messages);
    Response recorded(uint32_t message);
    Response wheel(int16_t delta);
    void addToComposite(Response response, const char* operation);

    std::shared_ptr<CompositeGestureResponse> m_composite;
};

} // namespace Receiver
