#pragma once
// The receiver's automation server: how an automation client drives the
// receiver. One server exists at a time; the program starts with a
// NullAutomationControls (no automation) and the command line may replace it.
//
//   Receiver::AutomationControls* server = Receiver::AutomationControls::instance();
//   if (server) server->enableReceiverApp(application);
//
// instance(), setInstance() and destroyInstance() may be called from any
// thread; the caller of instance() must not keep the pointer across a
// replacement or destruction (the start-up and the shutdown thread are the
// only ones that do either, one after the other).
#include <memory>
#include <string>

namespace Receiver {

class IReceiverApplication;

class AutomationControls
{
public:
    virtual ~AutomationControls();

    // The client said Start: sets the started flag and releases a present or
    // future waitForStart.
    virtual void signalStarted() = 0;
    // Blocks the GUI thread until a client has said Start (at once when it
    // already has) or releaseStartWait was called.
    virtual void waitForStart() = 0;
    // Makes the server reachable for clients, with the application object;
    // failures throw.
    virtual void enableReceiverApp(IReceiverApplication* application) = 0;
    // Withdraws the server: no new client requests arrive.
    virtual void disableReceiverApp() = 0;
    // The text form of the automation object's proxy; empty without one.
    virtual std::string getProxyString() = 0;
    // The application's stop or Ctrl-C has begun: a present or future
    // waitForStart returns without a Start. Any thread.
    virtual void releaseStartWait() {}
    // The secret a client must send with every request; empty when the
    // server has none (the endpoints file then carries only the proxy).
    virtual std::string getAccessToken() { return std::string(); }

    // The current server: a NullAutomationControls until it is replaced, null
    // after destroyInstance.
    static AutomationControls* instance();
    // The current server, kept alive while the caller holds it: for threads
    // that may run while the shutdown thread destroys the server (component
    // clients' call threads).
    static std::shared_ptr<AutomationControls> pin();
    // Replaces the server (taken over), deleting the previous one once no
    // caller of pin() holds it.
    static void setInstance(AutomationControls* server);
    // Deletes the server and leaves none; a second call does nothing.
    static void destroyInstance();
    // True once a client has said Start to the current server.
    static bool isStarted();
    // releaseStartWait on the current server, if any; safe from any thread,
    // also while another thread replaces or destroys the server.
    static void releaseCurrentStartWait();

protected:
    // For the servers' signalStarted (and the COM server's withdrawal).
    static void setStarted(bool started);

    AutomationControls() = default;
    AutomationControls(const AutomationControls&) = delete;
    AutomationControls& operator=(const AutomationControls&) = delete;
};

} // namespace Receiver
