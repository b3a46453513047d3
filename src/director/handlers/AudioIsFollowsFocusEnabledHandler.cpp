#include "director/handlers/AudioIsFollowsFocusEnabledHandler.h"

namespace Receiver {

AudioIsFollowsFocusEnabledHandler::AudioIsFollowsFocusEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
