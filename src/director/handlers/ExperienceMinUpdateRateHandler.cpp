/*
 * Moves the minimum update rate between the stored setting, the settings page and the sessions.
 * enableUi drops its argument and takes the group handler's answer, and updateProperty stores the
 * edit as given, with no upper limit applied here.
 */
#include "director/handlers/ExperienceMinUpdateRateHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/ExperienceIsMutableHandler.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ExperienceMinUpdateRateHandler::ExperienceMinUpdateRateHandler(UIDirector* owner)
    : UIDirectorHandlerInt(owner)
{
}

void ExperienceMinUpdateRateHandler::slotEnableUi(bool)
{
    enableUi(getBoolProperty("Experience.MinUpdateRate.IsMutable"));
}

void ExperienceMinUpdateRateHandler::updateUi(int value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setMinUpdateRate(value);
}

void ExperienceMinUpdateRateHandler::enableUi(bool)
{
    ExperienceIsMutableHandler* group = m_owner->getExperienceIsMutableHandler();
    const std::optional<bool> on = group ? group->adjustableMemberEnabled() : std::nullopt;
    ISettingsPanel* panel = m_owner->settingsPanel();
    // Tests that a decision exists, not that it is true: a held false must still reach the page to
    // disable the widget.
    if (on && panel)
        panel->enableMinUpdateRateUi(*on);
}

void ExperienceMinUpdateRateHandler::updateDomain(int value)
{
    for (IReceiverSession* session : m_owner->getSessions())
        session->setMinimumUpdateRate(value);
}

void ExperienceMinUpdateRateHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
}

} // namespace Receiver

#include "moc_ExperienceMinUpdateRateHandler.cpp"
