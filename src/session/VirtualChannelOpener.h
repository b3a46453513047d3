#pragma once
// Opens a plug-in's virtual channel with the Sender on the caller's own
// thread, so that the GUI thread never waits for the Sender. The GUI thread
// takes the opener from the session (IReceiverSession::virtualChannelOpener),
// the plug-in's thread opens the channel with it, and the GUI thread hands the
// channel back to the session (IReceiverSession::adoptVirtualChannel):
//
//   auto opener = session.virtualChannelOpener();                  // GUI thread
//   auto device = opener->open("printer");                         // plug-in's thread
//   auto channel = session.adoptVirtualChannel(*opener, device);   // GUI thread
//   if (!channel)
//       opener->discard(device);
//
// The opener holds a counted reference to what the creation needs and none
// to the session: it stays valid beyond the session, its calls then fail.
#include "session/VirtualChannelSessionIntf.h"

#include <string>

namespace Receiver {

class VirtualChannelOpener
{
public:
    virtual ~VirtualChannelOpener() = default;
    // Asks the Sender for a channel of the type, pairs it with the Sender's
    // side and asks whether that side takes messages; waits for the Sender,
    // so never on the GUI thread. A disconnect or the session's end cuts the
    // calls. Throws as the receiver-session object's creation does.
    virtual KvrCore::VirtualChannelSessionIntfPtr open(const std::string& type) = 0;
    // Takes a channel that open() made and the session did not adopt off the
    // receiver-session object and shuts it down; asks nothing of the Sender.
    // Logs and never throws.
    virtual void discard(const KvrCore::VirtualChannelSessionIntfPtr& channel) = 0;
};

} // namespace Receiver
