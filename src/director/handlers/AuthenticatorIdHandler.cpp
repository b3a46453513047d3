#include "director/handlers/AuthenticatorIdHandler.h"

#include "app/PropertyAccessors.h"
#include "director/UIDirector.h"
#include "director/handlers/HandlerTargets.h"
#include "session/IReceiverSession.h"

namespace Receiver {

AuthenticatorIdHandler::AuthenticatorIdHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void AuthenticatorIdHandler::updateDomain(QString value)
{
    if (!m_owner)
        return;
    for (IReceiverSession* session : m_owner->getSessions())
        session->setAuthenticatorId(value);
}

void AuthenticatorIdHandler::updateProperty(QString value)
{
    // Stored without a notification: the sessions get a new id only from
    // another writer of the setting.
    HandlerTargets::writeSilently(kKey, value);
}

} // namespace Receiver
