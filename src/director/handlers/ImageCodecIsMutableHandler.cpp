/*
 * Enables or disables the whole group of codec controls from the stored lock property, and stores
 * that property.
 */
#include "director/handlers/ImageCodecIsMutableHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

ImageCodecIsMutableHandler::ImageCodecIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

void ImageCodecIsMutableHandler::slotEnableUi(bool on)
{
    enableUi(on);
}

void ImageCodecIsMutableHandler::enableUi(bool)
{
    // The property is read afresh, so a new lock value must be stored before this runs to show on
    // the panel.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableImageCodecSettingsUi(getBoolProperty(kKey));
}

void ImageCodecIsMutableHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver

#include "moc_ImageCodecIsMutableHandler.cpp"
