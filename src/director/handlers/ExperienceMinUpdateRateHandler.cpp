#include "director/handlers/ExperienceMinUpdateRateHandler.h"
#include "app/PropertyAccessors.h"

namespace Receiver {

ExperienceMinUpdateRateHandler::ExperienceMinUpdateRateHandler(UIDirector* owner)
    : UIDirectorHandlerInt(owner)
{
}

void ExperienceMinUpdateRateHandler::slotEnableUi(bool)
{
    enableUi(getBoolProperty("Experience.MinUpdateRate.IsMutable"));
}

} // namespace Receiver
