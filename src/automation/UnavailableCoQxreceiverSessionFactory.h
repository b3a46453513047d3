#pragma once
// The session factory of a receiver without automation sessions: refuses
// every request with a CoQxreceiverException.
#include "automation/ICoQxreceiverSessionFactory.h"

namespace Receiver {

class UnavailableCoQxreceiverSessionFactory : public ICoQxreceiverSessionFactory
{
public:
    ICoQxreceiverSession* createSession(IAutomationDirector* director) override;
};

} // namespace Receiver
