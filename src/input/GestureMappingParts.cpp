#include "input/GestureMappingParts.h"

#include "input/InertGestureMappingController.h"
#include "input/InertGestureRecognizerFactory.h"
#include "input/InertGestureResponseFactory.h"

namespace Receiver {

GestureMappingParts GestureMappingParts::inert()
{
    GestureMappingParts parts;
    parts.makeController = [](const std::shared_ptr<InputSystemFacade>&, QWidget*, GestureMappingState&) {
        return std::make_shared<InertGestureMappingController>();
    };
    parts.recognizers = std::make_shared<InertGestureRecognizerFactory>();
    parts.responses = std::make_shared<InertGestureResponseFactory>();
    return parts;
}

} // namespace Receiver
