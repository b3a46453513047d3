#include "input/GestureMappingParts.h"

#include "input/GestureMappingController.h"
#include "input/InertGestureRecognizerFactory.h"
#include "input/InertGestureResponseFactory.h"

namespace Receiver {

GestureMappingParts GestureMappingParts::standard()
{
    GestureMappingParts parts;
    parts.makeController = [](const std::shared_ptr<InputSystemFacade>& facade, QWidget* widget,
                              GestureMappingState& owner) {
        return std::make_shared<GestureMappingController>(facade, widget, &owner);
    };
    parts.recognizers = std::make_shared<InertGestureRecognizerFactory>();
    parts.responses = std::make_shared<InertGestureResponseFactory>();
    return parts;
}

} // namespace Receiver
