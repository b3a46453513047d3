#pragma once
// The Ice automation server as the program makes it (token, factory, server
// as the process-wide automation controls), enabled for a stand-in
// application, and a client on a second communicator that speaks to it over
// loopback SSL the way an automation client does.
#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "app/IceAppFactory.h"
#include "app/LogCapture.h"
#include "app/NullAutomationControls.h"
#include "app/SettingsTestSupport.h"
#include "app/StartupOptions.h"
#include "automation/IceAutomationControls.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceQxreceiverAppFactory.h"
#include "core/CustomEventObject.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/WaitUntil.h"

#include <KvrQxreceiver/IIceApp.h>
#include <KvrQxreceiver/IIceAppEvents.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QxAutomationTest {

// The application object as the automation server sees it: exit() emits the
// exit signal once and counts.
class StandInApplication : public Receiver::IReceiverApplication
{
public:
    ~StandInApplication() override = default;

    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return uiDirector; }
    void stop() override { ++stops; }
    void exit() override
    {
        ++exits;
        if (!m_exitSignalled.exchange(true))
            exitSignal.emit();
    }

    std::atomic<int> exits{0};
    std::atomic<int> stops{0};
    // The director the automation objects act on (none by default); set
    // before enable().
    Receiver::IUiDirector* uiDirector = nullptr;

private:
    std::atomic<bool> m_exitSignalled{false};
};

// The client's call-back object: counts OnExit; may hold every call until
// the gate opens (a client that never answers in time).
class RecordingAppEvents : public KvrQxreceiver::IIceAppEvents
{
public:
    explicit RecordingAppEvents(bool holdCalls = false) : m_holdCalls(holdCalls) {}

    void OnExit(const Ice::Current&) override
    {
        ++exits;
        entered.open();
        if (m_holdCalls)
            release.wait(std::chrono::seconds(120));
    }

    std::atomic<int> exits{0};
    QxTest::Gate entered;
    QxTest::Gate release;

private:
    const bool m_holdCalls;
};
typedef IceUtil::Handle<RecordingAppEvents> RecordingAppEventsPtr;

// The client side's communicator properties: SSL with anonymous
// Diffie-Hellman over TLS 1.2, encoding 1.0, no retries.
inline QxTest::IceProperties clientProperties()
{
    return {{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
            {"IceSSL.VerifyPeer", "0"},
            {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
            {"IceSSL.Protocols", "tls1_2"},
            {"Ice.RetryIntervals", "-1"}};
}

class IceAutomationFixture : public ::testing::Test
{
protected:
    // The exit call-back's time-out in these tests.
    static constexpr int kShortCallbackTimeoutMs = 300;

    IceAutomationFixture()
    {
        Receiver::StartupOptions::instance().reset();
        Utilities::CustomEventObject::setShutdownStarted(false);
        token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
        factory = new KvrQxreceiver::IceQxreceiverAppFactory(token);
        factory->setExitCallbackTimeout(kShortCallbackTimeoutMs);
        KvrQxreceiver::IceAppFactory::setInstance(factory);
        server = new Receiver::IceAutomationControls(token);
        Receiver::AutomationControls::setInstance(server);
        client = QxTest::makeIceCommunicator(clientProperties());
    }

    ~IceAutomationFixture() override
    {
        for (const RecordingAppEventsPtr& handler : handlers)
            handler->release.open();
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        KvrQxreceiver::IceAppFactory::setInstance(nullptr);
        if (clientAdapter)
            clientAdapter->destroy();
        client->destroy();
        // Late deliveries of abandoned work only free their objects.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Utilities::CustomEventObject::setShutdownStarted(false);
        Receiver::StartupOptions::instance().reset();
    }

    // Enables the server for the stand-in application (before any client call).
    void enable() { server->enableReceiverApp(&application); }

    Ice::Context tokenContext(const std::string& value) const
    {
        Ice::Context context;
        context[KvrQxreceiver::IceAutomationToken::kContextKey] = value;
        return context;
    }

    // The application object as a client that read the endpoints file sees it.
    KvrQxreceiver::IIceAppPrx app() const
    {
        return KvrQxreceiver::IIceAppPrx::uncheckedCast(
            client->stringToProxy(server->getProxyString())->ice_context(tokenContext(token->value())));
    }
    KvrQxreceiver::IIceAppPrx appWithoutToken() const
    {
        return KvrQxreceiver::IIceAppPrx::uncheckedCast(client->stringToProxy(server->getProxyString()));
    }

    // A call-back object of the client, served on loopback.
    KvrQxreceiver::IIceAppEventsPrx addHandler(const RecordingAppEventsPtr& handler)
    {
        if (!clientAdapter) {
            clientAdapter = client->createObjectAdapterWithEndpoints("", "tcp -h 127.0.0.1");
            clientAdapter->activate();
        }
        handlers.push_back(handler);
        return KvrQxreceiver::IIceAppEventsPrx::uncheckedCast(clientAdapter->addWithUUID(handler));
    }

    // Runs the call on a thread of its own while this (the GUI) thread runs
    // its events, until the call has returned; rethrows what the call threw.
    void callWhileGuiRuns(const std::function<void()>& call)
    {
        std::future<void> done = std::async(std::launch::async, call);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the call did not return";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        done.get();
    }

    // A client's Start, with this thread in the start-up wait meanwhile.
    void startWhileWaiting()
    {
        std::thread starter([this] { app()->Start(); });
        server->waitForStart();
        starter.join();
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxAppTest::LogCapture log;
    StandInApplication application;
    std::shared_ptr<KvrQxreceiver::IceAutomationToken> token;
    KvrQxreceiver::IceQxreceiverAppFactory* factory = nullptr; // owned by IceAppFactory
    Receiver::IceAutomationControls* server = nullptr;         // owned by AutomationControls
    Ice::CommunicatorPtr client;
    Ice::ObjectAdapterPtr clientAdapter;
    std::vector<RecordingAppEventsPtr> handlers;
};

} // namespace QxAutomationTest
