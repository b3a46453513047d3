#pragma once
// The recognizers and the response table behind a gesture mapping state:
// which recognizer stands for which gesture id, which gesture types are
// grabbed on the view, which response runs for a gesture id and gesture
// state, and the dispatch of gesture events through that table.
#include "gestures/Point.h"
#include "input/IGestureResponse.h"

#include <QtCore/qnamespace.h>

#include <memory>

class QGestureEvent;
class QGestureRecognizer;

namespace Receiver {

class IGestureMappingController
{
public:
    // What findGestureType answers for a gesture id without a recognizer.
    static constexpr int noGestureType = -1;

    virtual ~IGestureMappingController() = default;

    // Takes ownership of the recognizer.
    virtual void registerRecognizer(int gestureId, QGestureRecognizer* recognizer) = 0;
    // Also drops every response of the gesture id.
    virtual void unregisterRecognizer(int gestureId) = 0;
    virtual void activateRecognizer(int gestureType) = 0;
    // Every registered gesture type is grabbed or released on the view.
    virtual void activateRecognizers() = 0;
    virtual void deactivateRecognizers() = 0;
    virtual int findGestureType(int gestureId) const = 0;
    // Replaces a response already stored for the gesture id and state.
    virtual void setResponse(int gestureId, Qt::GestureState state,
                             std::shared_ptr<IGestureResponse> response) = 0;
    // True when a response acted on a gesture of the event.
    virtual bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) = 0;

    virtual bool recognizersRegistered() const = 0;
    virtual void setRecognizersRegistered(bool registered) = 0;
    virtual bool active() const = 0;
    virtual void setActive(bool active) = 0;
};

} // namespace Receiver
