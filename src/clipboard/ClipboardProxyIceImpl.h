#pragma once
// Servant of a clipboard proxy end: each of the peer's five calls goes to its
// owner's "do" operation with the connection it arrived on. The servant
// holds its owner until detach(); after that the calls are dropped.
#include "clipboard/ClipboardProxyIntf.h"

#include <KvrClipboard/ClipboardProxyIceIntf.h>

#include <mutex>

namespace KvrClipboard {

class ClipboardProxyIceImpl : public ClipboardProxyIceIntf
{
public:
    explicit ClipboardProxyIceImpl(const ClipboardProxyIntfPtr& owner);

    void update(const Ice::StringSeq& types, const Ice::Current& current) override;
    void setData(const ClipboardData& data, const Ice::Current& current) override;
    void render(const std::string& type, const Ice::Current& current) override;
    void setFilter(const std::string& filter, const Ice::Current& current) override;
    void registerClient(const Ice::Identity& client, const Ice::Current& current) override;

    // Lets go of the owner; a call being dispatched keeps it until it returns.
    void detach();

private:
    ClipboardProxyIntfPtr owner();

    std::mutex m_mutex;
    ClipboardProxyIntfPtr m_owner;
};

typedef IceUtil::Handle<ClipboardProxyIceImpl> ClipboardProxyIceImplPtr;

} // namespace KvrClipboard
