#pragma once
// The later subsystems as the application object reaches them while it
// starts: the Ice facade, the directory of Senders, the UI director and the
// error handler. The program's own binding is ReceiverSubsystems; tests hand
// in doubles.
#include <Ice/Communicator.h>

#include <memory>
#include <string>

namespace Receiver {

class IDirectory;
class IReceiverApplication;
class IUiDirector;

class IStartupSubsystems
{
public:
    virtual ~IStartupSubsystems() = default;

    // Gives the Ice facade the communicator; the facade creates its object
    // adapters. Throws when an adapter cannot be made.
    virtual void setCommunicator(const Ice::CommunicatorPtr& communicator) = 0;
    // Opens the gateway router session; Ice's exception when the login fails.
    virtual void createRouterSession(const std::string& userName, const std::string& password) = 0;
    // Ends the gateway router session, if one is open, and with it every
    // call under way through the router; any thread. Nothing to do by default.
    virtual void endRouterSession() {}
    // Ends the gateway router session, if one is open, and lets the Ice
    // facade go of the communicator; called once, after the run and before
    // the communicator is destroyed. Nothing to do by default.
    virtual void releaseCommunicator() {}
    // The directory of Senders chosen by the start-up options; null when the
    // program has none.
    virtual std::shared_ptr<IDirectory> createDirectory() = 0;
    // Creates the UI director (entered in the object registry) with the
    // number of Senders to prepare and whether to show the splash screen;
    // null when the program has none.
    virtual std::shared_ptr<IUiDirector> createUiDirector(int senderCount, IReceiverApplication* application,
                                                          bool showSplashScreen) = 0;
    // Shows the message of the error code (no parent window); synchronous:
    // returns after the user has closed it.
    virtual void reportError(int errorCode, bool synchronous) = 0;
};

} // namespace Receiver
