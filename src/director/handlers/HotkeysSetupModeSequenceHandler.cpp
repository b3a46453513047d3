#include "director/handlers/HotkeysSetupModeSequenceHandler.h"

namespace Receiver {

HotkeysSetupModeSequenceHandler::HotkeysSetupModeSequenceHandler(UIDirector* owner)
    : UIDirectorHandlerString(owner)
{
}

} // namespace Receiver
