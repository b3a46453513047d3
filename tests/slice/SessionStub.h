#pragma once
// A test servant base that answers the nine session operations with fixed
// values. Derive from SessionStub<GeneratedInterface> and add the interface's
// own operations.
#include <KvrCore/SessionIceIntf.h>

#include <atomic>
#include <string>

namespace QxSliceTest {

template <class Base> class SessionStub : public virtual Base
{
public:
    std::string getSessionName(const Ice::Current&) override { return "SessionStub"; }
    std::string getSessionId(const Ice::Current&) override { return "stub-session-id"; }
    std::string getSessionDescription(const Ice::Current&) override { return std::string(); }
    void enable(const Ice::Current&) override { m_enabled = true; }
    void disable(const Ice::Current&) override { m_enabled = false; }
    bool isEnabled(const Ice::Current&) override { return m_enabled; }
    void connectRemoteSession(const Ice::Identity&, const Ice::Current&) override {}
    void connectRemoteSessionAsProxy(const KvrCore::SessionIceIntfPrx&, const Ice::Current&) override {}
    void disconnectRemoteSession(const Ice::Current&) override {}

private:
    std::atomic<bool> m_enabled{true};
};

} // namespace QxSliceTest
