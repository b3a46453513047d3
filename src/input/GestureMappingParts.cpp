/*
 * Builds the default set of parts: a maker that constructs a new controller bound by pointer to
 * the state it is given, plus one recognizer factory and one response factory created on each
 * call.
 */
#include "input/GestureMappingParts.h"

#include "gestures/GestureFactory.h"
#include "input/GestureMappingController.h"
#include "input/GestureResponseFactory.h"

namespace Receiver {

GestureMappingParts GestureMappingParts::standard()
{
    GestureMappingParts parts;
    parts.makeController = [](const std::shared_ptr<InputSystemFacade>& facade, QWidget* widget,
                              GestureMappingState& owner) {
        return std::make_shared<GestureMappingController>(facade, widget, &owner);
    };
    parts.recognizers = std::make_shared<GestureFactory>();
    parts.responses = std::make_shared<GestureResponseFactory>();
    return parts;
}

} // namespace Receiver
