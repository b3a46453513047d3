/*
 * Throws for every request, whatever the director, so callers never get a null session.
 */
#include "automation/UnavailableCoQxreceiverSessionFactory.h"

#include "automation/CoQxreceiverException.h"

namespace Receiver {

ICoQxreceiverSession* UnavailableCoQxreceiverSessionFactory::createSession(IAutomationDirector* /*director*/)
{
    throw CoQxreceiverException("receiver sessions are not available to automation clients");
}

} // namespace Receiver
