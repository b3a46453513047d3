/*
 * Spreads an integer image quality over the display windows, the settings page, the connected
 * sessions and the property store, and when storing it keeps a second property, the minimum
 * quality, from staying above it.
 */
#include "director/handlers/ImageCodecQualityHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/IDisplayViewWindow.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ImageCodecQualityHandler::ImageCodecQualityHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void ImageCodecQualityHandler::updateUi(int value)
{
    for (IDisplayViewWindow* window : m_owner->getDisplayViewWindows())
        window->updateImageQuality(value);
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setImageQuality(value);
}

void ImageCodecQualityHandler::enableUi(bool enabled)
{
    // A lock turns into an explicit disable here, not an early return: enabled true with the
    // property false sends false.
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableImageQualityUi(enabled && getBoolProperty("ImageCodec.IsMutable"));
}

void ImageCodecQualityHandler::updateDomain(int value)
{
    QX_LOG_DEBUG("ImageCodecQualityHandler::updateDomain - try to set image quality to " << value);
    for (IReceiverSession* session : m_owner->getSessions()) {
        if (!session->isConnected())
            continue;
        QX_LOG_DEBUG("  call slotSetCodecQuality for ImageCodec.Quality property");
        session->slotSetCodecQuality(value);
    }
}

void ImageCodecQualityHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
    // With a minimum of 60, a new quality of 40 lowers it to 40, while 80 leaves it at 60.
    if (getIntProperty("Experience.MinImageQuality") > value)
        setIntProperty("Experience.MinImageQuality", value);
}

} // namespace Receiver
