/*
 * Moves the error time-out between the settings panel in seconds, the property store in
 * milliseconds and the running sessions. The division in updateUi drops fractions, so a stored
 * 7500 is shown as 7.
 */
#include "director/handlers/NetworkTimeoutErrorHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/HandlerTargets.h"
#include "session/IReceiverSession.h"

namespace Receiver {

NetworkTimeoutErrorHandler::NetworkTimeoutErrorHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void NetworkTimeoutErrorHandler::updateUi(int value)
{
    // Stored in milliseconds, shown in whole seconds.
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setTimeoutError(value / 1000);
}

void NetworkTimeoutErrorHandler::enableUi(bool enabled)
{
    // A refusal keeps the field's present state, for disabling as well as enabling.
    if (!HandlerTargets::mayEnableTimeoutField(m_owner))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableTimeoutErrorUi(enabled);
}

void NetworkTimeoutErrorHandler::updateDomain(int value)
{
    // The value goes to each session unconverted, unlike in the two steps for panel and store.
    for (IReceiverSession* session : m_owner->getSessions())
        session->setErrorTimeout(value);
}

void NetworkTimeoutErrorHandler::updateProperty(int value)
{
    setIntProperty(kKey, HandlerTargets::secondsToMilliseconds(value));
}

} // namespace Receiver
