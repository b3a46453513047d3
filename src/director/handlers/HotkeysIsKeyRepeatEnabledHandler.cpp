#include "director/handlers/HotkeysIsKeyRepeatEnabledHandler.h"

namespace Receiver {

HotkeysIsKeyRepeatEnabledHandler::HotkeysIsKeyRepeatEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
