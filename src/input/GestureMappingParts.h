#pragma once
// What a gesture mapping state is built from: its mapping controller, made
// for the state that owns it, the recognizer factory and the response
// factory. A state takes a part left empty from the program's parts.
#include <functional>
#include <memory>

class QWidget;

namespace Receiver {

class GestureMappingState;
class IGestureMappingController;
class IGestureRecognizerFactory;
class IGestureResponseFactory;
class InputSystemFacade;

struct GestureMappingParts
{
    using ControllerMaker = std::function<std::shared_ptr<IGestureMappingController>(
        const std::shared_ptr<InputSystemFacade>& facade, QWidget* widget, GestureMappingState& owner)>;

    ControllerMaker makeController;
    std::shared_ptr<IGestureRecognizerFactory> recognizers;
    std::shared_ptr<IGestureResponseFactory> responses;

    // The program's parts: the gesture mapping controller, the gesture
    // factory's recognizers and the gesture responses.
    static GestureMappingParts standard();
};

} // namespace Receiver
