#pragma once
// One virtual channel between a plug-in and its counterpart on the Sender.
// addListener to sendMsgSync are the plug-in's side; doSendMsgAsync,
// doSendMsgSync, doReadyToSend and hasListener are called by the channel's
// device session when the Sender's side talks to the plug-in.
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KvrPlugin {

class IVirtualChannelListener;

class IVirtualChannel
{
public:
    virtual ~IVirtualChannel() = default;
    // Replaces the held listener.
    virtual void addListener(boost::shared_ptr<IVirtualChannelListener> listener) = 0;
    virtual std::string getId() = 0;
    virtual std::string getType() = 0;
    virtual bool isReadyToSend() const = 0;
    virtual void sendMsgAsync(const std::vector<char>& message) = 0;
    virtual void sendMsgSync(const std::vector<char>& message, std::vector<char>& reply) = 0;

    // From the Sender's side.
    virtual void doSendMsgAsync(const std::vector<char>& message) = 0;
    virtual void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) = 0;
    virtual void doReadyToSend() = 0;
    // True once a listener was added.
    virtual bool hasListener() = 0;
};

} // namespace KvrPlugin
