/*
 * Passes native messages along a chain of controllers that ends at the first to consume them.
 */
#include "display/InputRouter.h"

namespace Receiver {

bool InputRouter::winEvent(MSG* message, intptr_t* result)
{
    // The copied pointer keeps the filter alive during its call even if the slot is switched
    // meanwhile.
    const std::shared_ptr<IViewInputSourceFilter> sourceFilter = read(filter);
    if (sourceFilter && sourceFilter->winEvent(message, result))
        return true;
    const std::shared_ptr<IViewMouseController> mouseController = read(mouse);
    if (mouseController && mouseController->winEvent(message, result))
        return true;
    const std::shared_ptr<IViewKeyboardController> keyboardController = read(keyboard);
    return keyboardController && keyboardController->winEvent(message, result);
}

void InputRouter::penEvent(QTabletEvent*) {}

} // namespace Receiver
