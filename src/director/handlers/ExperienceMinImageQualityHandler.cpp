#include "director/handlers/ExperienceMinImageQualityHandler.h"
#include "app/PropertyAccessors.h"

namespace Receiver {

ExperienceMinImageQualityHandler::ExperienceMinImageQualityHandler(UIDirector* owner)
    : UIDirectorHandlerInt(owner)
{
}

void ExperienceMinImageQualityHandler::slotEnableUi(bool)
{
    enableUi(getBoolProperty("Experience.MinImageQuality.IsMutable"));
}

} // namespace Receiver
