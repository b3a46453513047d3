/*
 * Shows a boolean codec setting on the settings page, applies it to connected sessions and stores
 * it, with one override for each task.
 */
#include "director/handlers/ImageCodecIsBoostEnabledHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ImageCodecIsBoostEnabledHandler::ImageCodecIsBoostEnabledHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void ImageCodecIsBoostEnabledHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setBoostEnabled(value);
}

void ImageCodecIsBoostEnabledHandler::enableUi(bool enabled)
{
    // A locked codec group leaves the control untouched, whatever state is asked for.
    if (!getBoolProperty("ImageCodec.IsMutable"))
        return;
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableBoostUi(enabled);
}

void ImageCodecIsBoostEnabledHandler::updateDomain(bool value)
{
    // Sessions that are not connected are passed over, and nothing here queues the value for them.
    for (IReceiverSession* session : m_owner->getSessions())
        if (session->isConnected())
            session->slotSetQualityBoost(value);
}

void ImageCodecIsBoostEnabledHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver
