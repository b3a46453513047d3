/*
 * Moves the minimum image quality between the stored setting, the settings page and the sessions.
 * The enabled state comes wholly from the group handler's adjustableMemberEnabled, so slotEnableUi
 * ends in the same decision whatever lock value it reads. Storing caps the value at the general
 * image quality.
 */
#include "director/handlers/ExperienceMinImageQualityHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/ExperienceIsMutableHandler.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ExperienceMinImageQualityHandler::ExperienceMinImageQualityHandler(UIDirector* owner)
    : UIDirectorHandlerInt(owner)
{
}

void ExperienceMinImageQualityHandler::slotEnableUi(bool)
{
    enableUi(getBoolProperty("Experience.MinImageQuality.IsMutable"));
}

void ExperienceMinImageQualityHandler::updateUi(int value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setMinImageQuality(value);
}

void ExperienceMinImageQualityHandler::enableUi(bool)
{
    ExperienceIsMutableHandler* group = m_owner->getExperienceIsMutableHandler();
    const std::optional<bool> on = group ? group->adjustableMemberEnabled() : std::nullopt;
    ISettingsPanel* panel = m_owner->settingsPanel();
    if (on && panel)
        panel->enableMinImageQualityUi(*on);
}

void ExperienceMinImageQualityHandler::updateDomain(int value)
{
    for (IReceiverSession* session : m_owner->getSessions())
        session->setMinimumImageQuality(value);
}

void ExperienceMinImageQualityHandler::updateProperty(int value)
{
    const int quality = getIntProperty("ImageCodec.Quality");
    // For example, with ImageCodec.Quality at 60 an edit of 80 is shown and stored as 60, while an
    // edit of 40 is stored unchanged and the page is not touched here.
    if (quality < value) {
        updateUi(quality);
        value = quality;
    }
    setIntProperty(kKey, value);
}

} // namespace Receiver

#include "moc_ExperienceMinImageQualityHandler.cpp"
