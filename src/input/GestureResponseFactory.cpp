/*
 * Creates the response objects that gesture tables store, configured with the messages, wheel
 * factors or keys they are to send. Most methods are thin presets over a few private builders, and
 * each preset call creates a new object. Key responses pass through a range check first. A
 * composite of key presses and releases is built in steps over shared member state: begin, then
 * add, then end, which hands the result over.
 */
#include "input/GestureResponseFactory.h"

#include "core/Log.h"
#include "input/CompositeGestureResponse.h"
#include "input/CursorRelativeMouseEventResponse.h"
#include "input/GestureRelativeWheelEventResponse.h"
#include "input/KeyPressResponse.h"
#include "input/KeyReleaseResponse.h"
#include "input/MouseEventResponse.h"
#include "input/PanResponse.h"
#include "input/RecordCursorPositionResponse.h"
#include "input/StickyKeyResponse.h"
#include "input/ToggleVirtualMouseResponse.h"
#include "input/WheelEventResponse.h"
#include "input/ZoomBeginResponse.h"
#include "input/ZoomFinishedResponse.h"
#include "input/ZoomResponse.h"

namespace Receiver {

namespace {

// T must be default constructible and offer addMessage. The messages keep the order of the list,
// so callers write them in the order of the mouse action, such as move, press, release.
template <typename T> std::shared_ptr<T> withMessages(std::initializer_list<uint32_t> messages)
{
    auto response = std::make_shared<T>();
    for (uint32_t message : messages)
        response->addMessage(message);
    return response;
}

// The key response of a sendable key; null with an ERROR line otherwise.
template <typename T> std::shared_ptr<T> keyResponse(unsigned virtualKey, const char* operation)
{
    // Codes outside 1 to 254 are refused here, so 0 and 255 both give null. Callers have to cope
    // with that null: the composite builders skip it, while createStickyKeyResponse passes it on.
    if (!GestureResponse::isSendableKey(virtualKey)) {
        QX_LOG_ERROR("GestureResponseFactory::" << operation << ": key " << virtualKey << " left out");
        return nullptr;
    }
    return withMessages<T>({virtualKey});
}

} // namespace

GestureResponseFactory::GestureResponseFactory() = default;
GestureResponseFactory::~GestureResponseFactory() = default;

// Base of the presets whose response type is MouseEventResponse; the cursor-relative presets
// differ in the type they create, not in how messages are stored.
GestureResponseFactory::Response GestureResponseFactory::mouse(std::initializer_list<uint32_t> messages)
{
    return withMessages<MouseEventResponse>(messages);
}

GestureResponseFactory::Response GestureResponseFactory::cursor(std::initializer_list<uint32_t> messages)
{
    return withMessages<CursorRelativeMouseEventResponse>(messages);
}

// Pairs a recording step with one cursor-relative message.
GestureResponseFactory::Response GestureResponseFactory::recorded(uint32_t message)
{
    auto composite = std::make_shared<CompositeGestureResponse>();
    // The recording step goes in ahead of the mouse message, and the composite receives them in
    // that order.
    composite->add(createRecordCursorPositionResponse());
    composite->add(cursor({message}));
    return composite;
}

// The delta is stored with its sign as given; callers that want the opposite direction negate it
// beforehand.
GestureResponseFactory::Response GestureResponseFactory::wheel(int16_t delta)
{
    auto response = std::make_shared<WheelEventResponse>();
    response->addWheelFactor(delta);
    return response;
}

GestureResponseFactory::Response GestureResponseFactory::createLeftClickResponse()
{
    // The move comes first, ahead of the press. The cursor-relative click presets list only a
    // press and a release.
    return mouse({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
}

GestureResponseFactory::Response GestureResponseFactory::createRightClickResponse()
{
    return mouse({WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP});
}

GestureResponseFactory::Response GestureResponseFactory::createMouseMoveResponse()
{
    return createMouseEventResponse(WM_MOUSEMOVE);
}
GestureResponseFactory::Response GestureResponseFactory::createLeftButtonDownResponse()
{
    return createMouseEventResponse(WM_LBUTTONDOWN);
}
GestureResponseFactory::Response GestureResponseFactory::createLeftButtonUpResponse()
{
    return createMouseEventResponse(WM_LBUTTONUP);
}
GestureResponseFactory::Response GestureResponseFactory::createRightButtonDownResponse()
{
    return createMouseEventResponse(WM_RBUTTONDOWN);
}
GestureResponseFactory::Response GestureResponseFactory::createRightButtonUpResponse()
{
    return createMouseEventResponse(WM_RBUTTONUP);
}
GestureResponseFactory::Response GestureResponseFactory::createMiddleButtonUpResponse()
{
    return createMouseEventResponse(WM_MBUTTONUP);
}
// The move-and-press presets leave the button without a release. The matching button-up preset has
// to be stored for a later gesture state, or the press has no counterpart.
GestureResponseFactory::Response GestureResponseFactory::createMoveLeftButtonDownResponse()
{
    return mouse({WM_MOUSEMOVE, WM_LBUTTONDOWN});
}
GestureResponseFactory::Response GestureResponseFactory::createMoveMiddleButtonDownResponse()
{
    return mouse({WM_MOUSEMOVE, WM_MBUTTONDOWN});
}
GestureResponseFactory::Response GestureResponseFactory::createMoveRightButtonDownResponse()
{
    return mouse({WM_MOUSEMOVE, WM_RBUTTONDOWN});
}
// Takes any message id unchecked, unlike the key methods, which test their code. The
// single-message presets above go through here.
GestureResponseFactory::Response GestureResponseFactory::createMouseEventResponse(unsigned message)
{
    return mouse({message});
}

GestureResponseFactory::Response
GestureResponseFactory::createCursorRelativeMouseEventResponse(unsigned message)
{
    return cursor({message});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeMoveResponse()
{
    return cursor({WM_MOUSEMOVE});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeLeftClickResponse()
{
    return cursor({WM_LBUTTONDOWN, WM_LBUTTONUP});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeRightClickResponse()
{
    return cursor({WM_RBUTTONDOWN, WM_RBUTTONUP});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeLeftButtonUpResponse()
{
    return cursor({WM_LBUTTONUP});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeMiddleButtonUpResponse()
{
    return cursor({WM_MBUTTONUP});
}
GestureResponseFactory::Response GestureResponseFactory::createCursorRelativeRightButtonUpResponse()
{
    return cursor({WM_RBUTTONUP});
}
// The recorded presets return a composite, not a bare mouse response, so code that receives one
// cannot expect to find the message on the returned object itself.
GestureResponseFactory::Response GestureResponseFactory::createRecordedMoveResponse()
{
    return recorded(WM_MOUSEMOVE);
}
GestureResponseFactory::Response GestureResponseFactory::createRecordedLeftButtonDownResponse()
{
    return recorded(WM_LBUTTONDOWN);
}
GestureResponseFactory::Response GestureResponseFactory::createRecordedMiddleButtonDownResponse()
{
    return recorded(WM_MBUTTONDOWN);
}
GestureResponseFactory::Response GestureResponseFactory::createRecordedRightButtonDownResponse()
{
    return recorded(WM_RBUTTONDOWN);
}

GestureResponseFactory::Response GestureResponseFactory::createGestureRelativeWheelEventResponse(short step)
{
    auto response = std::make_shared<GestureRelativeWheelEventResponse>();
    // The factor is negated because the response also negates the displacement, and the two signs
    // cancel. With a step of 5 the factor is -5; a displacement of 10 gives -10 steps and a delta
    // of 50. Dropping either negation would reverse the wheel direction.
    response->addWheelFactor(static_cast<int16_t>(-step));
    return response;
}

GestureResponseFactory::Response GestureResponseFactory::createWheelEventResponse(short delta)
{
    return wheel(delta);
}
GestureResponseFactory::Response GestureResponseFactory::createReversedWheelEventResponse(short delta)
{
    // Negating a short yields an int, hence the cast back. A delta of 120 is stored as -120.
    return wheel(static_cast<int16_t>(-delta));
}
// This response and the recording, toggle and zoom ones below get no messages or factors here.
GestureResponseFactory::Response GestureResponseFactory::createPanResponse()
{
    return std::make_shared<PanResponse>();
}
GestureResponseFactory::Response GestureResponseFactory::createRecordCursorPositionResponse()
{
    return std::make_shared<RecordCursorPositionResponse>();
}
GestureResponseFactory::Response GestureResponseFactory::createToggleVirtualMouseResponse()
{
    return std::make_shared<ToggleVirtualMouseResponse>();
}
GestureResponseFactory::Response GestureResponseFactory::createZoomBeginResponse()
{
    return std::make_shared<ZoomBeginResponse>();
}
GestureResponseFactory::Response GestureResponseFactory::createZoomResponse()
{
    return std::make_shared<ZoomResponse>();
}
GestureResponseFactory::Response GestureResponseFactory::createZoomFinishedResponse()
{
    return std::make_shared<ZoomFinishedResponse>();
}

// Returns null for a key out of range, after the ERROR line.
GestureResponseFactory::Response GestureResponseFactory::createStickyKeyResponse(unsigned virtualKey)
{
    return keyResponse<StickyKeyResponse>(virtualKey, "createStickyKeyResponse");
}

GestureResponseFactory::Response
GestureResponseFactory::createStickyKeyResponses(const std::vector<unsigned>& virtualKeys)
{
    // The composite is returned even when it stays empty, so an empty key list or one with only
    // refused keys gives an object and not null. With keys 0 and 65, the 0 is logged and left out
    // and the 65 is added.
    auto composite = std::make_shared<CompositeGestureResponse>();
    for (unsigned key : virtualKeys) {
        if (Response sticky = keyResponse<StickyKeyResponse>(key, "createStickyKeyResponses"))
            composite->add(std::move(sticky));
    }
    return composite;
}

void GestureResponseFactory::beginCompositeResponse()
{
    // Starting again before the end call drops this factory's hold on the unfinished composite and
    // begins with an empty one.
    m_composite = std::make_shared<CompositeGestureResponse>();
}

void GestureResponseFactory::addToComposite(Response response, const char* operation)
{
    // A null response comes from a refused key, which keyResponse has already logged. This test
    // stands first so that a refused key does not log a second line about a missing composite.
    if (!response)
        return;
    if (!m_composite) {
        QX_LOG_ERROR("GestureResponseFactory::" << operation << ": no composite under construction");
        return;
    }
    // Responses are added in call order, so the sequence of press and release calls decides the
    // sequence in the composite.
    m_composite->add(std::move(response));
}

// Needs a preceding beginCompositeResponse; otherwise the key response is created, logged as
// having no composite and discarded. The operation name is passed twice because the range check
// and the composite check log separately.
void GestureResponseFactory::addKeyPressResponse(unsigned virtualKey)
{
    addToComposite(keyResponse<KeyPressResponse>(virtualKey, "addKeyPressResponse"), "addKeyPressResponse");
}

// Presses are not matched with releases here: a caller that adds a press must add the release of
// the same key itself.
void GestureResponseFactory::addKeyReleaseResponse(unsigned virtualKey)
{
    addToComposite(keyResponse<KeyReleaseResponse>(virtualKey, "addKeyReleaseResponse"),
                   "addKeyReleaseResponse");
}

GestureResponseFactory::Response GestureResponseFactory::endCompositeResponse()
{
    // The move leaves the member null, which closes the construction: later add calls are refused
    // until the next begin. Without a begin, or on a second end call, the result is null.
    return std::move(m_composite);
}

} // namespace Receiver
