#pragma once
// The session-level handle of one virtual channel: the plug-in host sends and
// receives through it; every operation forwards to the channel's device
// session. The channel's key is its device session's id.
//
//   Receiver::VirtualChannelSession channel("clipboard-sync", session);   // asks the Sender
//   channel.sendMsgAsync(bytes);
#include "session/VirtualChannelSessionIntf.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Receiver {

class IVirtualChannelHost;

class VirtualChannelSession
{
public:
    // A channel the receiver opens: asks the session's receiver-session
    // object to create it with the Sender.
    VirtualChannelSession(const std::string& type, IVirtualChannelHost* session);
    // A channel the Sender opened, already created and connected. With
    // askReadiness false the Sender is not asked whether its side takes
    // messages (whoever opened the channel asked already).
    VirtualChannelSession(IVirtualChannelHost* session, const KvrCore::VirtualChannelSessionIntfPtr& channel,
                          bool askReadiness = true);
    // Removes the device session from the receiver-session object; logs and
    // never throws.
    virtual ~VirtualChannelSession();

    VirtualChannelSession(const VirtualChannelSession&) = delete;
    VirtualChannelSession& operator=(const VirtualChannelSession&) = delete;

    // Both throw when the message is not sent (the device session is not
    // paired with its peer, or the call failed).
    virtual void sendMsgAsync(const Ice::ByteSeq& message);
    virtual Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message);
    virtual bool isReadyToSend();
    virtual void readyToSend();
    virtual std::string getType();
    virtual std::string getSessionId();
    // Attaches the plug-in's channel to the device session, replacing the one before.
    virtual void setVirtualChannel(boost::shared_ptr<KvrPlugin::IVirtualChannel> channel);
    // The channel's device session, for a caller that waits for the Sender
    // on a thread of its own: it stays valid beyond this handle and its
    // session (its calls then fail) and reaches neither.
    KvrCore::VirtualChannelSessionIntfPtr device() const { return m_channel; }

private:
    void announceReadiness();
    KvrCore::VirtualChannelSessionIntfPtr channel() const;

    IVirtualChannelHost* m_session;
    KvrCore::VirtualChannelSessionIntfPtr m_channel;
};

} // namespace Receiver
