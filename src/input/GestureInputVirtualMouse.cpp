/*
 * Sets up the gesture table for driving a cursor from a distance: clicks, drags and moves use
 * cursor-relative responses instead of acting at the finger. The table and its recognizers come
 * from fixed ids, so there is nothing to load or leave pending. The two virtual-mouse methods
 * mirror those of GestureInputMappingMode, one state handling the switch on and the other the
 * switch off.
 */
#include "input/GestureInputVirtualMouse.h"

#include "core/Log.h"
#include "input/IGestureMappingController.h"
#include "input/IGestureResponseFactory.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

namespace {

// Registration order; each gesture with the factory's recognizer of its id.
const int kVirtualMouseGestureIds[] = {0, 1, 3, 4, 5, 6, 15, 12, 13, 36};

// Wheel units per pixel of a three-finger pan.
constexpr short kVirtualMouseWheelStep = 4;

} // namespace

GestureInputVirtualMouse::GestureInputVirtualMouse(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                                                   const GestureMappingParts& parts)
    : GestureMappingState(std::move(facade), widget, parts)
{
}

GestureInputVirtualMouse::~GestureInputVirtualMouse()
{
    // Without the flag none of these ids was registered by this state, so there is nothing to take
    // back.
    if (controller().recognizersRegistered()) {
        for (int gestureId : kVirtualMouseGestureIds)
            controller().unregisterRecognizer(gestureId);
    }
}

void GestureInputVirtualMouse::updateVirtualMouseState(bool on)
{
    QX_LOG_DEBUG("GestureInputVirtualMouse::updateVirtualMouseState: " << (on ? 1 : 0));
    // A change to on is ignored, as this state already stands for the virtual mouse.
    if (!on)
        facade()->disableVirtualMouse();
}

void GestureInputVirtualMouse::changeVirtualMouseState()
{
    QX_LOG_DEBUG("GestureInputVirtualMouse::changeVirtualMouseState");
    // The value 0 asks for direct touch again.
    postVirtualMouseEvent(0);
}

void GestureInputVirtualMouse::createResponses()
{
    IGestureResponseFactory& r = responses();
    setResponse(0, Qt::GestureFinished, r.createCursorRelativeLeftClickResponse());
    setResponse(1, Qt::GestureFinished, r.createCursorRelativeRightClickResponse());
    setResponse(3, Qt::GestureFinished, r.createToggleVirtualMouseResponse());
    // Id 4 has no entry in the direct-touch table; here it moves the cursor without a button.
    setResponse(4, Qt::GestureStarted, r.createRecordedMoveResponse());
    setResponse(4, Qt::GestureUpdated, r.createCursorRelativeMoveResponse());
    // The finish runs a move as well, so that motion reported with the last event still counts.
    setResponse(4, Qt::GestureFinished, r.createCursorRelativeMoveResponse());
    setResponse(5, Qt::GestureUpdated, r.createPanResponse());
    setResponse(6, Qt::GestureUpdated, r.createGestureRelativeWheelEventResponse(kVirtualMouseWheelStep));
    // The drags 15, 12 and 13 differ from id 4 in their ends: a button goes down at the start and
    // comes up at the finish, with the same relative move between.
    setResponse(15, Qt::GestureStarted, r.createRecordedMiddleButtonDownResponse());
    setResponse(15, Qt::GestureUpdated, r.createCursorRelativeMoveResponse());
    setResponse(15, Qt::GestureFinished, r.createCursorRelativeMiddleButtonUpResponse());
    setResponse(12, Qt::GestureStarted, r.createRecordedLeftButtonDownResponse());
    setResponse(12, Qt::GestureUpdated, r.createCursorRelativeMoveResponse());
    setResponse(12, Qt::GestureFinished, r.createCursorRelativeLeftButtonUpResponse());
    setResponse(13, Qt::GestureStarted, r.createRecordedRightButtonDownResponse());
    setResponse(13, Qt::GestureUpdated, r.createCursorRelativeMoveResponse());
    setResponse(13, Qt::GestureFinished, r.createCursorRelativeRightButtonUpResponse());
    setResponse(36, Qt::GestureStarted, r.createZoomBeginResponse());
    setResponse(36, Qt::GestureUpdated, r.createZoomResponse());
    setResponse(36, Qt::GestureFinished, r.createZoomFinishedResponse());
}

void GestureInputVirtualMouse::registerMappingRecognizers()
{
    QX_LOG_DEBUG("GestureInputVirtualMouse::registerMappingRecognizers");
    // The flag keeps a repeated activation from creating recognizers that the controller would
    // only delete as duplicates.
    if (!controller().recognizersRegistered()) {
        // Gesture id and factory id are the same here, also for id 0, which direct touch pairs
        // with recognizer 37.
        for (int gestureId : kVirtualMouseGestureIds)
            registerRecognizer(gestureId, gestureId);
        controller().setRecognizersRegistered(true);
    }
}

} // namespace Receiver
