#pragma once
// The receiver's automation server: how an automation client drives the
// receiver. One server exists at a time; the program starts with a
// NullAutomationControls (no automation) and the command line may replace it.
//
//   Receiver::AutomationControls* server = Receiver::AutomationControls::instance();
//   if (server) server->start(application);
//
// instance(), setInstance() and destroyInstance() may be called from any
// thread; the caller of instance() must not keep the pointer across a
// replacement or destruction (the start-up and the shutdown thread are the
// only ones that do either, one after the other).
#include <string>

namespace Receiver {

class IReceiverApplication;

class AutomationControls
{
public:
    virtual ~AutomationControls();

    // The client has enabled the receiver; wakes waitForEnable.
    virtual void enable() = 0;
    // Blocks until the client has enabled the receiver.
    virtual void waitForEnable() = 0;
    // Starts serving clients with the application object.
    virtual void start(IReceiverApplication* application) = 0;
    // Stops serving clients; failures are logged and passed on.
    virtual void disable() = 0;
    // The text form of the automation object's proxy; empty without one.
    virtual std::string getProxyString() = 0;

    // The current server: a NullAutomationControls until it is replaced, null
    // after destroyInstance.
    static AutomationControls* instance();
    // Replaces the server (taken over), deleting the previous one.
    static void setInstance(AutomationControls* server);
    // Deletes the server and leaves none.
    static void destroyInstance();

protected:
    AutomationControls() = default;
    AutomationControls(const AutomationControls&) = delete;
    AutomationControls& operator=(const AutomationControls&) = delete;
};

} // namespace Receiver
