#pragma once
// Makes the session objects that automation clients ask the application
// object for (CreateReceiverSession). The program installs the maker of the
// real session objects; until it does, the installed factory refuses every
// request (UnavailableCoQxreceiverSessionFactory).
//
//   Receiver::ICoQxreceiverSessionFactory::install(std::make_shared<MySessionFactory>());
#include "automation/CoQxreceiverTypeInfo.h"

#include <memory>

namespace Receiver {

class IAutomationDirector;

class ICoQxreceiverSessionFactory
{
public:
    virtual ~ICoQxreceiverSessionFactory();

    // GUI thread: a new session object for the director, carrying one
    // reference for the caller. Throws std::bad_alloc when memory ran out and
    // anything else (a CoQxreceiverException with the reason) for other
    // failures.
    virtual ICoQxreceiverSession* createSession(IAutomationDirector* director) = 0;

    // The factory in use; any thread.
    static std::shared_ptr<ICoQxreceiverSessionFactory> installed();
    // Replaces the factory in use; null puts back the refusing one.
    static void install(std::shared_ptr<ICoQxreceiverSessionFactory> factory);
};

} // namespace Receiver
