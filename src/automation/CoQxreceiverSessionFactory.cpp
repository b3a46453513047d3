/*
 * Makes a session object for the director and hands it out with the one reference its caller must
 * release.
 */
#include "automation/CoQxreceiverSessionFactory.h"

#include "automation/CoQxreceiverSession.h"
#include "platform/ComPtr.h"

namespace Receiver {

ICoQxreceiverSession* CoQxreceiverSessionFactory::createSession(IAutomationDirector* director)
{
    Platform::ComPtr<CoQxreceiverSession> made(new CoQxreceiverSession(director));
    return made.detach();
}

} // namespace Receiver
