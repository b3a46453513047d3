#pragma once
// A receiver communicator beside a scripted Sender, for tests of the security
// contexts: the Sender's security proxy, a call-back proxy to register, and
// the Sender's two-way security calls in order. Global credentials and the
// always-prompt setting are reset after each test.
#include "app/PropertyAccessors.h"
#include "session/ReceiverSecurityContext.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QxSessionTest {

class SecurityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_receiver = QxTest::makeIceCommunicator();
        m_callback = Receiver::IReceiverIntfPrx::uncheckedCast(
            m_receiver->stringToProxy("ReceiverCallback:tcp -h 127.0.0.1 -p 1"));
    }
    void TearDown() override
    {
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", false);
        releaseContexts();
        m_receiver->destroy();
    }
    // Contexts the test keeps go before the communicator.
    virtual void releaseContexts() {}

    SecurityNS::ISenderSecurityIntfPrx securityProxy(QxTest::ScriptedSender& sender)
    {
        return sender.proxyOn<SecurityNS::ISenderSecurityIntfPrx>(m_receiver, QxTest::ScriptedSender::securityName);
    }
    SecurityNS::ISenderSecurityIntfPrx securityProxy() { return securityProxy(m_sender); }

    // The two-way calls in order: one-way registrations are dispatched beside
    // them, so their place in the log is not fixed (they are counted apart).
    std::vector<std::string> twoWayCalls()
    {
        std::vector<std::string> twoWay;
        for (const std::string& call : m_sender.log().operations(QxTest::ScriptedSender::securityName))
            if (call.find(".registerReceiver") == std::string::npos)
                twoWay.push_back(call);
        return twoWay;
    }

    static std::vector<std::string> qualified(const std::vector<std::string>& operations)
    {
        std::vector<std::string> out;
        for (const auto& operation : operations)
            out.push_back(QxTest::ScriptedSender::securityName + "." + operation);
        return out;
    }

    QxTest::ScriptedSender m_sender;
    Ice::CommunicatorPtr m_receiver;
    Receiver::IReceiverIntfPrx m_callback;
};

} // namespace QxSessionTest
