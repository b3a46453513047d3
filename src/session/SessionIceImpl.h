#pragma once
// The Ice servant of KvrCore::SessionIceIntf shared by every session class:
// answers the Sender's calls by calling the session it holds.
#include "session/SessionIntf.h"

#include <KvrCore/SessionIceIntf.h>

namespace KvrCore {

class SessionIceImpl : public virtual SessionIceIntf
{
public:
    explicit SessionIceImpl(const SessionIntfPtr& session);

    std::string getSessionName(const Ice::Current& current) override;
    std::string getSessionId(const Ice::Current& current) override;
    std::string getSessionDescription(const Ice::Current& current) override;
    void enable(const Ice::Current& current) override;
    void disable(const Ice::Current& current) override;
    bool isEnabled(const Ice::Current& current) override;
    void connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current) override;
    void connectRemoteSessionAsProxy(const SessionIceIntfPrx& session, const Ice::Current& current) override;
    void disconnectRemoteSession(const Ice::Current& current) override;

protected:
    // The held session; an empty one raises Ice's null-handle exception.
    SessionIntfPtr session() const;

private:
    SessionIntfPtr m_session;
};

} // namespace KvrCore
