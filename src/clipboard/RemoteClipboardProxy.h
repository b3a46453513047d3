#pragma once
// The clipboard proxy end that connects to another process's loopback
// clipboard proxy: given that end's proxy string, it opens a connection to
// it, lets it call back over that connection, and registers the identity of
// its own servant there. Both sides then exchange format lists, render
// requests, data and filters one-way.
//
//   RemoteClipboardProxyPtr end = new RemoteClipboardProxy();
//   end->setProxyString(serving->getProxyString());
#include "clipboard/ClipboardProxy.h"

#include <KvrClipboard/ClipboardProxyIceIntf.h>

#include <mutex>
#include <string>

namespace KvrClipboard {

class RemoteClipboardProxy : public ClipboardProxy
{
public:
    RemoteClipboardProxy();

    std::string getProxyString() override;
    // Stores the text, then connects and registers; a failed step is logged
    // (its own ERROR line and this operation's) and its exception raised
    // again, the later steps left undone. A new text replaces the peer.
    void setProxyString(const std::string& proxy) override;

    // The one-way peer made from the proxy string.
    virtual void createClipboardProxies();
    // Opens the peer's connection and lets the peer call this end over it.
    virtual void addObjectAdapterToConnection();
    // Registers the own servant's identity with the peer, then takes the
    // peer as this side's client.
    virtual void registerWithSender();

private:
    ClipboardProxyIceIntfPrx peer();

    std::mutex m_mutex;
    ClipboardProxyIceIntfPrx m_peer;
    std::string m_proxyString;
};

typedef IceUtil::Handle<RemoteClipboardProxy> RemoteClipboardProxyPtr;

} // namespace KvrClipboard
