#include "director/handlers/StatsIsColorizerEnabledHandler.h"

namespace Receiver {

StatsIsColorizerEnabledHandler::StatsIsColorizerEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

} // namespace Receiver
