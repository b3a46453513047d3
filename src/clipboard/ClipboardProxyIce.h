#pragma once
// The Ice side of a clipboard proxy end: serves ClipboardProxyIceIntf under a
// fresh UUID identity on the end's adapter and calls the registered client
// one-way. The peer's calls come out of the four signals, emitted on Ice's
// dispatch thread under the object's recursive lock.
//
// Registration: the identity in the own proxy string is the secret a client
// must know to reach the servant at all. A client registers the identity of
// its own servant and is called back over the connection the registration
// arrived on, never at an address of its choosing. While that connection
// lives, a registration over another connection is refused, and only calls
// over the registered connection are taken; the others are dropped with a
// WARN line.
//
// The servant holds this object until destroy(), which the end calls before
// it destroys its adapter.
#include "clipboard/ClipboardProxyIceImpl.h"
#include "clipboard/ClipboardProxyIntf.h"
#include "core/CSignal.h"

#include <Ice/Communicator.h>
#include <Ice/ObjectAdapter.h>
#include <IceUtil/RecMutex.h>
#include <KvrClipboard/ClipboardProxyIceIntf.h>

#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardProxyIce : public ClipboardProxyIntf
{
public:
    // Serves at once (the adapter is activated). A null communicator or
    // adapter raises IceUtil::NullHandleException; Ice's exceptions pass.
    ClipboardProxyIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~ClipboardProxyIce() override;

    ClipboardProxyIce(const ClipboardProxyIce&) = delete;
    ClipboardProxyIce& operator=(const ClipboardProxyIce&) = delete;

    KvrUtils::CSignal<const std::vector<std::string>&> signalUpdate;
    KvrUtils::CSignal<const std::string&> signalRender;
    KvrUtils::CSignal<const ClipboardData&> signalSetData;
    KvrUtils::CSignal<const std::string&> signalSetFilter;

    // Before a client registered, these are dropped with an ERROR line,
    // except the filter, which is sent on registration. The last filter set
    // is sent again to every client that registers later.
    void update(const std::vector<std::string>& formats) override;
    void setClipboardData(const ClipboardData& record) override;
    void render(const std::string& formatName) override;
    void setClipboardFormatFilterString(const std::string& filter) override;

    void doUpdate(const std::vector<std::string>& formats, const Ice::ConnectionPtr& connection) override;
    // A record whose size is not its data's length, or with a negative size
    // or remaining count, ends the transfer: an empty record goes out
    // instead.
    void doSetData(const ClipboardData& record, const Ice::ConnectionPtr& connection) override;
    void doRender(const std::string& formatName, const Ice::ConnectionPtr& connection) override;
    void doSetFilter(const std::string& filter, const Ice::ConnectionPtr& connection) override;
    void doRegisterClient(const Ice::Identity& identity, const Ice::ConnectionPtr& connection) override;
    void doRegisterClient(const Ice::ObjectPrx& proxy) override;

    // The own proxy's text: the UUID identity and the adapter's endpoints.
    virtual std::string getProxyString();
    virtual void sendPendingFilter();
    // The servant's identity (the UUID name, an empty category).
    virtual Ice::Identity getIdentity();
    // Registers the servant's identity with the peer (one-way) and takes the
    // peer as the client. The peer's first calls back wait until both are
    // done; Ice's exceptions from the registration pass to the caller.
    virtual void registerWithPeer(const ClipboardProxyIceIntfPrx& peer);
    // Stops serving: the servant leaves the adapter and lets go of this
    // object; the client is forgotten. Later calls from the peer are lost.
    virtual void destroy();

private:
    // Makes one call on the client under the lock; a missing client or an
    // Ice exception is logged as ERROR.
    template <class Call> void callClient(const char* operation, Call call);
    // Runs the emission under the lock when the call came over the
    // registered client's connection; otherwise drops it with a WARN line.
    template <class Emit>
    void takeFromClient(const Ice::ConnectionPtr& connection, const char* operation, Emit emit);
    void setClient(const ClipboardProxyIceIntfPrx& client, const Ice::ConnectionPtr& connection);

    IceUtil::RecMutex m_mutex;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    ClipboardProxyIceImplPtr m_servant;
    std::string m_identityName;
    ClipboardProxyIceIntfPrx m_ownProxy;
    std::string m_ownProxyString;
    ClipboardProxyIceIntfPrx m_client;
    Ice::ConnectionPtr m_clientConnection;
    std::string m_pendingFilter;
};

typedef IceUtil::Handle<ClipboardProxyIce> ClipboardProxyIcePtr;

} // namespace KvrClipboard
