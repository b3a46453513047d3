#pragma once
// The session factory of the component server: makes a
// Receiver::CoQxreceiverSession for the director. The program installs it
// when it makes the component server:
//
//   Receiver::ICoQxreceiverSessionFactory::install(std::make_shared<Receiver::CoQxreceiverSessionFactory>());
#include "automation/ICoQxreceiverSessionFactory.h"

namespace Receiver {

class CoQxreceiverSessionFactory : public ICoQxreceiverSessionFactory
{
public:
    ICoQxreceiverSession* createSession(IAutomationDirector* director) override;
};

} // namespace Receiver
