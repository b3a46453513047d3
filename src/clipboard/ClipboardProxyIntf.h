#pragma once
// The Ice side of a clipboard proxy end as the end and the servant see it:
// the four calls towards the registered client, and the "do" operations
// through which the servant hands over the peer's calls together with the
// connection each arrived on.
#include <Ice/Connection.h>
#include <Ice/Identity.h>
#include <Ice/Proxy.h>
#include <IceUtil/Handle.h>
#include <IceUtil/Shared.h>
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardProxyIntf : public virtual IceUtil::Shared
{
public:
    // Towards the registered client, one-way.
    virtual void update(const std::vector<std::string>& formats) = 0;
    virtual void setClipboardData(const ClipboardData& record) = 0;
    virtual void render(const std::string& formatName) = 0;
    virtual void setClipboardFormatFilterString(const std::string& filter) = 0;

    // From the peer, with the connection the call arrived on (null for a
    // call that did not come over a connection).
    virtual void doUpdate(const std::vector<std::string>& formats, const Ice::ConnectionPtr& connection) = 0;
    virtual void doSetData(const ClipboardData& record, const Ice::ConnectionPtr& connection) = 0;
    virtual void doRender(const std::string& formatName, const Ice::ConnectionPtr& connection) = 0;
    virtual void doSetFilter(const std::string& filter, const Ice::ConnectionPtr& connection) = 0;
    // A peer registers the identity of its own servant: it is called back
    // over the connection the registration arrived on.
    virtual void doRegisterClient(const Ice::Identity& identity, const Ice::ConnectionPtr& connection) = 0;
    // This side registered with the peer behind the proxy.
    virtual void doRegisterClient(const Ice::ObjectPrx& proxy) = 0;
};

typedef IceUtil::Handle<ClipboardProxyIntf> ClipboardProxyIntfPtr;

} // namespace KvrClipboard
