#pragma once
// The device session of one virtual channel. The operations without "do"
// go from the plug-in towards the Sender; the "do" operations carry what the
// Sender sends to the plug-in channel attached to the session.
#include "session/DeviceSessionIntf.h"

#include <Ice/BuiltinSequences.h>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KvrPlugin {
class IVirtualChannel;
}

namespace KvrCore {

class VirtualChannelSessionIntf : public virtual DeviceSessionIntf
{
public:
    virtual std::string getType() = 0;
    // One-way message to the Sender's side; throws when it is not sent.
    virtual void sendMsgAsync(const Ice::ByteSeq& message) = 0;
    // A one-way message of the Sender's side, for the attached channel.
    virtual void doSendMsgAsync(const std::vector<char>& message) = 0;
    // Two-way message to the Sender's side; its reply. Throws when it is not sent.
    virtual Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message) = 0;
    // A two-way message of the Sender's side: the attached channel's reply.
    virtual void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) = 0;
    // Attaches the plug-in channel (none: the do-nothing channel).
    virtual void setVirtualChannel(const boost::shared_ptr<KvrPlugin::IVirtualChannel>& channel) = 0;
    // Tells the Sender's side that this side takes messages.
    virtual void readyToSend() = 0;
    // Tells the attached channel that it may send.
    virtual void doReadyToSend() = 0;
    // Asks the Sender's side whether it takes messages.
    virtual bool isReadyToSend() = 0;
    // The Sender asks whether a plug-in listens on this channel.
    virtual bool doIsReadyToSend() = 0;
};

typedef IceUtil::Handle<VirtualChannelSessionIntf> VirtualChannelSessionIntfPtr;

} // namespace KvrCore
