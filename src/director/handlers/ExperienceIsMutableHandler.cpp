/*
 * Decides for the image quality and update rate handlers whether their widgets change at all, and
 * to what. Each call reads the sessions, the stored settings and the settings page afresh, so
 * nothing is cached here.
 */
#include "director/handlers/ExperienceIsMutableHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ExperienceIsMutableHandler::ExperienceIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

bool ExperienceIsMutableHandler::isAnySessionLossy()
{
    for (IReceiverSession* session : m_owner->getSessions())
        if (!session->isCodecLossless())
            return true;
    return false;
}

std::optional<bool> ExperienceIsMutableHandler::adjustableMemberEnabled()
{
    if (!getBoolProperty(kKey) || !isAnySessionLossy())
        return std::nullopt;
    // A missing page gives false here, not an empty result.
    ISettingsPanel* panel = m_owner->settingsPanel();
    return getQStringProperty("Experience.Mode") == QLatin1String("AdjustImageQuality") && panel &&
           panel->isAdjustImageQualityEnabled();
}

} // namespace Receiver
