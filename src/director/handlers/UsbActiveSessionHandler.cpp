/*
 * Moves USB redirection from one session to another and keeps the panel's session list in step.
 * Both updateDomain and updateProperty clean the id through validate and switch sessions through
 * activate, which also maintains m_activeSessionId.
 */
#include "director/handlers/UsbActiveSessionHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/QProperty.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

UsbActiveSessionHandler::UsbActiveSessionHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void UsbActiveSessionHandler::updateUi(int value)
{
    if (!m_owner->isUsbSupported())
        return;
    ISettingsPanel* panel = m_owner->settingsPanel();
    if (!panel)
        return;
    panel->fillUsbSenderList();
    const int count = static_cast<int>(m_owner->getSessions().size());
    if (count >= 2)
        panel->setUsbActiveSession(value >= 0 && value < count ? value : 0);
}

void UsbActiveSessionHandler::enableUi(bool enabled)
{
    // Missing USB support forces the control off, whatever the mutable setting says. An immutable
    // setting leaves the control untouched, and otherwise a choice needs at least two sessions.
    if (!m_owner->isUsbSupported())
        enabled = false;
    else if (!getBoolProperty("Usb.IsMutable"))
        return;
    else
        enabled = enabled && m_owner->getSessions().size() >= 2;
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableUsbActiveSessionUi(enabled);
}

void UsbActiveSessionHandler::updateDomain(int value)
{
    value = validate(value);
    if (!m_owner->isUsbSupported() || !getBoolProperty("Usb.IsEnabled"))
        return;
    if (value != m_activeSessionId) {
        // The old session goes off first: activate(value, true) overwrites m_activeSessionId,
        // after which the old id would be lost.
        activate(m_activeSessionId, false);
        activate(value, true);
    }
}

void UsbActiveSessionHandler::updateProperty(int value)
{
    // Read before validate, which may itself store the default; read afterwards, the old session
    // could look unchanged and would not be switched off.
    const int current = getIntProperty(kKey);
    value = validate(value);
    if (value != current) {
        activate(current, false);
        setIntProperty(kKey, value);
    }
}

int UsbActiveSessionHandler::validate(int value)
{
    if (value >= 0)
        return value;
    const int fallback = getDefaultIntProperty(kKey);
    // A negative value equal to the default is accepted without a log entry or a store.
    if (value != fallback) {
        QX_LOG_ERROR("UsbActiveSessionHandler::updateProperty: invalid value specified: " << value);
        QX_LOG_ERROR("    using default value of " << fallback);
        Utilities::QProperty* property = getQProperty(kKey);
        // Notifications are off only around this one store, so the correction does not announce
        // itself as a new change.
        property->setNotificationSuppressed(true);
        setIntProperty(kKey, fallback);
        property->setNotificationSuppressed(false);
    }
    return fallback;
}

void UsbActiveSessionHandler::activate(int id, bool on)
{
    if (id == -1)
        return;
    if (m_owner->isUsbSupported())
        for (IReceiverSession* session : m_owner->getSessions())
            if (session->getSessionNumber() == id)
                session->setUsbEnabled(on);
    if (on)
        m_activeSessionId = id;
    else if (id == m_activeSessionId)
        m_activeSessionId = -1;
}

} // namespace Receiver
