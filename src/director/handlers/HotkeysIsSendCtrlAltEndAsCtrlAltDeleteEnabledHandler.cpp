#include "director/handlers/HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.h"

namespace Receiver {

HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler::HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
