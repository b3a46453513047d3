/*
 * Sends an integer limit to the connected sessions, first replacing a value below 1 with the
 * setting's default, and stores it.
 */
#include "director/handlers/MaxImageUpdateRequestsHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

MaxImageUpdateRequestsHandler::MaxImageUpdateRequestsHandler(UIDirector* owner) : UIDirectorHandlerInt(owner)
{
}

void MaxImageUpdateRequestsHandler::updateDomain(int value)
{
    if (value <= 0) {
        const int fallback = getDefaultIntProperty(kKey);
        QX_LOG_ERROR("MaxImageUpdateRequestsHandler::updateProperty: invalid value specified: " << value);
        QX_LOG_ERROR("    using default value of " << fallback);
        setIntProperty(kKey, fallback);
        // Read back because the store, not the fallback, decides what applyValue gets; a stored 0
        // or -1 is not passed on.
        const int stored = getIntProperty(kKey);
        if (stored > 0)
            applyValue(stored);
        // The loop below then uses the default: an incoming 0 with a default of 5 sends 5.
        value = fallback;
    }
    for (IReceiverSession* session : m_owner->getSessions())
        if (session->isConnected())
            session->setMaxImageUpdateRequests(value);
}

void MaxImageUpdateRequestsHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
}

} // namespace Receiver
