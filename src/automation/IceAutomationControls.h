#pragma once
// The Ice automation server: its own communicator with one SSL adapter on
// 127.0.0.1 (a port the system chooses), serving the application object
// (KvrQxreceiver::IceQxreceiverApp) that the installed IceAppFactory makes.
// Every servant on the adapter sits behind the token check
// (KvrQxreceiver::IceTokenInterceptor).
//
//   auto token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
//   KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
//   Receiver::AutomationControls::setInstance(new Receiver::IceAutomationControls(token));
//
// The communicator speaks encoding 1.0, anonymous Diffie-Hellman over TLS 1.2
// without certificates, and dispatches on up to 8 threads, so that a call
// that waits for the GUI thread does not hold up the others.
//
// Threads: made during command-line handling; enableReceiverApp,
// getProxyString and waitForStart on the GUI thread; signalStarted and
// releaseStartWait from any thread; disableReceiverApp and the destructor on
// the shutdown thread or at the end of the run. The destructor destroys the
// communicator without waiting for any client: the connections to clients
// close within kCloseTimeoutMs, so that a call out to a client that holds it
// fails, and the requests in progress end (their GUI-thread waits give up
// once the adapter is deactivated).
#include "app/AutomationControls.h"
#include "automation/IceAutomationToken.h"

#include <KvrQxreceiver/IIceApp.h>

#include <Ice/Communicator.h>
#include <Ice/ObjectAdapter.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Receiver {

class IceAutomationControls : public AutomationControls
{
public:
    // Makes the communicator and the adapter (not yet active). Failures are
    // logged and thrown.
    explicit IceAutomationControls(const std::shared_ptr<KvrQxreceiver::IceAutomationToken>& token);
    // Logs and swallows Ice failures.
    ~IceAutomationControls() override;

    void signalStarted() override;
    // Also runs the settings work that clients hand to the GUI thread before
    // Start, since the event loop does not run yet.
    void waitForStart() override;
    // Adds the application object (behind the token check) and activates the
    // adapter. Failures are logged and thrown.
    void enableReceiverApp(IReceiverApplication* application) override;
    void disableReceiverApp() override;
    // The application object's proxy ("<uuid> -t -e 1.0:ssl -h 127.0.0.1 -p <port> -t 60000"),
    // empty before enableReceiverApp.
    std::string getProxyString() override;
    void releaseStartWait() override;
    std::string getAccessToken() override;

    // The communicator's properties (for tests and the client's mirror image).
    static Ice::PropertiesPtr makeProperties();
    // How long a connection to a client may take to close before it is
    // closed forcefully (and the calls on it fail).
    static constexpr int kCloseTimeoutMs = 500;

private:
    Ice::ObjectAdapterPtr m_adapter;
    Ice::CommunicatorPtr m_communicator;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    KvrQxreceiver::IIceAppPrx m_appProxy;
    const std::shared_ptr<KvrQxreceiver::IceAutomationToken> m_token;
};

} // namespace Receiver
