#include "director/handlers/ClipboardFilterStringHandler.h"

namespace Receiver {

ClipboardFilterStringHandler::ClipboardFilterStringHandler(UIDirector* owner) : UIDirectorHandlerString(owner)
{
}

} // namespace Receiver
