/*
 * Hands out session servants that all share one token and one set of time-outs, both fixed when
 * the factory is made.
 */
#include "automation/IceQxreceiverSessionFactory.h"

namespace KvrQxreceiver {

IceQxreceiverSessionFactory::IceQxreceiverSessionFactory(const std::shared_ptr<IceAutomationToken>& token,
                                                         const IceQxreceiverSession::Timeouts& timeouts)
    : m_token(token), m_timeouts(timeouts)
{
}

Ice::ObjectPtr IceQxreceiverSessionFactory::createSession(const Ice::ObjectAdapterPtr& adapter,
                                                          Receiver::IAutomationDirector* director)
{
    // An exception from the servant's constructor passes straight to the caller.
    return new IceQxreceiverSession(adapter, director, m_token, m_timeouts);
}

} // namespace KvrQxreceiver
