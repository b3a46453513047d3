#include "director/handlers/HotkeysIsSendFirstKeyInSequenceEnabledHandler.h"

namespace Receiver {

HotkeysIsSendFirstKeyInSequenceEnabledHandler::HotkeysIsSendFirstKeyInSequenceEnabledHandler(
    UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
